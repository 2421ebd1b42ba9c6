// SPDX-License-Identifier: MIT
// What a package may take in: only regular files inside the note's folder tree. A
// received note naming "../secret", a system file or a link pointing out of its
// folder must not have that file shipped in every export someone shares of it.
#include "processor/orvelle.h"
#include "processor/tests/package_fixture.h"
#include "processor/zip.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace package_test;

TEST(PackageReach, OnlyRegularFilesInsideTheNoteFolderAreCarried) {
    TempFolder top;
    top.write("outside-secret.txt", "outside secret");
    const fs::path note = top.dir / "note";
    top.write("note/pic.png", kPng);
    top.write("note/sub/inner.png", kPng + "inner");
    fs::create_symlink("sub/inner.png", note / "link-in.png");
    fs::create_symlink("../outside-secret.txt", note / "link-out.png");
    fs::create_symlink("/etc/hostname", note / "link-absolute.png");
    ASSERT_EQ(mkfifo((note / "fifo.png").c_str(), 0600), 0);

    const std::vector<std::string> left_out = {
        "../outside-secret.txt", "/etc/hostname", "/proc/self/environ", "link-out.png",
        "link-absolute.png",     "fifo.png",      "/dev/null",          "sub/../../outside-secret.txt"};
    const std::vector<std::string> carried = {"pic.png", "sub/inner.png", "link-in.png",
                                              (note / "sub/inner.png").string()};
    std::string text;
    for (const std::string& url : left_out) text += "![x](" + url + ") ";
    for (const std::string& url : carried) text += "![y](" + url + ") ";
    text += "\n";

    struct Format {
        unsigned short code;
        const char* name;        // as the messages name the package
        const char* asset_folder; // where its members for files start
    };
    for (const Format& f : {Format{EXPORT_EPUB, "EPUB", "OEBPS/assets/"},
                            Format{EXPORT_TEXTBUNDLE_ZIP, "TextBundle", "assets/"},
                            Format{EXPORT_ODT, "OpenDocument", "Pictures/"}}) {
        const Converted c = convert(text, 0, f.code, note.c_str());
        std::string expected;
        for (const std::string& url : left_out)
            expected += "Unable to store '" + url + "' in " + f.name + "\n";
        EXPECT_EQ(c.err, expected) << f.name;

        std::vector<std::string> files;
        std::string content;
        ASSERT_TRUE(zip_for_each_member(
            c.bytes.data(), c.bytes.size(),
            [&](std::string_view name, bool folder, std::string_view bytes) {
                // Named, not shown: a failure must not print what it leaked.
                if (!folder && name.rfind(f.asset_folder, 0) == 0)
                    files.push_back(bytes == kPng           ? "pic"
                                    : bytes == kPng + "inner" ? "inner"
                                                              : "other");
                if (name == "content.xml") content = bytes;
            }))
            << f.name;
        EXPECT_EQ(files, (std::vector<std::string>{"pic", "inner", "inner", "inner"}))
            << f.name;
        // The OpenDocument body names a file it does not carry where it is, as for a
        // picture that cannot be read.
        if (f.code == EXPORT_ODT) {
            EXPECT_NE(content.find("xlink:href=\"../../outside-secret.txt\""), std::string::npos);
            EXPECT_NE(content.find("xlink:href=\"/etc/hostname\""), std::string::npos);
        }
    }
}

} // namespace
