// SPDX-License-Identifier: MIT
// TextBundle packages: the members, info.json, the Markdown copy whose picture and
// style-sheet references are pointed at the stored files, and the bundle unpacked.
#include "processor/orvelle.h"
#include "processor/tests/package_fixture.h"
#include "processor/tests/zip_listing.h"
#include "processor/textbundle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace package_test;

// "assets/" and the stored name of each file the package carries, in order.
std::vector<std::string> stored_paths(const std::string& bundle) {
    // A name counts when it begins with "assets/"; rfind from position 0 tests just that prefix.
    // The entry of the folder itself is left out, so index 0 is the first file stored, in the
    // order of the zip's listing.
    std::vector<std::string> paths;
    for (const std::string& name : zip_names(bundle))
        if (name.rfind("assets/", 0) == 0 && name != "assets/") paths.push_back(name);
    return paths;
}

TEST(TextBundle, MembersAndDescriptionComeInOrder) {
    TempFolder folder;
    folder.write("red.png", kPng);
    const std::string note = "# A\n\n![r](red.png)\n";
    // In memory both formats come back as zip bytes, so one set of checks serves both; they differ
    // only once written to disk.
    for (unsigned short format : {EXPORT_TEXTBUNDLE, EXPORT_TEXTBUNDLE_ZIP}) {
        const Converted c = convert(note, 0, format, folder.dir.c_str());
        ASSERT_EQ(c.err, "");
        const std::vector<zip_entry> entries = zip_listing(c.bytes);
        // The picture is the fifth entry, after the four fixed ones. The assertion stops the test
        // here if the count is off, as entries[4] is read below.
        ASSERT_EQ(entries.size(), 5u);
        EXPECT_EQ(entries[0].name, "info.json");
        EXPECT_EQ(entries[1].name, "assets/");
        // Method 0 is the zip format's plain storing, without compression.
        EXPECT_EQ(entries[1].method, 0);
        EXPECT_EQ(entries[2].name, "text.markdown");
        EXPECT_EQ(entries[3].name, "text.html");
        EXPECT_EQ(zip_member(c.bytes, "info.json"),
                  "{\n\t\"version\": 2,\n\t\"type\": \"net.daringfireball.markdown\",\n"
                  "\t\"transient\": false,\n\t\"creatorIdentifier\": \"org.zephnote\"\n}");
        CStringPtr info(textbundle_info_json());
        EXPECT_EQ(info.get(), zip_member(c.bytes, "info.json"));
        // The HTML is the export, byte for byte, and it names the stored picture.
        const std::string html = zip_member(c.bytes, "text.html");
        EXPECT_EQ(html, exported(note, 0, format));
        EXPECT_NE(html.find("src=\"" + entries[4].name + "\""), std::string::npos);
        EXPECT_EQ(zip_member(c.bytes, entries[4].name.c_str()), kPng);
        EXPECT_TRUE(well_formed_xml(html));
    }
}

TEST(TextBundle, MarkdownReferencesNameTheStoredFiles) {
    TempFolder folder;
    folder.write("red.png", kPng);
    // The added bytes give the two pictures different contents, so a mix-up of the stored files
    // would not go unseen in their data.
    folder.write("blue.png", kPng + "blue");
    folder.write("style.css", "p {}\n");
    // The note names the same files in several forms: a metadata value, inline images, one in a
    // quote, ones with a title or angle brackets, and a reference definition. The "style.css"
    // within the sentence is plain text and must stay as written.
    const std::string note = "title: T\n"
                             "css: style.css\n"
                             "\n"
                             "A ![a](red.png) ![b](blue.png) ![c](red.png) and style.css here.\n"
                             "\n"
                             "> ![quoted](blue.png)\n"
                             "\n"
                             "![titled](red.png \"t\") ![angled](<red.png>) ![ref][r]\n"
                             "\n"
                             "[r]: blue.png\n";
    const Converted c = convert(note, 0, EXPORT_TEXTBUNDLE, folder.dir.c_str());
    ASSERT_EQ(c.err, "");
    const std::vector<std::string> stored = stored_paths(c.bytes);
    // red.png is named several times but stored once. The order is that of first mention: the
    // style sheet from the metadata, then red, then blue.
    ASSERT_EQ(stored.size(), 3u); // style sheet, red, blue
    const std::string& css = stored[0];
    const std::string& red = stored[1];
    const std::string& blue = stored[2];
    // Each rewrite shifts the text after it; later references are still found. A
    // destination with a title or in angle brackets is no stored URL and stays.
    EXPECT_EQ(zip_member(c.bytes, "text.markdown"),
              "title: T\n"
              "css: " +
                  css +
                  "\n"
                  "\n"
                  "A ![a](" +
                  red + ") ![b](" + blue + ") ![c](" + red +
                  ") and style.css here.\n"
                  "\n"
                  "> ![quoted](" +
                  blue +
                  ")\n"
                  "\n"
                  "![titled](red.png \"t\") ![angled](<red.png>) ![ref][r]\n"
                  "\n"
                  "[r]: " +
                  blue + "\n");
}

TEST(TextBundle, DestinationsOfAnyLengthAreRewritten) {
    // Far beyond a kilobyte: a fixed work buffer would have cut it or run over.
    TempFolder folder;
    std::string deep;
    // Ten names of 8 characters with their slash, ninety of 9 and fifty of 10 make 1390, and
    // "red.png" brings the path to 1397.
    for (int i = 0; i < 150; ++i)
        deep += "folder" + std::to_string(i) + "/";
    deep += "red.png";
    ASSERT_GT(deep.size(), 1000u);
    folder.write(deep, kPng);
    const Converted c = convert("![x](" + deep + ")\n", 0, EXPORT_TEXTBUNDLE, folder.dir.c_str());
    ASSERT_EQ(c.err, "");
    const std::vector<std::string> stored = stored_paths(c.bytes);
    ASSERT_EQ(stored.size(), 1u);
    // The long path shrinks to the short stored name, and the closing parenthesis and line end
    // must follow it directly.
    EXPECT_EQ(zip_member(c.bytes, "text.markdown"), "![x](" + stored[0] + ")\n");
}

TEST(TextBundle, AnEmptyStyleSheetValueEndsTheExport) {
    TempFolder folder;
    const auto started = std::chrono::steady_clock::now();
    // The first note has a css key without a value; the second has two, in different case and with
    // trailing blanks, and an image without a destination. An empty name gives a search for
    // references nothing to move past, so the conversion must still return, and with the text
    // unchanged.
    for (const char* note : {"css:\n\nText.\n", "css: \nCSS:\t\n\n![a]()\n"}) {
        const Converted c = convert(note, 0, EXPORT_TEXTBUNDLE, folder.dir.c_str());
        EXPECT_EQ(zip_member(c.bytes, "text.markdown"), note);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

// No folder is passed to convert here, so there is nowhere to look for the files. Each one gets a
// message of its own, in document order with the style sheet first, and the export still delivers
// the four fixed members.
TEST(TextBundle, WithoutAFolderEveryFileIsReportedAndOnlyTheDocumentsRemain) {
    const Converted c = convert("css: s.css\n\n![a](a.png) ![b](b.png)\n", 0, EXPORT_TEXTBUNDLE);
    EXPECT_EQ(c.err, "Unable to store 's.css' in TextBundle\n"
                     "Unable to store 'a.png' in TextBundle\n"
                     "Unable to store 'b.png' in TextBundle\n");
    EXPECT_EQ(zip_names(c.bytes),
              (std::vector<std::string>{"info.json", "assets/", "text.markdown", "text.html"}));
}

TEST(TextBundle, FilesAreWrittenZippedOrUnpacked) {
    TempFolder folder;
    folder.write("red.png", kPng);
    const std::string note = "# A\n\n![r](red.png)\n";

    const std::string zipped = folder.path("note.textpack");
    // The capture has to start before the conversion and be fetched after it. Each conversion
    // below gets its own, so an empty result speaks for that one alone.
    testing::internal::CaptureStderr();
    orv_string_convert_to_file(note.c_str(), 0, EXPORT_TEXTBUNDLE_ZIP, LANG_ENGLISH,
                               folder.dir.c_str(), zipped.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    std::ifstream in(zipped, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as the
    // declaration of a function.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(zip_names(bytes).size(), 5u);

    // The unpacked bundle is a folder holding the same members.
    const std::string unpacked = folder.path("note.textbundle");
    testing::internal::CaptureStderr();
    orv_string_convert_to_file(note.c_str(), 0, EXPORT_TEXTBUNDLE, LANG_ENGLISH, folder.dir.c_str(),
                               unpacked.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The zipped copy serves as the expected text, so both ways of writing must rewrite the
    // picture's reference to the same stored name.
    const std::string markdown = zip_member(bytes, "text.markdown");
    std::ifstream text(unpacked + "/text.markdown", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(text)), std::istreambuf_iterator<char>()),
              markdown);
    EXPECT_TRUE(fs::exists(unpacked + "/info.json"));
    // The name comes from the zip's listing but is looked up in the unpacked folder; the picture
    // is compared by size only.
    EXPECT_EQ(fs::file_size(unpacked + "/" + stored_paths(bytes)[0]), kPng.size());

    // A file in the way of the folder is reported.
    testing::internal::CaptureStderr();
    // The target is the zip file written at the start of this test, so this step depends on that
    // one having run.
    orv_string_convert_to_file(note.c_str(), 0, EXPORT_TEXTBUNDLE, LANG_ENGLISH, folder.dir.c_str(),
                               zipped.c_str());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("is an existing file"),
              std::string::npos);
}

} // namespace
