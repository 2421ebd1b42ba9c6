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

DString* read_note_file(const char* path) {
    if (!path) return nullptr;
    FdCloser file{open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) return nullptr;
    struct stat st;
    if (fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return nullptr;
    const auto size = static_cast<size_t>(st.st_size);
    DStringPtr text = make_d_string();
    if (!text) return nullptr;
    char block[65536];
    while (text->length < size) {
        const size_t want = std::min(sizeof block, size - text->length);
        const ssize_t got = read(file.fd, block, want);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break; // a file that shrank while read ends early
        d_string_append_c_array(text.get(), block, static_cast<size_t>(got));
    }
    // UTF-8, then UTF-16 BE, then UTF-16 LE: each test sees what the previous left.
    if (starts_with(text.get(), "\xEF\xBB\xBF", 3)) d_string_erase(text.get(), 0, 3);
    if (starts_with(text.get(), "\xFE\xFF", 2)) d_string_erase(text.get(), 0, 2);
    if (starts_with(text.get(), "\xFF\xFE", 2)) d_string_erase(text.get(), 0, 2);
    return text.release();
}
