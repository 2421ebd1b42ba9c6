// SPDX-License-Identifier: MIT
#include "editor/folder_access.h"

#include "platform/user_defaults.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;
using editor::FolderAccess;

namespace {

// Stands in for the folder chooser without showing anything. Each call adds the directory it was
// opened at to shown, so a test can count the prompts, and returns answer as it is set at that
// moment.
class ScriptedPanel : public editor::FolderPanel {
  public:
    std::optional<std::vector<std::string>> chooseFolders(const std::string& directory,
                                                          const std::string& message) override {
        shown.push_back(directory);
        lastMessage = message;
        return answer;
    }
    // Empty until a test sets it, and an empty answer means the user cancelled, so an unexpected
    // prompt cannot grant anything by accident.
    std::optional<std::vector<std::string>> answer;
    std::vector<std::string> shown;
    std::string lastMessage;
};

class FolderAccessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time apart. Tests within one
        // process share the path, so TearDown has to empty it for the next one.
        root_ = fs::temp_directory_path() / ("folderaccess-" + std::to_string(::getpid()));
        fs::create_directories(root_ / "Notes/img/2024");
        fs::create_directories(root_ / "Other");
        defaults_.emplace(root_ / "defaults.json");
    }
    void TearDown() override {
        // The defaults go first because their file lives inside the directory removed next.
        defaults_.reset();
        fs::remove_all(root_);
    }
    std::string at(const char* rel) const { return (root_ / rel).string(); }
    fs::path root_;
    std::optional<platform::UserDefaults> defaults_;
    ScriptedPanel panel_;
};

TEST_F(FolderAccessTest, AGrantAboveTheFolderNeedsNoPanel) {
    FolderAccess access(*defaults_, &panel_);
    access.saveSecurityBookmarkForURL(at("Notes"), true);
    // The record's key is a fixed prefix plus the absolute path, and passing true above is what
    // makes its value "read-only".
    EXPECT_EQ(defaults_->stringForKey("access folder - " + at("Notes")), "read-only");
    EXPECT_TRUE(access.getPermissionForFolder(at("Notes/img/2024"), "%@", true));
    EXPECT_TRUE(panel_.shown.empty());
    EXPECT_FALSE(access.loadSecurityBookmarkForFolder(at("Other")));
}

TEST_F(FolderAccessTest, ConfirmedPanelIsRememberedAndAskedOnce) {
    FolderAccess access(*defaults_, &panel_);
    // The answer is the parent of the folder asked for, so the second request below has to be met
    // by a stored ancestor, not by an exact match.
    panel_.answer = std::vector<std::string>{at("Notes")};
    EXPECT_TRUE(access.getPermissionForFolder(at("Notes/img"), "Open \"%@\"?", true));
    EXPECT_EQ(panel_.shown, std::vector<std::string>{at("Notes/img")});
    EXPECT_EQ(panel_.lastMessage, "Open \"" + at("Notes/img") + "\"?");
    EXPECT_TRUE(access.getPermissionForFolder(at("Notes/img"), "%@", true));
    EXPECT_EQ(panel_.shown.size(), 1u);
}

TEST_F(FolderAccessTest, OnlyTheRequestedFolderOrAnAncestorGrantsIt) {
    struct Case {
        const char* chosen;
        bool granted;
    };
    const Case cases[] = {
        {"Notes/img", true},      // the folder itself
        {"Notes", true},          // an ancestor
        {"Other", false},         // another folder: recorded, but no access to this one
        {"Notes/img/2024", false}, // a folder inside it is not enough
    };
    for (const Case& c : cases) {
        // Every case needs an empty store: the grant of Notes/img from the first case would
        // otherwise make the "Other" case succeed. The file is deleted while no defaults object is
        // open on it.
        defaults_.reset();
        fs::remove(root_ / "defaults.json");
        defaults_.emplace(root_ / "defaults.json");
        FolderAccess access(*defaults_, &panel_);
        panel_.answer = std::vector<std::string>{at(c.chosen)};
        EXPECT_EQ(access.getPermissionForFolder(at("Notes/img"), "%@", true), c.granted) << c.chosen;
        EXPECT_TRUE(defaults_->objectForKey("access folder - " + at(c.chosen)));
    }
    // Cancelled: no grant, nothing stored.
    defaults_.reset();
    defaults_.emplace(root_ / "fresh.json");
    FolderAccess access(*defaults_, &panel_);
    panel_.answer.reset();
    EXPECT_FALSE(access.getPermissionForFolder(at("Notes"), "%@", true));
}

TEST_F(FolderAccessTest, AGrantOfAFolderThatIsGoneDoesNotHold) {
    FolderAccess access(*defaults_, &panel_);
    access.saveSecurityBookmarkForURL(at("Other"), false);
    // The grant was saved while the folder existed, so a false result here shows that the stored
    // record alone is not enough.
    fs::remove_all(root_ / "Other");
    EXPECT_FALSE(access.loadBookmarkHelper(at("Other")));
}

} // namespace
