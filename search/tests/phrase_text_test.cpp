// SPDX-License-Identifier: MIT
// A note's text normalised only as far as a phrase is looked for: every answer is the one
// the whole text, normalised and searched, gives.
#include "search/phrase_text.h"

#include "search/bloom_words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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

} // namespace
