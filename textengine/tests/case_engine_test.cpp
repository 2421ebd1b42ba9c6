// SPDX-License-Identifier: MIT
#include "textengine/case_engine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Checks title and sentence casing on plain strings, with one table of rows driving both, then a
// word classifier and a scanner. The casing functions return a string the caller must free, or
// null. The helper copies that string before its holder frees it, and turns null into "(null)" so
// that it cannot pass for an empty result.
std::string owned(char* s) {
    std::unique_ptr<char, decltype(&free)> holder(s, &free);
    return s ? std::string(s) : std::string("(null)");
}

std::string title(const std::string& s) {
    return owned(title_case_string_len(s.data(), s.size()));
}
std::string sentence(const std::string& s) {
    return owned(sentence_case_string_len(s.data(), s.size()));
}

struct CaseRow {
    const char* input;
    const char* title;
    const char* sentence;
};

// Input all in capitals is lowered first, so "THE LORD" becomes "The Lord". In mixed input the
// rest of a word keeps its case: "AND", a small word, becomes "aND". A colon, full stop or
// exclamation mark makes the next word start afresh, even the stop in "vs.", but three dots do
// not, so "again" stays lower in the sentence column.
const CaseRow kRows[] = {
    {"the lord of the rings", "The Lord of the Rings", "The lord of the rings"},
    {"THE LORD OF THE RINGS", "The Lord of the Rings", "The lord of the rings"},
    {"gone with the wind: a novel", "Gone With the Wind: A Novel", "Gone with the wind: A novel"},
    {"what is it for", "What Is It For", "What is it for"},
    {"hello. the end! and so on", "Hello. The End! And So On", "Hello. The end! And so on"},
    {"it's the iPhone and the NASA plan", "It's the iPhone and the NASA Plan",
     "It's the iPhone and the NASA plan"},
    {"war AND peace", "War aND Peace", "War aND peace"},
    {"q&a with the crew", "Q&A With the Crew", "Q&A with the crew"},
    {"r&d budget", "R&D Budget", "R&d budget"},
    {"notes (the first) and the last", "Notes (The First) and the Last",
     "Notes (the first) and the last"},
    {"x-ray vs. the world", "X-Ray vs. The World", "X-ray vs. The world"},
    {"on the road... again", "On the road... Again", "On the road... again"},
    {"the \xC3\xA9lan of paris", "The \xC3\x89lan of Paris", "The \xC3\x89lan of paris"},
    {"na\xC3\xAFve caf\xC3\xA9", "Na\xC3\xAFve Caf\xC3\xA9", "Na\xC3\xAFve Caf\xC3\xA9"},
    // All capitals are lowered character by character, so the accented capital goes too.
    {"CAF\xC3\x89", "Caf\xC3\xA9", "Caf\xC3\xA9"},
    {"\xC3\x9C" "BER alles", "\xC3\x9C" "BER Alles", "\xC3\x9C" "BER alles"},
    {"5 ways to win", "5 Ways to Win", "5 Ways to win"},
    {"call it one.two or not", "Call It one.two or Not", "Call it one.two or not"},
    {"a /usr/bin path", "A /usr/bin Path", "A /usr/bin path"},
    {"  padded title  ", "Padded Title", "Padded title"},
    {"I'm with NASA's DOGS' I'M", "I'm With NASA's DOGS' I'M", "I'm with NASA's DOGS' I'M"},
    {"visit http://example.com/a-b today", "Visit http://example.com/a-b Today",
     "Visit http://example.com/a-b today"},
    {"the 1990s and 42 ways", "The 1990s and 42 Ways", "The 1990s and 42 ways"},
    // A word of non-ASCII letters only is passed over: the flag stays set after it.
    {"\xCE\xB1\xCE\xB2\xCE\xB3 words", "\xCE\xB1\xCE\xB2\xCE\xB3 Words",
     "\xCE\xB1\xCE\xB2\xCE\xB3 Words"},
    {"", "", ""},
};

TEST(CaseEngine, TitleAndSentenceTable) {
    for (const auto& row : kRows) {
        EXPECT_EQ(title(row.input), row.title) << row.input;
        EXPECT_EQ(sentence(row.input), row.sentence) << row.input;
    }
}

TEST(CaseEngine, FirstLineOnlyAndNul) {
    EXPECT_EQ(owned(title_case_string("the end\nof it")), "The End\nof it");
    EXPECT_EQ(owned(sentence_case_string("THE END\r\nOF IT")), "The end\r\nOF IT");
    // A length past an embedded NUL stops at the NUL.
    EXPECT_EQ(owned(title_case_string_len("the end\0more", 12)), "The End");
    // Null in gives null out, even with a length of 3; an empty string gives an empty one, as the
    // last table row shows.
    EXPECT_EQ(title_case_string_len(nullptr, 3), nullptr);
}

TEST(CaseEngine, WordTypeByFolding) {
    // The length is in bytes, and the accented letter takes two of the 5. That letter decides
    // here: a small é gives 4 with or without the capital C, and É gives 3 even after small
    // letters.
    EXPECT_EQ(utf8_word_type("caf\xC3\xA9", 5), 4);
    EXPECT_EQ(utf8_word_type("Caf\xC3\xA9", 5), 4);
    EXPECT_EQ(utf8_word_type("CAF\xC3\x89", 5), 3);
    EXPECT_EQ(utf8_word_type("caf\xC3\x89", 5), 3);
}

TEST(CaseEngine, ScannerStopsAtTheGivenEnd) {
    // The end falls inside "the": the scanner sees the word "th" and nothing after it.
    const char text[] = "small the";
    // The scanner keeps its place in s, so the same s goes through all three calls. The first word
    // covers offsets 0 to 5; the next call passes over the space, so start is 6, and cur stops at
    // the end given, 7, although the letters go on.
    case_scanner s{text, text, text, text};
    EXPECT_EQ(scan_case_token(&s, text + 7), CASE_WORD);
    EXPECT_EQ(s.cur - text, 5);
    EXPECT_EQ(scan_case_token(&s, text + 7), CASE_WORD);
    EXPECT_EQ(s.start - text, 6);
    EXPECT_EQ(s.cur - text, 7);
    EXPECT_EQ(scan_case_token(&s, text + 7), CASE_END);
}

} // namespace
