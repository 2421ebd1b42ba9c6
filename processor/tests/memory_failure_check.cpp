// SPDX-License-Identifier: MIT
// An allocation failure during a conversion ends that conversion, not the program: the
// caller gets a failure, the string buffer's message is printed, and the next note
// converts as usual. Allocations above 8 MiB fail in this program, so a note whose
// HTML needs more makes the output buffer's growth fail.
#include "processor/converter.h"
#include "processor/d_string.h"
#include "processor/orvelle.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
// Allocations above 8 MiB return NULL instead of ending the program.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=8";
}
#endif

namespace {

// A wide table of one-letter cells: each cell of two bytes is a line of markup, about 18
// bytes of HTML a byte, so 560 KB of note wants more than 8 MiB of output. (Notes that
// write more a byte, such as nested footnotes, are cut at the references' allowance.)
std::string note_with_large_html() {
    std::string row;
    for (int cell = 0; cell < 1000; ++cell)
        row += "|x";
    row += "|\n";
    std::string s = row;
    for (int cell = 0; cell < 1000; ++cell)
        s += "|-";
    s += "|\n";
    for (int i = 0; i < 280; ++i)
        s += row;
    return s;
}

// Runs `body` in a child process with standard error sent to a file; the child's exit
// status and what it printed come back. What a failed conversion leaves unfreed stays
// in the child.
template <class Body>
int in_child(Body body, std::string* printed) {
    char path[] = "/tmp/memory_failureXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return -1;
    fflush(stderr);
    const pid_t child = fork();
    if (child == 0) {
        dup2(fd, STDERR_FILENO);
        _exit(body() ? 0 : 1);
    }
    close(fd);
    int status = 0;
    waitpid(child, &status, 0);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    *printed = text.str();
    unlink(path);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool converts_small_note() {
    DStringPtr out(orv_string_convert_to_data("*still* here\n", 0, EXPORT_HTML, 0, nullptr));
    return out && d_string_view(out.get()) == "<p><em>still</em> here</p>\n";
}

TEST(MemoryFailure, EngineConversionFailsAndTheNextOneWorks) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "needs AddressSanitizer's allocation size limit";
#endif
    const std::string note = note_with_large_html();
    std::string printed;
    const int status = in_child(
        [&] {
            DStringPtr out(orv_string_convert_to_data(note.c_str(), EXT_NOTES, EXPORT_HTML, 0,
                                                      nullptr));
            return !out && converts_small_note();
        },
        &printed);
    EXPECT_EQ(status, 0) << printed;
    EXPECT_NE(printed.find("Error reallocating memory for d_string. Current buffer size"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("Out of memory: the conversion was stopped."), std::string::npos);
}

TEST(MemoryFailure, ConverterReportsTheFailureAsAValue) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "needs AddressSanitizer's allocation size limit";
#endif
    const std::string note = note_with_large_html();
    std::string printed;
    const int status = in_child(
        [&] {
            std::string messages;
            orv::Converter converter([&](std::string_view m) { messages += m; });
            const orv::Output failed = converter.convert(note, EXT_NOTES, EXPORT_HTML);
            const orv::Output next = converter.convert("*still* here\n", 0, EXPORT_HTML);
            return !failed.ok && failed.message.find("Out of memory") != std::string::npos &&
                   messages.find("Out of memory") != std::string::npos && next.ok &&
                   next.text() == "<p><em>still</em> here</p>\n";
        },
        &printed);
    EXPECT_EQ(status, 0) << printed;
}

} // namespace
