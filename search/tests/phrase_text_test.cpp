// SPDX-License-Identifier: MIT
// A note's text normalised only as far as a phrase is looked for: every answer is the one
// the whole text, normalised and searched, gives.
#include "search/phrase_text.h"

#include "search/bloom_words.h"

#include <gtest/gtest.h>
#include <utf8proc.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using zephnote::search::PhraseText;

namespace {

PhraseText::Found whole_text_answer(const std::string& text, const std::string& phrase) {
    std::string normalised;
    if (!bloom_words::normalise_word_bytes(text.data(), text.size(), normalised))
        return PhraseText::Found::unreadable;
    return memmem(normalised.data(), normalised.size(), phrase.data(), phrase.size())
               ? PhraseText::Found::yes
               : PhraseText::Found::no;
}

const char* name(PhraseText::Found f) {
    switch (f) {
    case PhraseText::Found::yes: return "yes";
    case PhraseText::Found::no: return "no";
    case PhraseText::Found::unreadable: return "unreadable";
    case PhraseText::Found::more: return "more";
    }
    return "?";
}

// Each text with its (normalised) phrases, looked for in turn on one text, at piece sizes
// that put the pieces' edges everywhere: inside the phrase, inside characters that are
// not ASCII, before a broken byte that comes after the phrase.
TEST(PhraseText, AnswersAsTheWholeTextNormalised) {
    const std::string filler = "Lorem IPSUM dolor sit amet, consectetur adipiscing elit. ";
    struct Case {
        std::string text;
        std::vector<std::string> phrases;
    } cases[] = {
        {"Error Handling in C", {"error handling", "handling in c", "c", "", "error  handling"}},
        {filler + "the FIRST time" + filler,
         {"the first time", "first time ", "the first timer", "lorem"}},
        {filler + filler + "at the very end", {"very end", "the very end.", "end"}},
        // Repeats and near misses: the first and last bytes match where the middle does not.
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", {"aaab", "aab", "ab", "ba", "aaaa"}},
        {"make sense, make sure, makes sure", {"make sure", "makes sure", "make surely", "mse"}},
        // Folds: accents written both ways, sharp s, Kelvin, a ligature, other scripts.
        {filler + "Caf\xC3\xA9 cafe\xCC\x81 STRA\xC3\x9F"
                  "E \xE2\x84\xAA \xEF\xAC\x81le",
         {"cafe cafe", "strasse k", "k file", "caf\xC3\xA9"}},
        {"\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E "
         "\xF0\x9F\x98\x80 "
         "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 " +
             filler,
         {"\xE6\x97\xA5\xE6\x9C\xAC", "\xF0\x9F\x98\x80 \xD0\xBC", "\xCE\xB1\xCE\xB8\xCE\xB7",
          "dolor sit"}},
        // Not UTF-8 after, or before, the phrase: no answer, wherever the phrase is.
        {"the phrase comes first " + filler + "\xC3( broken", {"the phrase", "missing", "broken"}},
        {"\xC0\xAF early " + filler + "the phrase", {"the phrase", "early"}},
        {filler + "cut at the end \xE2\x82", {"lorem", "end"}},
        // The phrase with one byte changed, at each of its places: only the bytes compared
        // last tell these apart.
        {[] {
             std::string misses;
             const std::string phrase = "you can use";
             for (size_t i = 0; i < phrase.size(); i++)
                 misses += phrase.substr(0, i) + "x" + phrase.substr(i + 1) + " ";
             return misses + misses;
         }(),
         {"you can use", "ou can us", "x"}},
    };
    for (const Case& c : cases) {
        for (size_t step : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{16}, size_t{31},
                            size_t{64}, PhraseText::kStep}) {
            PhraseText text(step);
            // A longer text first: nothing of it may show through.
            const std::string before = filler + filler + filler + "left from before";
            text.reset(before);
            (void)text.find("zzz");
            text.reset(c.text);
            std::vector<std::string> phrases = c.phrases;
            phrases.push_back("left from before");
            for (const std::string& phrase : phrases) {
                const PhraseText::Found want = whole_text_answer(c.text, phrase);
                const PhraseText::Found got = text.find(phrase);
                EXPECT_EQ(got, want)
                    << "text \"" << c.text << "\" phrase \"" << phrase << "\" step " << step << ": "
                    << name(got) << " instead of " << name(want);
            }
        }
    }
}

// A text given a chunk at a time (each ending where a character begins) answers as it
// does whole once enough is there, and asks for more before: a phrase found in what is
// there waits for the rest to be checked, unless the whole is known to normalise.
TEST(PhraseText, ChunksAnswerAsTheWholeOnceTheyTell) {
    const std::string filler = "Lorem IPSUM dolor sit amet, consectetur adipiscing elit. ";
    const std::string texts[] = {
        filler + "Error Handling" + filler + "Caf\xC3\xA9 NOIR" + filler,
        "\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1 \xE6\x97\xA5\xE6\x9C\xAC " + filler + "cafe\xCC\x81 end",
        "the phrase comes first " + filler + "\xC3( broken",
    };
    const std::string phrases[] = {"error handling", "cafe noir", "dolor sit", "\xE6\x97\xA5\xE6\x9C\xAC",
                                   "cafe end", "the phrase", "missing", ""};
    const auto starts_character = [](const std::string& t, size_t i) {
        return i == t.size() || (static_cast<unsigned char>(t[i]) & 0xC0) != 0x80;
    };
    for (const std::string& whole : texts) {
        std::string normalised;
        const bool normalises = bloom_words::normalise_word_bytes(whole.data(), whole.size(), normalised);
        for (size_t chunk : {size_t{1}, size_t{5}, size_t{40}, size_t{200}}) {
            for (bool known : {false, true}) {
                if (known && !normalises) continue;
                PhraseText text(7);
                size_t given = std::min(chunk, whole.size());
                while (!starts_character(whole, given)) given++;
                text.reset(std::string_view(whole).substr(0, given), given == whole.size(), known);
                for (const std::string& phrase : phrases) {
                    const PhraseText::Found want = whole_text_answer(whole, phrase);
                    PhraseText::Found got = text.find(phrase);
                    while (got == PhraseText::Found::more) {
                        ASSERT_LT(given, whole.size());
                        // Before the end, only a phrase already there may be answered.
                        given = std::min(given + chunk, whole.size());
                        while (!starts_character(whole, given)) given++;
                        text.extend(std::string_view(whole).substr(0, given), given == whole.size());
                        got = text.find(phrase);
                    }
                    EXPECT_EQ(got, want) << whole << " / " << phrase << " chunk " << chunk << " known " << known
                                         << ": " << name(got) << " instead of " << name(want);
                    if (!known && want == PhraseText::Found::yes) {
                        EXPECT_EQ(given, whole.size()) << "the rest was not checked: " << phrase;
                    }
                }
            }
        }
    }
}

// An ASCII phrase is looked for in the bytes as read: each way a character that is not
// ASCII maps to ASCII bytes, or to none, must still find it, and characters that only
// look alike must not. Each text is given whole, in steps of every size, and behind ASCII
// filler long enough that the phrase lies past the first sixteen-byte blocks.
TEST(PhraseText, AsciiPhraseThroughEveryFold) {
    struct Case {
        const char* text;
        const char* phrase;
        bool found;
    } cases[] = {
        {"ERROR Handling", "error handling", true},
        {"Caf\xC3\xA9 au lait", "cafe au", true},               // precomposed accent
        {"cafe\xCC\x81 au lait", "cafe au", true},              // combining accent
        {"e\xCC\x81\xCC\xA3rror handling", "error", true},      // marks inside a word
        {"Stra\xC3\x9F\x65", "strasse", true},                  // sharp s
        {"STRA\xE1\xBA\x9E\x45", "strasse", true},              // capital sharp s
        {"5 \xE2\x84\xAA\x65lvin", "5 kelvin", true},           // Kelvin sign
        {"cla\xC5\xBF\xC5\xBF\x65s", "classes", true},          // long s
        {"\xEF\xAC\x81le system", "file system", true},         // ligature
        {"the o\xEF\xAC\x83\x63\x65 hours", "ice hours", true}, // starts inside one
        {"\xC4\xB0stanbul", "istanbul", true},                  // dotted capital I
        {"wait\xCD\xBE then", "wait; then", true},              // Greek question mark
        {"a\xE1\xBF\xAF\x62", "a`b", true},                     // Greek varia
        {"na\xC3\xAFve", "naive", true},
        {"error\xC2\xA0handling", "error handling", false}, // no-break space
        {"error\thandling", "error handling", false},
        {"error-handling", "error handling", false},
        {"\xEF\xBD\x85rror", "error", false}, // full-width letter
        {"\xCE\xA9mega", "omega", false},     // Greek capital omega
        {"\xD0\xB5rror", "error", false},     // Cyrillic small ie
        {"\xC3\xA9 \xC3\xA9 error \xC3\xA9 handling", "error e handling", true},
    };
    const std::string filler(40, 'x');
    for (const Case& c : cases) {
        for (const std::string& text :
             {std::string(c.text), filler + " " + c.text + " " + filler}) {
            ASSERT_EQ(whole_text_answer(text, c.phrase) == PhraseText::Found::yes, c.found)
                << c.text;
            for (size_t step : {size_t{1}, size_t{2}, size_t{5}, PhraseText::kStep}) {
                PhraseText scan(step);
                scan.reset(text);
                EXPECT_EQ(scan.find(c.phrase),
                          c.found ? PhraseText::Found::yes : PhraseText::Found::no)
                    << "text \"" << text << "\" phrase \"" << c.phrase << "\" step " << step;
            }
        }
    }
}

// Every character that is not ASCII between two letters, in one scan kept from text to
// text so that characters met before, some with the same first byte, are told apart: a
// phrase of what the three map to (the letters alone where the character maps to other
// bytes) is answered as the whole text normalised answers it.
TEST(PhraseText, EveryCharacterBetweenTwoLetters) {
    PhraseText scan;
    std::string text, normalised, phrase;
    for (int round = 0; round < 2; round++) {
        for (utf8proc_int32_t cp = 0x80; cp <= 0x10FFFF;
             cp += cp < 0x20000 || (cp >= 0xE0000 && cp < 0xE1000) ? 1 : 61) {
            if (cp >= 0xD800 && cp <= 0xDFFF) continue;
            utf8proc_uint8_t bytes[4];
            const auto length = static_cast<size_t>(utf8proc_encode_char(cp, bytes));
            text = "Q";
            text.append(reinterpret_cast<const char*>(bytes), length);
            text += "Z";
            ASSERT_TRUE(bloom_words::normalise_word_bytes(text.data(), text.size(), normalised));
            phrase = std::all_of(normalised.begin(), normalised.end(), [](char c) { return c > 0; })
                         ? normalised
                         : "qz";
            scan.reset(text);
            const PhraseText::Found want = whole_text_answer(text, phrase);
            ASSERT_EQ(scan.find(phrase), want)
                << "U+" << std::hex << cp << " phrase " << phrase << " round " << round;
        }
    }
}

// Texts made at random of ASCII words in any case and of characters that are not ASCII
// (folding to ASCII letters, to marks, to nothing, staying as they are, and bytes that are
// not UTF-8), with phrases cut from their normalised form and changed a little: each is
// answered as the whole text normalised answers it, given whole and a chunk at a time.
TEST(PhraseText, RandomTextsAnswerAsTheWholeNormalised) {
    const std::vector<std::string> pieces = {// ASCII first (kAsciiPieces of them), then the rest.
                                             "error",
                                             "Handling",
                                             "THE",
                                             "first",
                                             "time",
                                             " ",
                                             " ",
                                             " ",
                                             "-",
                                             ".",
                                             ";",
                                             "`",
                                             "\n",
                                             "ab",
                                             "a",
                                             "\xC3\xA9",
                                             "e\xCC\x81",
                                             "\xCC\x81",
                                             "\xC3\x9F",
                                             "\xE2\x84\xAA",
                                             "\xC5\xBF",
                                             "\xEF\xAC\x83",
                                             "\xC4\xB0",
                                             "\xCD\xBE",
                                             "\xE1\xBF\xAF",
                                             "\xC2\xA0",
                                             "\xCE\xA9",
                                             "\xD0\x9C\xD0\xBE",
                                             "\xE6\x97\xA5",
                                             "\xF0\x9F\x98\x80",
                                             "\xEF\xBD\x85"};
    constexpr size_t kAsciiPieces = 15;
    const std::vector<std::string> broken = {"\xC3(", "\xFF", "\xE2\x82"};
    std::mt19937 random(20261217);
    const auto below = [&](size_t n) { return static_cast<size_t>(random() % n); };
    const auto starts_character = [](const std::string& t, size_t i) {
        return i >= t.size() || (static_cast<unsigned char>(t[i]) & 0xC0) != 0x80;
    };
    for (int round = 0; round < 300; round++) {
        std::string text;
        const size_t count = 1 + below(120);
        // Some texts lean to ASCII and some to other scripts, so that both long ASCII runs
        // and stretches longer than a step come up.
        const size_t wide_in_ten = std::vector<size_t>{0, 1, 4, 8}[below(4)];
        for (size_t i = 0; i < count; i++)
            text += below(10) < wide_in_ten
                        ? pieces[kAsciiPieces + below(pieces.size() - kAsciiPieces)]
                        : pieces[below(kAsciiPieces)];
        if (below(10) == 0) text.insert(below(text.size() + 1), broken[below(broken.size())]);
        if (below(10) == 0) text += broken[below(broken.size())];
        std::string normalised;
        const bool normalises =
            bloom_words::normalise_word_bytes(text.data(), text.size(), normalised);
        std::vector<std::string> phrases;
        for (int p = 0; p < 6 && !normalised.empty(); p++) {
            const size_t from = below(normalised.size());
            std::string phrase = normalised.substr(from, 1 + below(24));
            if (p % 3 == 2) phrase[below(phrase.size())] ^= 1; // most likely not there
            phrases.push_back(phrase);
        }
        phrases.push_back("first time");
        for (const std::string& phrase : phrases) {
            const PhraseText::Found want = whole_text_answer(text, phrase);
            for (size_t step : {size_t{1}, size_t{7}, size_t{64}}) {
                PhraseText whole(step);
                whole.reset(text);
                EXPECT_EQ(whole.find(phrase), want)
                    << "text \"" << text << "\" phrase \"" << phrase << "\" step " << step;
            }
            for (bool known : {false, true}) {
                if (known && !normalises) continue;
                const size_t chunk = 1 + below(48);
                PhraseText chunks(1 + below(16));
                size_t given = std::min(chunk, text.size());
                while (!starts_character(text, given))
                    given++;
                chunks.reset(std::string_view(text).substr(0, given), given == text.size(), known);
                PhraseText::Found got = chunks.find(phrase);
                while (got == PhraseText::Found::more && given < text.size()) {
                    given = std::min(given + chunk, text.size());
                    while (!starts_character(text, given))
                        given++;
                    chunks.extend(std::string_view(text).substr(0, given), given == text.size());
                    got = chunks.find(phrase);
                }
                EXPECT_EQ(got, want)
                    << "text \"" << text << "\" phrase \"" << phrase << "\" chunk " << chunk
                    << " known " << known << ": " << name(got) << " instead of " << name(want);
            }
        }
    }
}

} // namespace
