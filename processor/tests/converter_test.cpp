// SPDX-License-Identifier: MIT
#include "processor/converter.h"

#include <gtest/gtest.h>

#include <cstring>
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
