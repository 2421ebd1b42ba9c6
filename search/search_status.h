// SPDX-License-Identifier: MIT
// What the search library's C++ face returns and where it reports: failures as values
// that carry SQLite's code and message, and an error sink the application can route to
// its event log (standard error until it does, so the library's messages still appear).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zephnote::search {

// Success, or a failure with SQLite's result code (or -1 when SQLite was not involved)
// and a message for people.
class Status {
  public:
    Status() = default;
    static Status failure(int code, std::string message) {
        Status s;
        s.code_ = code;
        s.message_ = std::move(message);
        s.ok_ = false;
        return s;
    }
    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    int code() const { return code_; }
    const std::string& message() const { return message_; }

  private:
    bool ok_ = true;
    int code_ = 0;
    std::string message_;
};

// A value, or the failure that kept it from being made.
template <class T> class Result {
  public:
    Result(T value) : value_(std::move(value)) {}
    Result(Status failure) : status_(std::move(failure)) {}
    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    T& value() { return *value_; }
    const T& value() const { return *value_; }
    T& operator*() { return *value_; }
    T* operator->() { return &*value_; }
    const Status& status() const { return status_; }

  private:
    std::optional<T> value_;
    Status status_;
};

// Receives each failure's full message (the library's own wording, ending in its line
// breaks); called on the thread that met the failure.
using ErrorSink = std::function<void(std::string_view message)>;

// Writes messages to standard error: the library's default.
ErrorSink stderr_sink();
// Records each message as an error of the indexing domain in the event log (which
// itself falls back to standard error while it is closed).
ErrorSink event_log_sink();

} // namespace zephnote::search
