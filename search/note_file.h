// SPDX-License-Identifier: MIT
// Reading a note file for indexing and phrase tests: regular files only, never more
// than the size the file had when it was opened.
#pragma once

#include "processor/d_string.h"

#include <string>
#include <string_view>
#include <sys/types.h>

// The whole file with leading byte-order marks removed (as scan_file does), or nullptr
// when it cannot be opened, is not a regular file (a FIFO or device would block or
// never end) or a read fails. A file that shrinks while it is read gives what it held.
DString* read_note_file(const char* path);

// The same with the reading call given (read(2) by default): lets tests make reads fail.
using NoteFileRead = ssize_t (*)(int fd, void* buffer, size_t count);
DString* read_note_file_with(const char* path, NoteFileRead read_bytes);

// read_note_file into a buffer the caller keeps from note to note (a search reads many):
// the text, marks removed, is a view into the buffer. False as read_note_file's nullptr.
bool read_note_into(const char* path, std::string& buffer, std::string_view& text);
