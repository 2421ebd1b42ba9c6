// SPDX-License-Identifier: MIT
#include "editor/line_endings.h"
#include "editor/tests/temp_folder.h"
#include "editor/text_decoding.h"

#include <gtest/gtest.h>

namespace {

using namespace KLBTextEngine;

TEST(LineEndings, SettingValues) {
    EXPECT_EQ(lineEndingsFromSetting(0), LineEndings::LineFeed);
    EXPECT_EQ(lineEndingsFromSetting(1), LineEndings::CarriageReturnLineFeed);
    EXPECT_EQ(lineEndingsFromSetting(2), LineEndings::CarriageReturn);
    EXPECT_EQ(lineEndingsFromSetting(3), LineEndings::LineFeed);
    EXPECT_EQ(lineEndingsFromSetting(-1), LineEndings::LineFeed);
}

TEST(LineEndings, Conversions) {
    EXPECT_EQ(convertStringToWindowsLineEndings("one\ntwo"), "one\r\ntwo");
    EXPECT_EQ(convertStringToOldMacLineEndings("one\ntwo\n"), "one\rtwo\r");
    EXPECT_EQ(convertStringToWindowsLineEndings(""), "");
    EXPECT_EQ(convertStringToOldMacLineEndings(""), "");
    // Carriage returns already there are left alone.
    EXPECT_EQ(convertStringToWindowsLineEndings("a\r\nb"), "a\r\r\nb");
    EXPECT_EQ(normalizeLineEndings("a\r\n\r\nb\r\rc\n\rd\r"), "a\n\nb\n\nc\n\nd\n");
}

// A note saved in each of the three endings and read back, as the check after an
// outside change reads it, gives the editor text again: equal to the baseline, so the
// manager's own save is never mistaken for an outside change.
TEST(LineEndings, SaveAndReadBackRoundTrip) {
    const std::string texts[] = {
        "",
        "\n",
        "one line",
        "title\n\nbody with caf\xC3\xA9\n",
        "\n\nlast\n\n",
        "tags: a, b\n\n# Heading\n\n* item\n* item\n",
    };
    const LineEndings endings[] = {LineEndings::LineFeed, LineEndings::CarriageReturnLineFeed,
                                   LineEndings::CarriageReturn};
    TempFolder folder;
    for (const std::string& text : texts) {
        for (const LineEndings ending : endings) {
            SCOPED_TRACE(testing::Message()
                         << "ending " << static_cast<int>(ending) << ", text '" << text << "'");
            const std::string saved = convertLineEndings(text, ending);
            if (ending == LineEndings::CarriageReturn) {
                EXPECT_EQ(saved.find('\n'), std::string::npos);
            }
            if (ending == LineEndings::CarriageReturnLineFeed) {
                for (size_t i = saved.find('\n'); i != std::string::npos;
                     i = saved.find('\n', i + 1)) {
                    EXPECT_TRUE(i > 0 && saved[i - 1] == '\r');
                }
            }
            const std::string bytes = readBytes(folder.write("note.md", saved));
            EXPECT_EQ(bytes, saved);
            EXPECT_EQ(textFromData(bytes), text);
        }
    }
}

} // namespace
