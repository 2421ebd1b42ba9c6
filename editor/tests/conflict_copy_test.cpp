// SPDX-License-Identifier: MIT
#include "editor/conflict_copy.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& file) {
    // Binary mode keeps line ends untranslated, so the comparison sees the bytes on disk.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Each copy of a note gets a name of its own beside it; none replaces a file.
TEST(ConflictCopy, NamesANewFileBesideTheNoteAndNeverReplacesOne) {
    TempFolder folder;
    const fs::path note = folder.path() / "Plan.md";
    const char* expected[] = {"Plan (other version).md", "Plan (other version 2).md", "Plan (other version 3).md"};
    // Every pass leaves its copy on disk, which pushes the next path to a higher number. The name
    // doubles as the content, so an overwritten copy would show.
    for (const char* name : expected) {
        const fs::path copy = editor::conflictCopyPath(note);
        EXPECT_EQ(copy, folder.path() / name);
        EXPECT_FALSE(editor::writeConflictCopy(copy, name));
        EXPECT_EQ(contents(copy), name);
    }
    // Writing to a taken name must report the error and, as the next check shows, leave the first
    // content in place.
    EXPECT_EQ(editor::writeConflictCopy(folder.path() / expected[0], "again"), std::errc::file_exists);
    EXPECT_EQ(contents(folder.path() / expected[0]), expected[0]);
    // Without an extension the suffix simply ends the name.
    EXPECT_EQ(editor::conflictCopyPath(folder.path() / "Notes"), folder.path() / "Notes (other version)");
}

} // namespace
