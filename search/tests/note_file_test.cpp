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

// A note read in chunks gives the text read whole once complete, marks removed, and
// before that a start of it that ends where a character begins; its stamp is the file's.
// A stamp stands for the file's contents only once the file has not changed for a while.
TEST(NoteFile, ChunksAddUpToTheWholeAndStampsSettle) {
    char pattern[] = "/tmp/zephnote-note-chunks-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path root = pattern;
    std::string text = "\xEF\xBB\xBF";
    for (int i = 0; i < 3000; i++)
        text += i % 7 ? "word " : "caf\xC3\xA9 \xE6\x97\xA5 ";
    const std::string files[] = {text, "\xEF\xBB\xBFshort", "tiny", ""};
    const int folder = open(pattern, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    NoteReadBuffer buffer, whole_buffer;
    for (size_t f = 0; f < std::size(files); f++) {
        const std::string name = "n" + std::to_string(f) + ".md";
        std::ofstream(root / name, std::ios::binary) << files[f];
        std::string_view whole;
        ASSERT_TRUE(read_note_into_at(folder, name.c_str(), whole_buffer, whole));
        const std::string expected(whole);
        for (size_t first : {size_t{1}, size_t{100}, size_t{4096}}) {
            NoteChunks chunks;
            ASSERT_TRUE(chunks.open_at(folder, name.c_str(), buffer));
            struct stat st;
            ASSERT_EQ(stat((root / name).c_str(), &st), 0);
            EXPECT_EQ(chunks.stamp(), stamp_of(st));
            size_t reads = 0;
            while (!chunks.complete()) {
                ASSERT_TRUE(chunks.read_more(first));
                reads++;
                const std::string_view part = chunks.text();
                ASSERT_LE(part.size(), expected.size());
                EXPECT_EQ(part, std::string_view(expected).substr(0, part.size())) << name << " " << first;
                if (!chunks.complete() && part.size() < expected.size()) {
                    EXPECT_NE(static_cast<unsigned char>(expected[part.size()]) & 0xC0, 0x80) << name;
                }
            }
            EXPECT_EQ(chunks.text(), expected) << name << " " << first;
            EXPECT_LE(reads, 16u) << name; // chunks double
        }
    }
    EXPECT_FALSE(NoteChunks().open_at(folder, "sub-missing.md", buffer));
    std::filesystem::create_directories(root / "sub");
    EXPECT_FALSE(NoteChunks().open_at(folder, "sub", buffer));

    // Settled only when the last change lies far enough before the read began.
    struct stat st;
    ASSERT_EQ(stat((root / "n0.md").c_str(), &st), 0);
    timespec opened = st.st_ctim;
    EXPECT_FALSE(settled_stamp(st, opened));
    opened.tv_sec += kSettledNanoseconds / 1'000'000'000 - 1;
    EXPECT_FALSE(settled_stamp(st, opened));
    opened.tv_sec += 2;
    ASSERT_TRUE(settled_stamp(st, opened));
    EXPECT_EQ(*settled_stamp(st, opened), stamp_of(st));
    // A file read just after it was written has no settled stamp yet.
    std::string_view read;
    std::optional<FileStamp> settled = stamp_of(st);
    ASSERT_TRUE(read_note_into((root / "n1.md").c_str(), buffer, read, settled));
    EXPECT_EQ(read, "short");
    EXPECT_FALSE(settled);
    close(folder);
    std::filesystem::remove_all(root);
}

} // namespace
