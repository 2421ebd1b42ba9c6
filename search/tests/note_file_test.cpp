// SPDX-License-Identifier: MIT
#include "search/note_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Reading calls that misbehave on cue: each call of the test's reader counts.
int calls = 0;

ssize_t first_read_then_error(int fd, void* buffer, size_t count) {
    if (calls++ == 0) return ::read(fd, buffer, count < 4 ? count : 4);
    errno = EIO;
    return -1;
}

ssize_t interrupted_once(int fd, void* buffer, size_t count) {
    if (calls++ == 0) {
        errno = EINTR;
        return -1;
    }
    return ::read(fd, buffer, count < 4 ? count : 4);
}

ssize_t ends_early(int fd, void* buffer, size_t count) {
    if (calls++ == 0) return ::read(fd, buffer, count < 4 ? count : 4);
    return 0;
}

TEST(NoteFile, ReadErrorsGiveNoTextAndShortReadsGoOn) {
    char pattern[] = "/tmp/zephnote-note-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/n.md";
    std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBFplans for spring";

    struct Case {
        const char* name;
        NoteFileRead read;
        const char* expected; // nullptr: no text
    } cases[] = {
        {"plain", ::read, "plans for spring"},
        {"read error after a first block", first_read_then_error, nullptr},
        {"interrupted read", interrupted_once, "plans for spring"},
        {"file shrank while read", ends_early, "p"}, // the mark's 3 bytes and one more
    };
    for (const Case& c : cases) {
        calls = 0;
        DStringPtr text(read_note_file_with(path.c_str(), c.read));
        if (!c.expected) {
            EXPECT_EQ(text, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(text, nullptr) << c.name;
        EXPECT_EQ(d_string_view(text.get()), c.expected) << c.name;
    }
    EXPECT_EQ(DStringPtr(read_note_file(pattern)), nullptr); // a folder
    std::filesystem::remove_all(pattern);
}

// Read from an open folder, a note's path is taken from the folder, not from the working
// directory, and the folder's own folders and missing files give no text.
TEST(NoteFile, PathsReadFromAnOpenFolder) {
    char pattern[] = "/tmp/zephnote-note-folder-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path root = pattern;
    std::filesystem::create_directories(root / "sub");
    std::ofstream(root / "sub" / "n.md", std::ios::binary) << "\xEF\xBB\xBFplans for spring";
    const int folder = open(pattern, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    const struct {
        const char* path;
        const char* expected; // nullptr: no text
    } cases[] = {
        {"sub/n.md", "plans for spring"},
        {"sub", nullptr},
        {"sub/missing.md", nullptr},
        {"n.md", nullptr},
    };
    NoteReadBuffer buffer;
    for (const auto& c : cases) {
        std::string_view text;
        const bool read = read_note_into_at(folder, c.path, buffer, text);
        EXPECT_EQ(read, c.expected != nullptr) << c.path;
        if (read && c.expected) EXPECT_EQ(text, c.expected) << c.path;
    }
    close(folder);
    std::filesystem::remove_all(root);
}

} // namespace
