// SPDX-License-Identifier: MIT
#include "processor/folder_names.h"
#include "processor/orvelle.h"
#include "processor/tests/temp_folder.h"
#include "processor/transclude.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Asks about enough missing names of `folder` that it gets listed when it can be.
void ask_many(FolderNames& names, const std::string& folder, int count = 200) {
    for (int i = 0; i < count; ++i)
        names.may_exist(folder + "/absent" + std::to_string(i));
}

TEST(FolderNames, AListingAnswersOnlyWhatOpeningWould) {
    TempFolder t;
    t.write("a.md");
    t.write("sub/b.md");
    t.write("Upper.md");
    ASSERT_EQ(symlink(t.path("sub/b.md").c_str(), t.path("link.md").c_str()), 0);
    ASSERT_EQ(symlink(t.path("nowhere.md").c_str(), t.path("dangling.md").c_str()), 0);
    FolderNames names;
    const std::string f = t.dir.string();
    ask_many(names, f);
    ask_many(names, f + "/sub");
    struct Case {
        std::string path;
        bool may_exist;
    } cases[] = {
        {f + "/a.md", true},
        {f + "/Upper.md", true},
        {f + "/upper.md", false}, // names are bytes here: another case is another name
        {f + "/A.md", false},
        {f + "/sub/b.md", true},
        {f + "/sub/a.md", false},
        {f + "/sub", true},         // a folder is an entry too
        {f + "/link.md", true},     // links are entries, whatever they point to
        {f + "/dangling.md", true}, // opening tells
        {f + "/missing.md", false},
        {f + "/./a.md", true}, // another spelling of the folder is listed apart
        {f + "/sub/../a.md", true},
        {f + "/sub/../zz.md", true},   // its own folder not yet asked about enough
        {f + "/caf\xC3\xA9.md", true}, // outside ASCII: normalization may find it
        {f + "/.", true},
        {f + "/..", true},
        {f + "/", true},
        {f + "/nofolder/x.md", true}, // asked about once only
    };
    for (const Case& c : cases)
        EXPECT_EQ(names.may_exist(c.path), c.may_exist) << c.path;

    // open() stops at a NUL: "a.md\0/x" opens the file "a.md".
    const std::string cut = f + std::string("/a.md\0", 6);
    ask_many(names, cut);
    EXPECT_TRUE(names.may_exist(cut + "/x.md"));
}

TEST(FolderNames, FoldersThatCannotBeListedSafelyAreLeftToOpen) {
    TempFolder t;
    t.write("plain/x.md");
    t.write("both/a.md");
    t.write("both/A.md"); // finds a name under another case: looks case-insensitive
    t.write("accents/caf\xC3\xA9.md");
    t.write("file.md");
    struct Case {
        const char* name;
        std::string folder;
        bool missing_may_exist;
    } cases[] = {
        {"a plain folder", t.path("plain"), false},
        {"both cases of a name", t.path("both"), true},
        {"a name outside ASCII", t.path("accents"), true},
        {"no such folder", t.path("none"), false},
        {"a file where the folder would be", t.path("file.md"), false},
        {"/proc lists fewer entries than it finds", "/proc", true},
    };
    for (const Case& c : cases) {
        FolderNames names;
        ask_many(names, c.folder);
        EXPECT_EQ(names.may_exist(c.folder + "/missing.md"), c.missing_may_exist) << c.name;
    }
    FolderNames names;
    ask_many(names, t.path("both"));
    EXPECT_TRUE(names.may_exist(t.path("both/a.md")));
}

TEST(FolderNames, LargeFolderIsListedOnceEnoughNamesWereAsked) {
    TempFolder t;
    for (int i = 0; i < 3000; ++i)
        t.write("f" + std::to_string(i));
    FolderNames names;
    const std::string f = t.dir.string();
    // Too few names asked for a listing of 3,000 entries to pay: each is opened.
    ask_many(names, f, 40);
    EXPECT_TRUE(names.may_exist(f + "/missing"));
    ask_many(names, f, 200);
    EXPECT_FALSE(names.may_exist(f + "/missing"));
    EXPECT_TRUE(names.may_exist(f + "/f2999"));
}

TEST(FolderNames, TranscludingManyMissingNamesKeepsTheFilesThatExist) {
    TempFolder t;
    std::string note, expected;
    for (int i = 0; i < 500; ++i) {
        const std::string name = "n" + std::to_string(i) + ".md";
        if (i % 50 == 7) {
            t.write(name, "<" + std::to_string(i) + ">");
            expected += "<" + std::to_string(i) + ">\n";
        } else {
            expected += "{{" + name + "}}\n";
        }
        note += "{{" + name + "}}\n";
    }
    note += "{{sub/n7.md}}{{N7.md}}{{n7.md}}{{" + t.path("n57.md") + "}}\n";
    expected += "{{sub/n7.md}}{{N7.md}}<7><57>\n";
    DStringPtr d = make_d_string(note.c_str());
    StackPtr manifest = make_stack();
    orv_transclude_source(d.get(), t.dir.c_str(), nullptr, EXPORT_HTML, nullptr, manifest.get());
    EXPECT_EQ(d_string_view(d.get()), expected);
    EXPECT_EQ(manifest->size, 502u); // every distinct path named, found or not (the absolute
                                     // one is spelt as the folder and name are)
    for (size_t i = 0; i < manifest->size; ++i)
        free(manifest->item[i]);
}

} // namespace
