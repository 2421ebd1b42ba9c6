// SPDX-License-Identifier: MIT
// Reading and writing a note file's bytes. The write turns the editor's line feeds into
// the endings the user chose, encodes UTF-8 and saves atomically, so a failed write
// (a full disk) leaves the old file whole and says why.
#pragma once

#include "editor/line_endings.h"
#include "platform/file_operations.h"
#include "platform/status.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// What a note file looked like when the manager last read or wrote it: a write over a
// file that no longer looks so would replace someone else's change unseen.
using NoteFileStamp = platform::FileState;
NoteFileStamp noteFileStamp(const std::filesystem::path& file);

// The whole file; a failure carries the errno (ENOENT for a file that is gone).
platform::Result<std::string> readNoteBytes(const std::filesystem::path& file);

// Writes editor text (line feeds only) in the given endings, as UTF-8 (with a byte
// order mark only when the text itself begins with U+FEFF, which would otherwise read
// as one); `written`, when given, receives how the write left the file (see
// platform::atomicSave).
platform::Status writeNoteText(const std::filesystem::path& file, std::string_view editorText,
                               LineEndings endings, NoteFileStamp* written = nullptr);
