// SPDX-License-Identifier: MIT
#include "processor/output_stream.h"

#include <cerrno>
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

file_sink::~file_sink() {
    if (file_) fclose(file_);
}

bool file_sink::put(const char* bytes, size_t n) {
    if (error_) return false;
    if (!file_ && !(file_ = fopen(path_, "w"))) {
        error_ = errno;
        return false;
    }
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
    return closed && !error_;
}
