// SPDX-License-Identifier: MIT
#include "processor/output_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

void output_stream::hand_on(const char* bytes, size_t n) {
    if (n == 0) return;
    // After a failure the rest is dropped rather than held: the conversion runs to its
    // end, as one that ran out of nothing would, and reports the failure there.
    if (!failed_) failed_ = !sink_.write || !sink_.write(sink_.context, bytes, n);
    handed_on_ += n;
}

void output_stream::flush(DString* out) {
    if (!out || out->length <= kKeptTail) return;
    const size_t n = out->length - kKeptTail;
    hand_on(out->text, n);
    memmove(out->text, out->text + n, kKeptTail);
    out->length = kKeptTail;
    out->text[out->length] = '\0';
}

bool output_stream::finish(DString* out) {
    if (out) {
        hand_on(out->text, out->length);
        out->length = 0;
        out->text[0] = '\0';
    }
    return !failed_;
}

namespace {

// Names tried for the file written beside the path: one taken by another writer at
// the same moment is passed over, and a folder full of them ends the attempt.
constexpr int kReplacementNames = 16;

} // namespace

file_sink::~file_sink() {
    if (!file_) return;
    fclose(file_);
    if (!replacement_.empty()) unlink(replacement_.c_str());
}

bool file_sink::open() {
    struct stat st {};
    const bool exists = stat(path_, &st) == 0;
    if (exists ? !S_ISREG(st.st_mode) : errno != ENOENT) {
        file_ = fopen(path_, "w");
        if (!file_) error_ = errno;
        return file_ != nullptr;
    }
    // A link to a file is followed, as writing through it would be.
    if (exists) {
        char* resolved = realpath(path_, nullptr);
        target_ = resolved ? resolved : path_;
        free(resolved);
    } else {
        target_ = path_;
    }
    // A new file takes the old one's permissions; else those a new file gets.
    const mode_t mode = exists ? (st.st_mode & 07777) : 0666;
    for (int i = 0; i < kReplacementNames; ++i) {
        replacement_ = target_ + ".part-" + std::to_string(getpid()) + "-" + std::to_string(i);
        const int fd = ::open(replacement_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            break;
        }
        if (exists) fchmod(fd, mode); // the mask of new files aside
        file_ = fdopen(fd, "w");
        if (file_) return true;
        error_ = errno;
        ::close(fd);
        unlink(replacement_.c_str());
        replacement_.clear();
        return false;
    }
    error_ = errno;
    replacement_.clear();
    return false;
}

bool file_sink::put(const char* bytes, size_t n) {
    if (error_) return false;
    if (!file_ && !open()) return false;
    if (fwrite(bytes, 1, n, file_) != n) {
        error_ = errno;
        return false;
    }
    return true;
}

bool file_sink::close() {
    if (!file_) return error_ == 0;
    const bool closed = fclose(file_) == 0;
    file_ = nullptr;
    if (!closed && !error_) error_ = errno;
    if (replacement_.empty()) return closed && !error_;
    const std::string written = std::move(replacement_);
    replacement_.clear();
    if (closed && !error_ && rename(written.c_str(), target_.c_str()) != 0) error_ = errno;
    if (error_) unlink(written.c_str());
    return !error_;
}
