// SPDX-License-Identifier: MIT
#include "platform/app_paths.h"
#include "platform/string_tables.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>

using platform::AppPaths;
using platform::XdgEnvironment;

namespace {

// Stands in for getenv, with a null pointer for an unset variable, so tests do not depend on the
// real environment. The pointers lead into the map's strings and hold only as long as the map,
// which for a temporary argument ends with the caller's full expression.
XdgEnvironment environmentOf(const std::map<std::string, std::string>& variables) {
    return XdgEnvironment::from([&](const char* name) -> const char* {
        auto it = variables.find(name);
        return it == variables.end() ? nullptr : it->second.c_str();
    });
}

} // namespace

TEST(XdgEnvironment, VariablesOrTheHomeFallbacks) {
    // XDG_DATA_HOME is absolute and is taken as it is. XDG_CONFIG_HOME is relative and
    // XDG_CACHE_HOME is not set, so both fall back to folders under HOME.
    auto set = environmentOf({{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "/data"}, {"XDG_CONFIG_HOME", "relative/is/ignored"}});
    EXPECT_EQ(set.dataHome, "/data");
    EXPECT_EQ(set.configHome, "/home/ann/.config");
    EXPECT_EQ(set.cacheHome, "/home/ann/.cache");
    EXPECT_EQ(set.homeTrash(), "/data/Trash");
    EXPECT_EQ(environmentOf({{"HOME", "/h"}}).dataHome, "/h/.local/share");
}

TEST(AppPaths, FoldersAreMadePrivateOnFirstUse) {
    TempFolder root;
    // HOME points into the temporary folder, so the folders made here never touch the real home.
    AppPaths paths("Zephnote", environmentOf({{"HOME", root.path().string()}}));
    auto support = paths.applicationSupport();
    ASSERT_TRUE(support) << support.status().message();
    EXPECT_EQ(*support, root / ".local/share/Zephnote");
    struct stat st {};
    ASSERT_EQ(::stat(support->c_str(), &st), 0);
    // Access for the owner alone. The mask 0777 leaves out the set-id and sticky bits, which are
    // not under test.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(paths.caches().value(), root / ".cache/Zephnote");
    EXPECT_EQ(paths.defaultsFile().value(), root / ".config/Zephnote/defaults.json");
    // Asking for the path of the defaults file is enough to create the folder it belongs in.
    EXPECT_TRUE(std::filesystem::is_directory(root / ".config/Zephnote"));

    writeFile(root / "file", "");
    // HOME is a regular file here, so no folder can be made below it. This fails even for root,
    // which a folder without write permission would not.
    AppPaths blocked("Zephnote", environmentOf({{"HOME", (root / "file").string()}}));
    EXPECT_FALSE(blocked.caches());
}

TEST(StringTables, FlatNestedMissingAndDefault) {
    TempFolder folder;
    // The table mixes both accepted forms: one key that contains dots itself, and one text reached
    // by following the parts of "message.error.fileExists" through nested objects.
    writeFile(folder / "Localizable.json",
              R"({"menu.item.Bold": "Bold", "message": {"error": {"fileExists": "The file exists."}}})");
    platform::StringTables strings(folder.path());
    EXPECT_EQ(strings.localizedString("menu.item.Bold"), "Bold");
    EXPECT_EQ(strings.localizedString("message.error.fileExists"), "The file exists.");
    EXPECT_EQ(strings.localizedString("message.error"), "message.error"); // not a text
    EXPECT_EQ(strings.localizedString("filecontext.pinFiles"), "filecontext.pinFiles");
    // A missing key gives the default text when the caller passes one; the line above shows that
    // without it the key itself comes back.
    EXPECT_EQ(strings.localizedString("filecontext.pinFiles", "Localizable", "Pin"), "Pin");
    EXPECT_EQ(strings.localizedString("x", "Missing Table"), "x");
    EXPECT_EQ(strings.localizedString("x", "../escape"), "x");
}
