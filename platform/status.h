// SPDX-License-Identifier: MIT
// Failures as values: what went wrong, with the system's error number when there is
// one, so callers can report it or act on it (EEXIST for a refused rename).
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace platform {

class Status {
public:
    static Status success() { return Status(); }
    static Status failure(int code, std::string message) {
        Status s;
        s.code_ = code;
        s.message_ = message.empty() ? std::string("failed") : std::move(message);
        return s;
    }
    // A failure from errno-style code, message "<what>: <strerror>".
    static Status fromErrno(int code, const std::string& what);

    bool ok() const { return message_.empty(); }
    explicit operator bool() const { return ok(); }
    int code() const { return code_; }
    const std::string& message() const { return message_; }

private:
    int code_ = 0;
    std::string message_;
};

// A value or the reason there is none.
template <class T>
class Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Status failure) : status_(std::move(failure)) {}

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return *value_; }
    T& value() & { return *value_; }
    T&& value() && { return std::move(*value_); }
    const T* operator->() const { return &*value_; }
    const T& operator*() const { return *value_; }
    const Status& status() const { return status_; }

private:
    std::optional<T> value_;
    Status status_;
};

} // namespace platform
