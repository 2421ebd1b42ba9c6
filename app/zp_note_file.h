// SPDX-License-Identifier: MIT
// The note open in a notebook window's editor: loads a text note into the editor and
// writes the editor's text back, atomically. It answers the notebook view's questions
// the way the editor's file manager does (load or refuse, stop with or without a save,
// save now), so the view does not care which of the two serves it.
#pragma once

#include <QPointer>

#include <functional>
#include <optional>
#include <string>

#include "platform/status.h"

class QPlainTextEdit;

class ZPNoteFile {
 public:
  // Told the path of every file this writes, after the write (so the folder watcher
  // can leave the window's own saves out).
  using OwnWrite = std::function<void(const std::string& path)>;
  explicit ZPNoteFile(OwnWrite ownWrite = {}) : ownWrite_(std::move(ownWrite)) {}

  // Loads the file into the editor when it is a text note that decodes; the note open
  // before is stopped with a save. False for any other file (the editor is untouched).
  bool monitorFileAtURL(const std::string& path, QPlainTextEdit* editor);
  // Forgets the open note, saving it first when asked.
  void stopMonitoringWithSaveIfNeeded(bool save);
  // Writes the editor's text to the open note when it differs from what was last
  // loaded or saved; an error says why.
  platform::Status saveTextViewToFile();

  const std::optional<std::string>& path() const { return path_; }

 private:
  OwnWrite ownWrite_;
  std::optional<std::string> path_;
  QPointer<QPlainTextEdit> editor_;
  std::string savedText_;
};
