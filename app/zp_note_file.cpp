// SPDX-License-Identifier: MIT
#include "app/zp_note_file.h"

#include <QPlainTextEdit>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "editor/text_decoding.h"
#include "platform/file_operations.h"
#include "search/note_kind.h"

namespace {

// A note larger than this is not loaded into the editor: the editor and its highlighting
// would freeze the window for seconds, and notes are far smaller.
constexpr off_t kMaximumNoteBytes = 64 * 1024 * 1024;

// Checks the file before opening it, so a folder or a pipe is refused without being read. Links
// are followed, and a file of exactly the maximum size still loads.
std::optional<std::string> readNote(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaximumNoteBytes)
    return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return KLBTextEngine::textFromData(bytes.str());
}

}  // namespace

bool ZPNoteFile::monitorFileAtURL(const std::string& path, QPlainTextEdit* editor) {
  if (!editor || zephnote::search::note_kind_for_path(path) != zephnote::search::NoteKind::text) return false;
  // Read before the open note is stopped, so a refused file leaves that note open.
  std::optional<std::string> text = readNote(path);
  if (!text) return false;
  // Must come before path_ and the editor's text change, because the save writes the editor's
  // present text to the old path.
  stopMonitoringWithSaveIfNeeded(true);
  path_ = path;
  editor_ = editor;
  savedText_ = std::move(*text);
  editor->setPlainText(QString::fromStdString(savedText_));
  return true;
}

void ZPNoteFile::stopMonitoringWithSaveIfNeeded(bool save) {
  if (!path_) return;
  if (save) (void)saveTextViewToFile();
  path_.reset();
  editor_.clear();
  savedText_.clear();
}

platform::Status ZPNoteFile::saveTextViewToFile() {
  // The pointer turns null when the editor is destroyed; there is then no text to write, and that
  // counts as success.
  if (!path_ || !editor_) return platform::Status::success();
  std::string text = editor_->toPlainText().toStdString();
  if (text == savedText_) return platform::Status::success();
  platform::Status saved = platform::atomicSave(*path_, text);
  // savedText_ stays as it was after a failure, so the next call tries again.
  if (!saved.ok()) return saved;
  savedText_ = std::move(text);
  if (ownWrite_) ownWrite_(*path_);
  return saved;
}
