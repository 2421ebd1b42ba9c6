// SPDX-License-Identifier: MIT
#include "search/note_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) close(fd);
    }
};

} // namespace

namespace {

// Opens a regular file and reads it whole into the buffer that `room(size)` gives (size
// bytes and a NUL); false when it cannot be opened, is no regular file or a read fails.
// The length read (less when the file shrank meanwhile) goes to *length.
// A relative path is taken from the folder `at` (AT_FDCWD: the working directory).
template <class Room>
bool read_whole(int at, const char* path, NoteFileRead read_bytes, Room&& room, size_t* length) {
    if (!path || !read_bytes) return false;
    FdCloser file{openat(at, path, O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) return false;
    struct stat st;
    if (fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return false;
    const auto size = static_cast<size_t>(st.st_size);
    char* buffer = room(size);
    if (!buffer) return false;
    size_t got_all = 0;
    while (got_all < size) {
        const ssize_t got = read_bytes(file.fd, buffer + got_all, size - got_all);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false; // a read error: no partial text that looks whole
        if (got == 0) break;       // a file that shrank while read ends early
        got_all += static_cast<size_t>(got);
    }
    buffer[got_all] = '\0';
    *length = got_all;
    return true;
}

// Bytes of the byte-order marks at the start: UTF-8, then UTF-16 BE, then UTF-16 LE, each
// test seeing what the previous left.
size_t marks_length(const char* text, size_t length) {
    size_t at = 0;
    auto skip = [&](const char* mark, size_t n) {
        if (length - at >= n && memcmp(text + at, mark, n) == 0) at += n;
    };
    skip("\xEF\xBB\xBF", 3);
    skip("\xFE\xFF", 2);
    skip("\xFF\xFE", 2);
    return at;
}

} // namespace

DString* read_note_file_with(const char* path, NoteFileRead read_bytes) {
    DStringPtr text = make_d_string();
    if (!text) return nullptr;
    size_t length = 0;
    // Read straight into the text: one allocation of the file's size and its NUL.
    auto room = [&](size_t size) -> char* {
        d_string_reserve(text.get(), size);
        return text->size > size ? text->text : nullptr; // else out of memory
    };
    if (!read_whole(AT_FDCWD, path, read_bytes, room, &length)) return nullptr;
    text->length = length;
    const size_t marks = marks_length(text->text, length);
    if (marks) d_string_erase(text.get(), 0, marks);
    return text.release();
}

DString* read_note_file(const char* path) {
    return read_note_file_with(path, ::read);
}

char* NoteReadBuffer::room(size_t bytes) {
    if (bytes > capacity_) {
        bytes_.reset(new (std::nothrow) char[bytes]);
        capacity_ = bytes_ ? bytes : 0;
    }
    return bytes_.get();
}

bool read_note_into(const char* path, NoteReadBuffer& buffer, std::string_view& text) {
    return read_note_into_at(AT_FDCWD, path, buffer, text);
}

bool read_note_into_at(int folder, const char* path, NoteReadBuffer& buffer, std::string_view& text) {
    size_t length = 0;
    char* start = nullptr;
    auto room = [&](size_t size) { return start = buffer.room(size + 1); };
    if (!read_whole(folder, path, ::read, room, &length)) return false;
    const size_t marks = marks_length(start, length);
    text = std::string_view(start + marks, length - marks);
    return true;
}
