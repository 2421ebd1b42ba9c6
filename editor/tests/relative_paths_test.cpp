// SPDX-License-Identifier: MIT
#include "editor/relative_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;
using editor::parentFolderOfPath;
using editor::relativePathTo;

namespace {

// Checks the path arithmetic between two files: the relative link from one to the other, and the
// deepest folder they share. Each test gets its own directory tree under the system temp folder,
// built before the body and deleted after it. Only folders are created, so the expected results
// must hold for files that don't exist.
class RelativePaths : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time from deleting each other's
        // tree.
        root_ = fs::temp_directory_path() / ("relpaths-" + std::to_string(::getpid()));
        for (const char* dir : {"notes/day/x", "notebook", "n/a", "n/b", "img"})
            fs::create_directories(root_ / dir);
    }
    void TearDown() override { fs::remove_all(root_); }
    // Pass relative names only: with an absolute argument, the path operator would discard root_.
    std::string at(const std::string& rel) const { return (root_ / rel).string(); }
    fs::path root_;
};

TEST_F(RelativePaths, TargetRelativeToReferringNote) {
    struct Case {
        const char* target;
        const char* origin;
        const char* expected;
    };
    // The origin's file name is not a level: from notes/day/note.md, two steps up leave day and
    // notes, giving "../../img/a.png".
    const Case cases[] = {
        {"notes/pic.png", "notes/note.md", "./pic.png"},
        {"notes/day/x/deep.png", "notes/note.md", "./day/x/deep.png"},
        {"img/a.png", "notes/day/note.md", "../../img/a.png"},
        {"img/a.png", "notes/day/x/note.md", "../../../img/a.png"}, // "x" is a level too
        {"notebook/b.md", "notes/a.md", "../notebook/b.md"},
        {"notes/./day/../pic.png", "notes//note.md", "./pic.png"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(relativePathTo(at(c.target), at(c.origin)), std::string(c.expected))
            << c.target << " from " << c.origin;
    }
    // A missing side yields no value, not an empty string.
    EXPECT_EQ(relativePathTo(std::nullopt, at("notes/a.md")), std::nullopt);
    EXPECT_EQ(relativePathTo(at("notes/a.md"), std::nullopt), std::nullopt);
}

TEST_F(RelativePaths, CommonParentFolder) {
    // One path missing: the other's folder, or the other itself.
    EXPECT_EQ(parentFolderOfPath(at("n/a/x.png"), std::nullopt), at("n/a"));
    EXPECT_EQ(parentFolderOfPath(std::nullopt, at("n/a/x.png")), at("n/a/x.png"));
    // Identical paths give the containing folder, not the file itself.
    EXPECT_EQ(parentFolderOfPath(at("n/a/x.png"), at("n/a/x.png")), at("n/a"));
    EXPECT_EQ(parentFolderOfPath(std::nullopt, std::nullopt), std::nullopt);
    // Siblings whose names share a beginning meet at their parent.
    EXPECT_EQ(parentFolderOfPath(at("notes/a.md"), at("notebook/b.md")), root_.string());
    EXPECT_EQ(parentFolderOfPath(at("n/a/x.png"), at("n/b/y.png")), at("n"));
    EXPECT_EQ(parentFolderOfPath(at("n/a/x.png"), at("n/a/z.png")), at("n/a"));
    // Nothing in common but the root.
    EXPECT_EQ(parentFolderOfPath("/alpha/x", "/beta/y"), "/");
}

} // namespace
