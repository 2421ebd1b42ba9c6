// SPDX-License-Identifier: MIT
#include "editor/tests/temp_folder.h"
#include "editor/text_decoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace std::string_literals;
using KLBTextEngine::DecodeRoute;

namespace {

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::optional<std::string> text; // nothing: not text
    std::string encoding;            // "" when any
    std::optional<DecodeRoute> route;
    bool guessed = false; // shown read-only until the user confirms it
};
constexpr bool kGuess = true;

// Each case is written to a file and read back as the file manager will read a note.
TEST(TextDecoding, TableOverFiles) {
    const DecodeCase cases[] = {
        {"empty file", "", "", "UTF-8", DecodeRoute::Detector},
        {"plain UTF-8", "caf\xC3\xA9 #tag\n", "caf\xC3\xA9 #tag\n", "UTF-8", DecodeRoute::Detector},
        {"CRLF, CR and LF mixed", "one\r\ntwo\rthree\nfour\r", "one\ntwo\nthree\nfour\n", "UTF-8",
         DecodeRoute::Detector},
        {"CR CR LF is two breaks", "a\r\r\nb", "a\n\nb", "UTF-8", DecodeRoute::Detector},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBFhi\r\n", "hi\n", "UTF-8", DecodeRoute::Detector},
        {"UTF-16 without mark, first byte zero", "\0H\0i\0\r\0\n\0\xE9"s, "Hi\n\xC3\xA9",
         "UTF-16BE", DecodeRoute::Detector, kGuess},
        {"UTF-16LE mark", "\xFF\xFEH\0i\0\r\0\n\0"s, "Hi\n", "UTF-16LE", DecodeRoute::Detector},
        {"UTF-16BE mark", "\xFE\xFF\0H\0i\xD8\x3D\xDE\x00"s, "Hi\xF0\x9F\x98\x80", "UTF-16BE",
         DecodeRoute::Detector},
        {"UTF-32LE mark", "\xFF\xFE\0\0H\0\0\0\r\0\0\0"s, "H\n", "UTF-32LE", DecodeRoute::Detector},
        {"UTF-32BE mark", "\0\0\xFE\xFF\0\0\0H\0\0\0\n"s, "H\n", "UTF-32BE", DecodeRoute::Detector},
        {"UTF-32BE without mark", "\0\0\0H\0\0\0i"s, "Hi", "UTF-32BE", std::nullopt, kGuess},
        {"UTF-16LE without mark", "H\0e\0l\0l\0o\0 \0w\0o\0r\0l\0d\0\r\0\n\0"s, "Hello world\n",
         "UTF-16LE", DecodeRoute::Detector, kGuess},
        {"ISO 8859-1 prose",
         "Le caf\xE9 est tr\xE8s bon, et la cr\xE8me br\xFBl\xE9"
         "e aussi. \xC0 bient\xF4t!\n",
         "Le caf\xC3\xA9 est tr\xC3\xA8s bon, et la cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
         "e aussi. "
         "\xC3\x80 bient\xC3\xB4t!\n",
         "ISO-8859-1", DecodeRoute::Detector, kGuess},
        {"Windows-1252 quotes", "He said \x93hello\x94 \x96 it\x92s fine.\n",
         "He said \xE2\x80\x9Chello\xE2\x80\x9D \xE2\x80\x93 it\xE2\x80\x99s fine.\n",
         "windows-1252", DecodeRoute::Detector, kGuess},
        {"one Latin-1 byte: detector unsure", "\xE9", "\xC3\xA9", "windows-1252",
         DecodeRoute::Fallback, kGuess},
        {"short Latin-1: the detectors disagree", "r\xE9sum\xE9", "r\xC3\xA9sum\xC3\xA9",
         "windows-1252", DecodeRoute::Fallback, kGuess},
        {"Polish in ISO 8859-2: the detectors agree",
         "Za\xBF\xF3\xB3\xE6 g\xEA\xB6l\xB1 ja\xBC\xF1. P\xF3jd\xBF\xBF"
         "e, ki\xF1 t\xEA "
         "chmurno\xB6\xE6 w g\xB3\xB1"
         "b flaszy!\n",
         "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85 ja\xC5\xBA\xC5\x84. "
         "P\xC3\xB3jd\xC5\xBC\xC5\xBC"
         "e, ki\xC5\x84 t\xC4\x99 chmurno\xC5\x9B\xC4\x87 w "
         "g\xC5\x82\xC4\x85"
         "b flaszy!\n",
         "ISO-8859-2", DecodeRoute::Detector, kGuess},
        // A UTF-8 note with a few stray bytes stays UTF-8: read whole as Windows-1252,
        // each of its other accented letters would become two symbols, saved so.
        {"UTF-8 with a line appended in Windows-1252",
         "Caf\xC3\xA9 \xE2\x80\x94 na\xC3\xAFve, K\xC3\xB6ln, Z\xC3\xBCrich\nr\xE9sum\xE9\n",
         "Caf\xC3\xA9 \xE2\x80\x94 na\xC3\xAFve, K\xC3\xB6ln, Z\xC3\xBCrich\nr\xC3\xA9sum\xC3\xA9\n",
         "UTF-8 with Windows-1252 bytes", DecodeRoute::Detector, kGuess},
        {"UTF-8 with its last character cut short", "\xEF\xBB\xBF\xC5\x81\xC3\xB3\x64\xC5\xBA, Krak\xC3\xB3w \xE2\x80",
         "\xC5\x81\xC3\xB3\x64\xC5\xBA, Krak\xC3\xB3w \xC3\xA2\xE2\x82\xAC", "UTF-8 with Windows-1252 bytes",
         DecodeRoute::Detector, kGuess},
        {"Latin-1 with one pair that looks like UTF-8 stays Latin-1", "Caf\xE9 \xE0 10\xC2\xB0, cr\xE8me",
         "Caf\xC3\xA9 \xC3\xA0 10\xC3\x82\xC2\xB0, cr\xC3\xA8me", "", std::nullopt, kGuess},
        {"UTF-16 with a lone surrogate is not read as UTF-16", "\xFE\xFF\xD8\x00\0a\0b\0c"s,
         std::nullopt, "", std::nullopt},
        {"binary: a PNG header", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x06"s,
         std::nullopt, "", std::nullopt},
        // Valid UTF-8 is read as UTF-8 whatever it holds; a NUL, which the editor
        // cannot keep, is shown as its stand-in, and the note read-only.
        {"text with a NUL byte inside", "abc\0def"s, "abc\xE2\x90\x80" "def", "UTF-8 with NUL characters",
         DecodeRoute::Detector, kGuess},
        {"UTF-8 with a NUL and an even length is no UTF-16", "a\0b\n"s, "a\xE2\x90\x80" "b\n",
         "UTF-8 with NUL characters", DecodeRoute::Detector, kGuess},
        {"UTF-8 with one stray Windows-1252 byte", "Notes: caf\xC3\xA9 is nice, it\x92s true\n",
         "Notes: caf\xC3\xA9 is nice, it\xE2\x80\x99s true\n", "UTF-8 with Windows-1252 bytes",
         DecodeRoute::Detector, kGuess},
        // "日本語のテキストです。" in Shift-JIS: whatever it is read as, it is a guess.
        {"Shift-JIS-looking bytes", "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67"
         "\x82\xC5\x82\xB7\x81\x42\n", std::nullopt, "", std::nullopt, kGuess},
        {"UTF-16BE mark, no guess", "\xFE\xFF\0a\0\n"s, "a\n", "UTF-16BE", DecodeRoute::Detector},
        {"plain ASCII, no guess", "# Plan\n- [ ] call Bob\n", "# Plan\n- [ ] call Bob\n", "UTF-8",
         DecodeRoute::Detector},
    };
    TempFolder folder;
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = readBytes(folder.write("note.txt", c.bytes));
        const auto decoded = KLBTextEngine::decodeText(bytes);
        if (!c.text && c.guessed) {
            // Any reading will do, as long as it is marked as a guess.
            ASSERT_TRUE(decoded);
            EXPECT_TRUE(decoded->guessed);
            continue;
        }
        if (!c.text) {
            EXPECT_FALSE(decoded) << "read as " << decoded->encoding << ": " << decoded->text;
            EXPECT_FALSE(KLBTextEngine::textFromData(bytes));
            continue;
        }
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->text, *c.text);
        if (!c.encoding.empty()) {
            EXPECT_EQ(decoded->encoding, c.encoding);
        }
        if (c.route) {
            EXPECT_EQ(decoded->route, *c.route);
        }
        EXPECT_EQ(decoded->guessed, c.guessed);
        EXPECT_EQ(decoded->text.find('\r'), std::string::npos);
        EXPECT_EQ(KLBTextEngine::textFromData(bytes), decoded->text);
    }
}

TEST(TextDecoding, SuggestionFollowsTheFirstByte) {
    EXPECT_EQ(KLBTextEngine::suggestedEncoding(""), "UTF-8");
    EXPECT_EQ(KLBTextEngine::suggestedEncoding("\0a"s), "UTF-16");
    EXPECT_EQ(KLBTextEngine::suggestedEncoding("a\0"s), "UTF-8");
}

// A note in a legacy encoding other than the Western ones: the statistical detector is
// not quite sure of it (48 of 100), the second detector names the same character set,
// so it is read as Cyrillic rather than as Latin-1.
TEST(TextDecoding, DetectorsAgreeOnCyrillic) {
    // "Это был тёплый летний день. Мы пошли в лес, чтобы собирать грибы и ягоды, а потом
    // долго сидели у реки и разговаривали о жизни." in Windows-1251.
    const std::string bytes = "\xdd\xf2\xee \xe1\xfb\xeb \xf2\xb8\xef\xeb\xfb\xe9 "
                              "\xeb\xe5\xf2\xed\xe8\xe9 \xe4\xe5\xed\xfc. "
                              "\xcc\xfb \xef\xee\xf8\xeb\xe8 \xe2 \xeb\xe5\xf1, "
                              "\xf7\xf2\xee\xe1\xfb \xf1\xee\xe1\xe8\xf0\xe0"
                              "\xf2\xfc \xe3\xf0\xe8\xe1\xfb \xe8 \xff\xe3\xee\xe4\xfb, \xe0 "
                              "\xef\xee\xf2\xee\xec \xe4\xee\xeb"
                              "\xe3\xee \xf1\xe8\xe4\xe5\xeb\xe8 \xf3 \xf0\xe5\xea\xe8 \xe8 "
                              "\xf0\xe0\xe7\xe3\xee\xe2\xe0\xf0"
                              "\xe8\xe2\xe0\xeb\xe8 \xee \xe6\xe8\xe7\xed\xe8.\n";
    const auto decoded = KLBTextEngine::decodeText(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->encoding, "windows-1251");
    EXPECT_EQ(decoded->route, DecodeRoute::Detector);
    EXPECT_TRUE(decoded->text.starts_with("\xD0\xAD\xD1\x82\xD0\xBE \xD0\xB1\xD1\x8B\xD0\xBB"));
}

} // namespace
