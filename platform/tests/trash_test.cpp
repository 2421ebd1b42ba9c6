// SPDX-License-Identifier: MIT
#include "platform/trash.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using platform::Trash;

TEST(Trash, MovesWithInfoAndRestoresWithoutOverwriting) {
    TempFolder home, notes;
    Trash trash(home / "Trash");
    // The space and the percent sign both need escaping in the info file: they become %20 and %25
    // there, while the name in the trash stays as it was.
    const auto file = notes / "my note%.md";
    writeFile(file, "first");

    auto item = trash.moveToTrash(file);
    ASSERT_TRUE(item) << item.status().message();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(item->trashedFile, home / "Trash" / "files" / "my note%.md");
    EXPECT_EQ(readFile(item->trashedFile), "first");
    const std::string info = readFile(item->infoFile);
    // rfind with position 0 can match only at the very start, so this tests for a prefix: the
    // header line must come first and Path directly after it.
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=", 0), 0u) << info;
    EXPECT_NE(info.find("/my%20note%25.md\n"), std::string::npos) << info;
    // Just the first two digits of the year are compared, as the rest depends on when the test
    // runs.
    EXPECT_NE(info.find("\nDeletionDate=20"), std::string::npos) << info;

    // The info file alone tells where the item came from.
    auto reread = Trash::itemForInfoFile(item->infoFile);
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->originalPath, file);
    EXPECT_EQ(reread->trashedFile, item->trashedFile);

    // A new file took the name: restoring refuses and changes nothing.
    writeFile(file, "second");
    platform::Status refused = trash.restore(*item);
    EXPECT_EQ(refused.code(), EEXIST);
    EXPECT_EQ(readFile(file), "second");
    // A refused restore must leave both halves of the entry in place, or the second attempt below
    // would have nothing to work from.
    EXPECT_TRUE(fs::exists(item->trashedFile));
    EXPECT_TRUE(fs::exists(item->infoFile));

    // Elsewhere it can come back.
    ASSERT_TRUE(trash.restore(*item, notes / "restored.md"));
    EXPECT_EQ(readFile(notes / "restored.md"), "first");
    EXPECT_FALSE(fs::exists(item->trashedFile));
    // The info file goes together with the trashed file, so a finished restore leaves no entry
    // that points to nothing.
    EXPECT_FALSE(fs::exists(item->infoFile));
}

TEST(Trash, SameNameTwiceGetsTwoEntriesAndFoldersTrashToo) {
    TempFolder home, notes;
    Trash trash(home / "Trash");
    writeFile(notes / "a.md", "1");
    auto first = trash.moveToTrash(notes / "a.md");
    writeFile(notes / "a.md", "2");
    auto second = trash.moveToTrash(notes / "a.md");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->trashedFile, second->trashedFile);
    // The number goes before the extension, so a.md becomes a.2.md and keeps its file type.
    EXPECT_EQ(second->trashedFile.filename(), "a.2.md");
    EXPECT_EQ(readFile(first->trashedFile), "1");
    EXPECT_EQ(readFile(second->trashedFile), "2");

    // Both items came from the same path. The later one is restored first and takes the name,
    // which turns the first one's restore into a refused replacement.
    ASSERT_TRUE(trash.restore(*second));
    EXPECT_EQ(trash.restore(*first).code(), EEXIST); // the second is back in its place
    EXPECT_EQ(readFile(notes / "a.md"), "2");

    fs::create_directories(notes / "sub" / "deeper");
    writeFile(notes / "sub" / "deeper" / "n.md", "n");
    auto folderItem = trash.moveToTrash(notes / "sub");
    ASSERT_TRUE(folderItem);
    ASSERT_TRUE(trash.restore(*folderItem));
    // The folder was moved as one item, so a file two levels down must come back without being
    // named in the calls.
    EXPECT_EQ(readFile(notes / "sub" / "deeper" / "n.md"), "n");
}

// A relative path is refused outright, and a missing absolute one passes on ENOENT, so the caller
// can tell that the file was not there.
TEST(Trash, RefusesRelativeAndMissingPaths) {
    TempFolder home;
    Trash trash(home / "Trash");
    EXPECT_FALSE(trash.moveToTrash("relative.md"));
    EXPECT_EQ(trash.moveToTrash(home / "missing.md").status().code(), ENOENT);
}
