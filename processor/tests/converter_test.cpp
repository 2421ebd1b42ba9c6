// SPDX-License-Identifier: MIT
#include "processor/converter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

const char* const kNote = "# Head\n\nText with a note[^a], <me@example.org> and *emphasis*.\n\n"
                          "- one\n- two\n\n> quote\n\n[^a]: The note.\n";
constexpr uint64_t kExtensions = EXT_NOTES | EXT_SMART | EXT_RANDOM_FOOT;

TEST(Converter, GivesWhatTheEngineFunctionsGiveConversionAfterConversion) {
    CStringPtr expected(orv_string_convert(kNote, kExtensions, EXPORT_HTML, LANG_GERMAN));
    ASSERT_TRUE(expected);
    orv::Converter converter;
    for (int i = 0; i < 3; ++i) { // the arena's slabs are reused
        const orv::Output html =
            converter.convert(kNote, kExtensions, EXPORT_HTML, LANG_GERMAN);
        ASSERT_TRUE(html.ok) << html.message;
        EXPECT_EQ(html.text(), expected.get());
        EXPECT_EQ(html.message, "");
        // Another note in between, larger than a slab's worth of tokens.
        std::string large;
        for (int n = 0; n < 2000; ++n)
            large += "*a* [b](c) `d`\n";
        EXPECT_TRUE(converter.convert(large, 0, EXPORT_HTML).ok);
    }
    // The text need not end in a NUL: only the view's bytes are read.
    const std::string padded = std::string(kNote) + "trailing";
    const orv::Output cut = converter.convert(std::string_view(padded).substr(0, strlen(kNote)),
                                              kExtensions, EXPORT_HTML, LANG_GERMAN);
    EXPECT_EQ(cut.text(), expected.get());
    // A std::string is read in place.
    const std::string whole(kNote);
    EXPECT_EQ(converter.convert(whole, kExtensions, EXPORT_HTML, LANG_GERMAN).text(), expected.get());
    // So is a string buffer, up to its length: what its block holds past the NUL is
    // no part of the note.
    DStringPtr buffer = make_d_string(kNote);
    d_string_append(buffer.get(), "trailing");
    buffer->length = strlen(kNote);
    buffer->text[buffer->length] = '\0';
    EXPECT_EQ(converter.convert(*buffer, kExtensions, EXPORT_HTML, LANG_GERMAN).text(),
              expected.get());
}

std::string repeated(const std::string& head, const std::string& unit, size_t bytes) {
    std::string s = head;
    while (s.size() < bytes)
        s += unit;
    return s + "\n";
}

// A kept converter lends the room of the last conversion's marked terms to the next, and
// reserves each document at the size the last one's ratio of document to text predicts:
// neither may show in a document, whatever note and format came before.
TEST(Converter, KeptBuffersLeaveNoTraceFromNoteToNote) {
    constexpr size_t kBytes = 200 << 10;
    const std::string abbreviations =
        repeated("[>AB]: Alpha Beta\n\n", "AB and AB, AB. ", kBytes);
    const std::string other_terms = repeated("[>XY]: Ex Why\n\n", "XY is not AB. ", kBytes / 2);
    const std::string plain = repeated("", "Plain text on a line.\n", kBytes);
    // Compatibility mode runs no automatic search: the room lent for terms stays empty.
    constexpr uint64_t kCompatible = kExtensions | EXT_COMPATIBILITY;
    const struct {
        const std::string* note;
        unsigned short format;
        uint64_t extensions = kExtensions;
    } kSequence[] = {
        {&abbreviations, EXPORT_HTML},  {&plain, EXPORT_HTML},
        {&other_terms, EXPORT_HTML},    {&abbreviations, EXPORT_LATEX},
        {&abbreviations, EXPORT_HTML},  {&other_terms, EXPORT_HTML, kCompatible},
        {&other_terms, EXPORT_LATEX},   {&plain, EXPORT_LATEX},
        {&abbreviations, EXPORT_HTML},
    };
    orv::Converter converter;
    for (size_t i = 0; i < std::size(kSequence); ++i) {
        const auto& [note, format, extensions] = kSequence[i];
        CStringPtr expected(orv_string_convert(note->c_str(), extensions, format, LANG_ENGLISH));
        ASSERT_TRUE(expected);
        const orv::Output out = converter.convert(*note, extensions, format);
        ASSERT_TRUE(out.ok) << out.message;
        EXPECT_EQ(out.text(), expected.get()) << "conversion " << i;
        // A document estimated from the one before in its format, far above its size
        // (plain text after a note whose every few bytes became an abbreviation's
        // markup) or below it, is handed on without most of the room it was given.
        if (i == 0 || kSequence[i - 1].format != format) continue;
        const size_t length = out.document->length;
        EXPECT_LE(out.document->size - length - 1, length / 8 + (64 << 10)) << "conversion " << i;
    }
}

TEST(Converter, FailuresComeBackAsValuesAndGoToTheSink) {
    std::vector<std::string> sunk;
    orv::Converter routed([&sunk](std::string_view m) { sunk.emplace_back(m); });
    const orv::Output unknown = routed.convert("text\n", 0, 99);
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.text(), "");
    EXPECT_FALSE(unknown.document);
    EXPECT_EQ(unknown.message, "Unknown export format: 99\n");
    EXPECT_EQ(sunk, std::vector<std::string>{"Unknown export format: 99\n"});

    orv::Converter plain; // standard error by default, as the engine functions print
    testing::internal::CaptureStderr();
    const orv::Output unknown_too = plain.convert("text\n", 0, 77);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(unknown_too.ok);
    EXPECT_EQ(unknown_too.message, "Unknown export format: 77\n");
    EXPECT_EQ(printed, unknown_too.message);
}

} // namespace
