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
bool read_whole(int at, const char* path, NoteFileRead read_bytes, Room&& room, size_t* length,
                struct stat* opened = nullptr) {
    if (!path || !read_bytes) return false;
    FdCloser file{openat(at, path, O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) return false;
    struct stat st;
    if (fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return false;
    if (opened) *opened = st;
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

FileStamp stamp_of(const struct stat& st) {
    const auto ns = [](const timespec& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; };
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
            static_cast<uint64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

std::optional<FileStamp> settled_stamp(const struct stat& st, const timespec& opened) {
    const FileStamp stamp = stamp_of(st);
    const int64_t opened_ns = int64_t{opened.tv_sec} * 1'000'000'000 + opened.tv_nsec;
    if (stamp.changed_ns > opened_ns - kSettledNanoseconds) return std::nullopt;
    return stamp;
}

bool read_note_into(const char* path, NoteReadBuffer& buffer, std::string_view& text,
                    std::optional<FileStamp>& settled) {
    settled.reset();
    timespec opened{};
    clock_gettime(CLOCK_REALTIME, &opened);
    size_t length = 0;
    char* start = nullptr;
    struct stat st;
    auto room = [&](size_t size) { return start = buffer.room(size + 1); };
    if (!read_whole(AT_FDCWD, path, ::read, room, &length, &st)) return false;
    const size_t marks = marks_length(start, length);
    text = std::string_view(start + marks, length - marks);
    // A file that shrank while it was read is no longer what its stamp says.
    if (length == static_cast<size_t>(st.st_size)) settled = settled_stamp(st, opened);
    return true;
}

void NoteChunks::close_file() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool NoteChunks::open_at(int folder, const char* path, NoteReadBuffer& buffer) {
    close_file();
    got_ = 0;
    complete_ = false;
    if (!path) return false;
    fd_ = openat(folder, path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return false;
    struct stat st;
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        close_file();
        return false;
    }
    stamp_ = stamp_of(st);
    size_ = static_cast<size_t>(st.st_size);
    buffer_ = buffer.room(size_ + 1);
    if (!buffer_) {
        close_file();
        return false;
    }
    return true;
}

bool NoteChunks::read_more(size_t first) {
    if (complete_) return true;
    if (fd_ < 0) return false;
    // At least the marks' bytes first, so the text's start stays where it is from then on.
    const size_t want = std::min(size_ - got_, got_ == 0 ? std::max<size_t>(first, 16) : got_);
    size_t done = 0;
    while (done < want) {
        const ssize_t n = ::read(fd_, buffer_ + got_ + done, want - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) { // the file shrank while it was read: it ends here
            size_ = got_ + done;
            break;
        }
        done += static_cast<size_t>(n);
    }
    got_ += done;
    if (got_ == size_) {
        complete_ = true;
        buffer_[got_] = '\0';
        close_file();
    }
    return true;
}

std::string_view NoteChunks::text() const {
    if (!buffer_) return {};
    // Marks are removed from a start that holds all of them, or is the whole file.
    const size_t marks = got_ >= 7 || complete_ ? marks_length(buffer_, got_) : 0;
    size_t end = got_;
    if (!complete_) { // up to the start of the last character, which may go on
        while (end > marks && (static_cast<unsigned char>(buffer_[end - 1]) & 0xC0) == 0x80)
            end--;
        if (end > marks) end--;
    }
    return std::string_view(buffer_ + marks, end - marks);
}
