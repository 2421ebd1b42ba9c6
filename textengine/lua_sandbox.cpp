// SPDX-License-Identifier: MIT
// Runs a snippet script in a child process. The child holds a copy of the text object
// (fork), runs the interpreter with its memory cap and deadline, and sends back its
// result through a pipe; the parent waits until a little after the deadline and kills a
// child that is still running. The host clipboard is read before the fork, in the
// parent, since host callbacks must not run in the child.
#include "textengine/lua_sandbox.h"

#include "textengine/glyphwork.h"
#include "textengine/lua_interpreter.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// How long past its own deadline a child may take to report before it is killed: the
// interpreter stops a running script within a millisecond of the deadline, so only a
// child stuck inside one library call (a pathological pattern) uses this up.
constexpr std::chrono::milliseconds kGrace{500};

// The first byte the child sends: a result follows, or the script gave none.
constexpr char kResultTag = 'R';
constexpr char kNoResultTag = 'N';

char* copy_text(const std::string& text) {
    auto* copy = static_cast<char*>(malloc(text.size() + 1));
    if (!copy) return nullptr;
    memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

char* error_text(const char* format, long value) {
    char message[160];
    snprintf(message, sizeof message, format, value);
    return strdup(message);
}

std::optional<std::string> fetch_clipboard(_Glyphwork* gw) {
    char* text = nullptr;
    uint64_t length = 0;
    if (!gw->get_clipboard || !gw->get_clipboard(&text, &length) || !text) return std::nullopt;
    std::string copy(text, length);
    free(text);
    return copy;
}

bool write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

[[noreturn]] void run_child(int out, _Glyphwork* gw, const char* script, uint64_t location,
                            uint64_t length, lua_limits limits,
                            const std::optional<std::string>& clipboard) {
    // A processor-time limit as a last resort, should the parent be unable to kill.
    const rlim_t seconds = limits.time_ms / 1000 + 2;
    const rlimit cpu{seconds, seconds + 1};
    setrlimit(RLIMIT_CPU, &cpu);
    const lua_script_result result =
        run_lua_script(gw, script, location, length, limits, clipboard);
    // Tag, length, text: the parent knows the report is whole without waiting for the
    // pipe to close (another fork in the host may hold a copy of its write end).
    const char tag = result.has_text ? kResultTag : kNoResultTag;
    const uint64_t size = result.text.size();
    bool sent = write_all(out, &tag, 1) &&
                write_all(out, reinterpret_cast<const char*>(&size), sizeof size) &&
                write_all(out, result.text.data(), result.text.size());
    _exit(sent ? 0 : 1); // no exit handlers: they belong to the parent
}

constexpr size_t kHeaderSize = 1 + sizeof(uint64_t);

// True once the report holds its header and all the text the header announces.
bool report_complete(const std::string& report) {
    if (report.size() < kHeaderSize) return false;
    uint64_t size = 0;
    memcpy(&size, report.data() + 1, sizeof size);
    return report.size() - kHeaderSize >= size;
}

// Reads the child's report until it is whole or the pipe closes; false when the deadline
// passed first or the report outgrew what a script can produce.
bool read_report(int in, Clock::time_point deadline, uint64_t limit, std::string* report) {
    char buffer[65536];
    while (!report_complete(*report)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd watch{in, POLLIN, 0};
        const int ready = poll(&watch, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        const ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return true;
        report->append(buffer, static_cast<size_t>(n));
        if (report->size() > limit + kHeaderSize) return false;
    }
    return true;
}

int wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

} // namespace

char* gw_run_lua(_Glyphwork* gw, const char* script, uint64_t location, uint64_t length) {
    return gw_run_lua_limited(gw, script, location, length, LUA_DEFAULT_LIMITS);
}

char* gw_run_lua_limited(_Glyphwork* gw, const char* script, uint64_t location, uint64_t length,
                         lua_limits limits) {
    if (!gw || !script) return nullptr;
    const std::optional<std::string> clipboard = fetch_clipboard(gw);
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0)
        return error_text("Error: the script could not start (error %ld).", errno);
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(limits.time_ms) + kGrace;
    const pid_t child = fork();
    if (child < 0) {
        const long error = errno;
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        return error_text("Error: the script could not start (error %ld).", error);
    }
    if (child == 0) {
        close(pipe_ends[0]);
        run_child(pipe_ends[1], gw, script, location, length, limits, clipboard);
    }
    close(pipe_ends[1]);
    std::string report;
    const bool complete = read_report(pipe_ends[0], deadline, limits.memory_bytes, &report);
    close(pipe_ends[0]);
    if (!complete) kill(child, SIGKILL); // our own child, still running past its deadline
    const int status = wait_for(child);

    if (!complete)
        return error_text("Error: the script ran longer than %ld ms and was stopped.",
                          static_cast<long>(limits.time_ms));
    if (WIFSIGNALED(status))
        return error_text("Error: the script was stopped (signal %ld).", WTERMSIG(status));
    if (!report_complete(report) || (report[0] != kResultTag && report[0] != kNoResultTag))
        return strdup("Error: the script ended without a result.");
    if (report[0] == kNoResultTag) return nullptr;
    return copy_text(report.substr(kHeaderSize));
}
