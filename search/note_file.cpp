// SPDX-License-Identifier: MIT
#include "search/note_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) close(fd);
    }
};

bool starts_with(const DString* d, const char* mark, size_t length) {
    return d->length >= length && memcmp(d->text, mark, length) == 0;
}

} // namespace

DString* read_note_file_with(const char* path, NoteFileRead read_bytes) {
    if (!path || !read_bytes) return nullptr;
    FdCloser file{open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) return nullptr;
    struct stat st;
    if (fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return nullptr;
    const auto size = static_cast<size_t>(st.st_size);
    DStringPtr text = make_d_string();
    if (!text) return nullptr;
    // Read straight into the text: one allocation of the file's size and its NUL.
    d_string_reserve(text.get(), size);
    if (text->size <= size) return nullptr; // out of memory
    while (text->length < size) {
        const ssize_t got = read_bytes(file.fd, text->text + text->length, size - text->length);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return nullptr; // a read error: no partial text that looks whole
        if (got == 0) break;         // a file that shrank while read ends early
        text->length += static_cast<size_t>(got);
    }
    text->text[text->length] = '\0';
    // UTF-8, then UTF-16 BE, then UTF-16 LE: each test sees what the previous left.
    if (starts_with(text.get(), "\xEF\xBB\xBF", 3)) d_string_erase(text.get(), 0, 3);
    if (starts_with(text.get(), "\xFE\xFF", 2)) d_string_erase(text.get(), 0, 2);
    if (starts_with(text.get(), "\xFF\xFE", 2)) d_string_erase(text.get(), 0, 2);
    return text.release();
}

DString* read_note_file(const char* path) {
    return read_note_file_with(path, ::read);
}
