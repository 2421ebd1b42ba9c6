// SPDX-License-Identifier: MIT
// Reading a note file for indexing and phrase tests: regular files only, never more
// than the size the file had when it was opened.
#pragma once

#include "processor/d_string.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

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

// What tells one state of a file's contents from another: a write changes its change
// time (which no call can set back), and most writes its size and modification time too.
struct FileStamp {
    uint64_t device = 0, inode = 0, size = 0;
    int64_t modified_ns = 0, changed_ns = 0;
    bool operator==(const FileStamp&) const = default;
};
FileStamp stamp_of(const struct stat& st);
// A file's change time is as coarse as its file system keeps it: two writes in one tick
// leave the same time. A stamp is only taken as standing for the contents read when the
// file last changed this long before the read began, so that any later write has a later
// change time; FAT, whose times go in steps of two seconds, is the coarsest in use.
inline constexpr int64_t kSettledNanoseconds = 3'000'000'000;
// The stamp of a file opened at `opened` (CLOCK_REALTIME taken before the open), when its
// last change lies kSettledNanoseconds before that; else none.
std::optional<FileStamp> settled_stamp(const struct stat& st, const timespec& opened);

// read_note_into that also gives the settled stamp of the file read (none when it
// changed too recently to tell a later write from this state).
bool read_note_into(const char* path, NoteReadBuffer& buffer, std::string_view& text,
                    std::optional<FileStamp>& settled);

// A note read a chunk at a time, for a reader that may not need all of it (a phrase found
// early in a note whose contents a stamp vouches for). Chunks end where a character
// begins, so the text read so far normalises as that part of the whole does.
class NoteChunks {
  public:
    NoteChunks() = default;
    NoteChunks(const NoteChunks&) = delete;
    NoteChunks& operator=(const NoteChunks&) = delete;
    ~NoteChunks() { close_file(); }

    // Opens a regular file relative to `folder` and makes room for it in the buffer;
    // false where read_note_into_at would fail. Nothing is read yet.
    bool open_at(int folder, const char* path, NoteReadBuffer& buffer);
    const FileStamp& stamp() const { return stamp_; }
    // Reads on: the first call `first` bytes, each later one as many again as were read
    // (chunks double), the last the rest. False when a read fails.
    bool read_more(size_t first);
    // The text read so far, byte-order marks removed, ending where a character begins
    // (all of it once complete()).
    std::string_view text() const;
    bool complete() const { return complete_; }
    // Done with the note: its file is closed (the buffer keeps what was read).
    void close() { close_file(); }

  private:
    void close_file();
    int fd_ = -1;
    FileStamp stamp_;
    char* buffer_ = nullptr;
    size_t size_ = 0;   // the file's size when opened: never more is read
    size_t got_ = 0;    // bytes read
    bool complete_ = false;
};
