// SPDX-License-Identifier: MIT
#include "processor/file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Checks how a file is read into a string and how paths are joined, split, ended with a separator
// and made absolute. Tests that need the disk run on this fixture, which makes a new directory
// before each test and removes it with its contents afterwards; `write` puts a file there and
// returns the path to hand to the reader. The purely textual path tests use tables of inputs and
// expected results instead.
class TempFolder : public testing::Test {
  protected:
    void SetUp() override {
        // `mkdtemp` overwrites the X's in place, so this must be a writable array, not a pointer
        // to a literal.
        char pattern[] = "/tmp/zephnote-file-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string write(const std::string& name, const std::string& bytes) {
        std::string path = (dir / name).string();
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    fs::path dir;
};

using ScanFile = TempFolder;

TEST_F(ScanFile, StripsByteOrderMarks) {
    struct Case {
        std::string bytes, expected;
    } cases[] = {
        {"\xEF\xBB\xBFx", "x"},
        {"\xFF\xFEx", "x"},
        {"\xFE\xFFx", "x"},
        {"\xEF\xBB\xBF\xFE\xFFx", "x"},         // a UTF-8 mark followed by a UTF-16 mark
        {"x\xEF\xBB\xBF", "x\xEF\xBB\xBF"},     // only at the start
        {"", ""},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        DStringPtr d(scan_file(write("note.md", c.bytes).c_str()));
        ASSERT_TRUE(d);
        // Comparing views takes the length into account, so the case with a NUL inside must give
        // all 3 bytes.
        EXPECT_EQ(d_string_view(d.get()), c.expected);
    }
}

TEST_F(ScanFile, ReadsBeyondOneBlockAndRefusesMissingFiles) {
    std::string big(10000, 'q');
    // Offsets 4095 and 4096 lie on either side of a 4096-byte boundary, so a byte lost, repeated
    // or swapped there shows up.
    big[4095] = 'A';
    big[4096] = 'B';
    DStringPtr d(scan_file(write("big.md", big).c_str()));
    EXPECT_EQ(d_string_view(d.get()), big);
    EXPECT_EQ(scan_file((dir / "missing.md").c_str()), nullptr);
    // A folder opens for reading, but is no text: not even an empty one.
    std::filesystem::create_directory(dir / "folder.md");
    EXPECT_EQ(scan_file((dir / "folder.md").c_str()), nullptr);
    EXPECT_EQ(scan_file(dir.c_str()), nullptr);
    // An empty file is an empty text.
    DStringPtr empty(scan_file(write("empty.md", "").c_str()));
    // Null stands for a refused file, so an empty one must give a string of length 0.
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->length, 0u);
}

TEST(Paths, Join) {
    struct Case {
        const char *dir, *base, *expected;
    } cases[] = {
        {"/a", "b", "/a/b"}, {"/a/", "b", "/a/b"}, {"/a", "/c", "/c"},
        {"", "b", "/b"},     {nullptr, "b", "/b"}, {"/a", nullptr, "/a/"},
    };
    for (const auto& c : cases) {
        CStringPtr joined(path_from_dir_base(c.dir, c.base));
        EXPECT_STREQ(joined.get(), c.expected);
    }
    EXPECT_EQ(path_from_dir_base(nullptr, nullptr), nullptr);
}

TEST(Paths, Split) {
    struct Case {
        const char *path, *dir, *file;
    } cases[] = {
        {"dir/sub/file.md", "dir/sub/", "file.md"},
        {"/file.md", "", "/file.md"},
        {"file.md", "", "file.md"},
        {"/a/b", "/a/", "b"},
        {"dir/", "dir/", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        char *dir = nullptr, *file = nullptr;
        split_path_file(&dir, &file, c.path);
        CStringPtr d(dir), f(file);
        // In each case the two parts put together give the path back: "/file.md" keeps its slash
        // in the file part, as the folder part is empty.
        EXPECT_STREQ(d.get(), c.dir) << c.path;
        EXPECT_STREQ(f.get(), c.file) << c.path;
    }
    char* only = nullptr;
    // A caller wanting only the file name may pass null for the folder.
    split_path_file(nullptr, &only, "x/y");
    EXPECT_STREQ(CStringPtr(only).get(), "y");
}

TEST(Paths, TrailingSeparator) {
    for (auto [start, expected] : {std::pair{"", "/"}, {"/a", "/a/"}, {"/a/", "/a/"}}) {
        DStringPtr d = make_d_string(start);
        add_trailing_sep(d.get());
        EXPECT_EQ(d_string_view(d.get()), expected);
    }
    EXPECT_TRUE(is_separator('/'));
    EXPECT_FALSE(is_separator('\\'));
}

TEST_F(TempFolder, AbsolutePathResolvesDotsAndLinks) {
    fs::create_directory(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "link");
    CStringPtr resolved(absolute_path_for_argument((dir / "link/../real/.").c_str()));
    // The expected path goes through the same function, since the temporary directory may itself
    // lie behind a link.
    CStringPtr expected(absolute_path_for_argument((dir / "real").c_str()));
    ASSERT_TRUE(resolved);
    EXPECT_STREQ(resolved.get(), expected.get());
    EXPECT_EQ(absolute_path_for_argument((dir / "nothing").c_str()), nullptr);
}

} // namespace
