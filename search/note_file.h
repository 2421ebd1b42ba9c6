// SPDX-License-Identifier: MIT
// Reading a note file for indexing and phrase tests: regular files only, never more
// than the size the file had when it was opened.
#pragma once

#include "processor/d_string.h"

#include <memory>
#include <string_view>
#include <sys/types.h>

// The whole file with leading byte-order marks removed (as scan_file does), or nullptr
// when it cannot be opened, is not a regular file (a FIFO or device would block or
// never end) or a read fails. A file that shrinks while it is read gives what it held.
DString* read_note_file(const char* path);

// The same with the reading call given (read(2) by default): lets tests make reads fail.
using NoteFileRead = ssize_t (*)(int fd, void* buffer, size_t count);
DString* read_note_file_with(const char* path, NoteFileRead read_bytes);

// A buffer kept from note to note by a caller that reads many (a search): it grows to the
// largest note and is never filled with zeros first.
class NoteReadBuffer {
  public:
    char* room(size_t bytes);
    size_t capacity() const { return capacity_; }

  private:
    std::unique_ptr<char[]> bytes_;
    size_t capacity_ = 0;
};

// read_note_file into the buffer: the text, marks removed, is a view into it. False where
// read_note_file gives nullptr.
bool read_note_into(const char* path, NoteReadBuffer& buffer, std::string_view& text);
// The same for a path relative to an open folder (openat(2)): a search that reads many
// notes of one notebook walks the notebook's own path once, not once for every note.
bool read_note_into_at(int folder, const char* path, NoteReadBuffer& buffer, std::string_view& text);
