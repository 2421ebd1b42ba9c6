// SPDX-License-Identifier: MIT
#include "search/bloom_words.h"

#include <gtest/gtest.h>
#include <utf8proc.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Checks how text becomes words in a Bloom filter: cleaning a single word, splitting and indexing
// whole texts, growing the filter, and normalising UTF-8. Table-driven cases pass a text and a
// bloom_config to bloom_index_string and then ask the filter for words that must or must not be
// there. The growth and word-by-word tests build a second filter by hand with index_word and
// compare the two. The normalising tests take utf8proc's mapping of the whole text as the
// reference for the piecewise routines. Configs are passed by value, so a test can change its copy
// freely.
bloom_config search_config() {
    return {9728, 17, 100, static_cast<double>(0.0002f), false, false, true, true, nullptr};
}
// The error bound is 0 here, and the growth test shows that such a filter keeps its 2048 bits
// however many words go in.
bloom_config similarity_config() {
    return {2048, 5, 100, 0, false, false, false, true, nullptr};
}

// Turns a null result into "<null>", so that a word that fails to clean can be told from the empty
// string a stop word leaves.
std::string cleaned(const std::string& s, bloom_config config = search_config()) {
    CStringPtr w(clean_word(s.data(), s.size(), nullptr, config));
    return w ? std::string(w.get()) : std::string("<null>");
}

TEST(CleanWord, FoldsCaseAccentsAndForms) {
    // The last input is split into two literals because a hex escape takes in every hex digit
    // after it: "\xFFabc" would be read as one oversized escape.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Hello", "hello"},
        {"Café", "cafe"},
        {"CAFÉ", "cafe"},
        {"Cafe\xCC\x81", "cafe"}, // decomposed accent
        {"Straße", "strasse"},    // full case folding
        {"ÅNGSTRÖM", "angstrom"},
        {"中文", "中文"},
        {"ab\0cd", "ab"},   // stops at a NUL
        {"\xC3", "<null>"}, // a character cut in two
        {"\xFF"
         "abc",
         "<null>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cleaned(c.in), c.out) << c.in;
}

TEST(CleanWord, StopWordsAndStems) {
    bloom_config stop = search_config();
    stop.stop = true;
    EXPECT_EQ(cleaned("The", stop), "");
    EXPECT_EQ(cleaned("Theme", stop), "theme");
    // The scan returns the length of the stop word that begins the text, so "theme" gives 4 for
    // "them". A nonzero result is not enough to drop a word; it has to cover the whole of it,
    // which is why "Theme" survives above.
    EXPECT_EQ(scan_english_stopword("theme"), 4u);
    EXPECT_EQ(scan_english_stopword("ourselves!"), 9u);
    EXPECT_EQ(scan_english_stopword("zebra"), 0u);

    std::unique_ptr<porter_stemmer, decltype(&free_stemmer)> z(create_stemmer(), free_stemmer);
    const std::string word = "Connecting";
    CStringPtr w(clean_word(word.data(), word.size(), z.get(), search_config()));
    // The word is folded to lower case as well as stemmed: "Connecting" becomes "connect".
    EXPECT_STREQ(w.get(), "connect");
}

TEST(Cjk, FirstCharacterOnly) {
    // The result is the byte length of the first character if it is CJK, otherwise 0: three bytes
    // for these Han and Hangul characters, four for U+20000. What follows the first character has
    // no influence.
    EXPECT_EQ(is_cjk("中文"), 3u);
    EXPECT_EQ(is_cjk("한"), 3u);
    EXPECT_EQ(is_cjk("\xF0\xA0\x80\x80"), 4u); // U+20000
    EXPECT_EQ(is_cjk("a中"), 0u);
    EXPECT_EQ(is_cjk("é"), 0u);
    EXPECT_EQ(is_cjk(""), 0u);
    // A tag is stored as the word plus a suffix, so tags and plain words share one filter without
    // "#work" matching "work".
    CStringPtr t(tag_word("work", -1));
    EXPECT_STREQ(t.get(), "workzztagz");
}

// One text with words the filter must and must not report. A Bloom filter can answer yes for a
// word never added, so an absent entry holds for these sizes and seeds; a new one that fails may
// be a chance collision, not an indexing error.
struct WordsCase {
    const char* what;
    std::string text;
    bloom_config config;
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

// The search configuration with prefixes of words (partial) and tag words switched on or off.
bloom_config with(bool partial, bool tags) {
    bloom_config c = search_config();
    c.partial = partial;
    c.tags = tags;
    return c;
}

TEST(IndexString, WordsTagsAndParts) {
    const std::string hundred_x(100, 'x');
    // 99 letters and a two-byte "é" make 101 bytes, so the cut at 100 leaves half a character.
    // Cleaning then fails and the whole word is lost, its prefixes included, which is why even "a"
    // must be absent.
    const std::string ninety_nine_a(99, 'a');
    // A "#" starts a tag at the beginning of a word but not after a letter, and a lone one is
    // stored as the bare suffix. Parts after a connector are indexed on their own, but the first
    // part is not: "a_b_c" gives "b" and "c" without "a", while "well" is found in "well-known"
    // through the prefixes. A text starting with CJK is stored character by character, yet "abc中文"
    // stays one word. A combining mark ends a word, so the decomposed "naïve" splits into "nai"
    // and "ve".
    const WordsCase cases[] = {
        {"C# and F#",
         "C# and F#",
         with(true, true),
         {"c", "f", "and", "zztagz"},
         {"czztagz", "c#"}},
        {"heading", "# Title", with(true, true), {"zztagz", "title", "t", "titl"}, {"titlezztagz"}},
        {"tag with partial",
         "#Project",
         with(true, true),
         {"projectzztagz", "project", "p", "pr", "projec"},
         {"#project"}},
        {"tag without partial", "#Project", with(false, true), {"projectzztagz"}, {"project", "p"}},
        {"tags off", "#Project", with(true, false), {"project", "proj"}, {"projectzztagz"}},
        {"trailing run of #", "note ###", with(false, true), {"note", "zztagz"}, {}},
        {"tag parts", "#x-y-z", with(false, true), {"x-y-zzztagz", "y"}, {"z", "x-y-z", "x"}},
        {"CJK first", "中文abc", with(true, true), {"中", "文", "abc", "ab"}, {"中文", "中文abc"}},
        {"CJK after", "abc中文", with(false, true), {"abc中文"}, {"中", "abc"}},
        {"CJK tag", "#中文", with(false, true), {"中zztagz"}, {"中文zztagz"}},
        {"accents meet", "Café CAFÉ", with(false, true), {"cafe"}, {"café"}},
        {"decomposed", "nai\xCC\x88ve", with(false, true), {"nai", "ve"}, {"naive"}},
        {"hyphenated", "well-known", with(true, true), {"well-known", "known", "well"}, {}},
        {"connectors", "a_b_c", with(false, true), {"a_b_c", "b", "c"}, {"a"}},
        {"numbers", "12.5 x2", with(false, true), {"12", "5", "x2"}, {"12.5"}},
        {"max_len cut", hundred_x + "yz", with(false, true), {hundred_x}, {hundred_x + "y"}},
        {"cut inside a character", ninety_nine_a + "é", with(true, true), {}, {"a", ninety_nine_a}},
        {"invalid bytes split words",
         "ab\xFF"
         "cd",
         with(false, true),
         {"ab", "cd"},
         {"abcd"}},
    };
    for (const WordsCase& c : cases) {
        // The explicit size lets texts with invalid bytes go in whole; such a byte separates words
        // and does not end the indexing.
        BloomPtr f(bloom_index_string(c.text.c_str(), static_cast<long>(c.text.size()), c.config));
        ASSERT_TRUE(f) << c.what;
        for (const std::string& w : c.present)
            EXPECT_TRUE(bloom_check(f.get(), w.c_str(), -1)) << c.what << ": " << w;
        for (const std::string& w : c.absent)
            EXPECT_FALSE(bloom_check(f.get(), w.c_str(), -1)) << c.what << ": " << w;
    }
}

TEST(IndexString, StopWordsDropped) {
    bloom_config stop = with(false, true);
    stop.stop = true;
    BloomPtr the(bloom_index_string("The", -1, stop));
    // The dropped word leaves no trace at all, neither itself nor any part of it.
    EXPECT_EQ(the->bits_set, 0u);
    BloomPtr theme(bloom_index_string("Theme", -1, stop));
    EXPECT_TRUE(bloom_check(theme.get(), "theme", -1));
}

TEST(IndexString, EmptyTextAndEndAtNul) {
    // An empty text still yields a full-sized filter with counting on, not a null pointer.
    BloomPtr f(bloom_index_string("", -1, search_config()));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->m, 9728u);
    EXPECT_EQ(f->bits_set, 0u);
    EXPECT_TRUE(f->count_bits);
    // The seeds are not part of the config. Filters built by hand in these tests must be given the
    // same 42 and 1000, or their positions would not match those of the indexer.
    EXPECT_EQ(f->seed1, 42);
    EXPECT_EQ(f->seed2, 1000);
    const char text[] = "alpha\0beta";
    // The length of 10 covers "beta" too, but indexing ends at the NUL.
    BloomPtr g(bloom_index_string(text, sizeof text - 1, with(false, true)));
    EXPECT_TRUE(bloom_check(g.get(), "alpha", -1));
    EXPECT_FALSE(bloom_check(g.get(), "beta", -1));
}

// Makes n different words by steps of 7, such as "w100000 w100007 w100014 ", each followed by a
// space.
std::string distinct_words(int n) {
    std::string text;
    for (int i = 0; i < n; i++)
        text += "w" + std::to_string(i * 7 + 100000) + " ";
    return text;
}

TEST(IndexString, GrowsWhenTheEstimatePassesTheBound) {
    const bloom_config config = search_config();
    int grew_at = -1;
    for (int n = 20; n <= 400; n += 20) {
        const std::string text = distinct_words(n);
        BloomPtr f(bloom_index_string(text.c_str(), -1, config));
        // The same words into a fixed filter of the starting size: growth is due exactly
        // when its estimate passed the bound.
        BloomPtr fixed(bloom_new(9728, 17, true, 42, 1000));
        for (int i = 0; i < n; i++) {
            const std::string w = "w" + std::to_string(i * 7 + 100000);
            index_word(fixed.get(), w.c_str(), -1, nullptr, config);
        }
        // The same strict comparison as the bound implies: an estimate equal to config.error is
        // still within it and causes no growth.
        const bool due = static_cast<double>(bloom_error_rate(fixed.get())) > config.error;
        // Growth doubles the size, and for up to 400 words one doubling has to be enough: 2 * 9728
        // = 19456.
        EXPECT_EQ(f->m, due ? 19456u : 9728u) << n;
        if (due && grew_at < 0) grew_at = n;
    }
    // Makes sure that the range of n really crosses the bound; otherwise the loop would have
    // checked nothing but filters that stay small.
    EXPECT_GT(grew_at, 0);

    const std::string big = distinct_words(3000);
    BloomPtr large(bloom_index_string(big.c_str(), -1, config));
    // 3000 words need more than one doubling. Growing goes on until the estimate is back within
    // the bound, and the size remains a multiple of the starting one.
    EXPECT_GE(large->m, 4u * 9728);
    EXPECT_EQ(large->m % 9728, 0u);
    EXPECT_LE(static_cast<double>(bloom_error_rate(large.get())), config.error);
    BloomPtr never(bloom_index_string(big.c_str(), -1, similarity_config()));
    EXPECT_EQ(never->m, 2048u);
}

TEST(IndexString, MatchesWordByWordIndexing) {
    // Without growth the build is the words of the text added one by one.
    const std::string text = "Alpha, beta-gamma; #tag é";
    BloomPtr f(bloom_index_string(text.c_str(), -1, similarity_config()));
    BloomPtr g(bloom_new(2048, 5, true, 42, 1000));
    // The words go in raw, with their capitals, accents and "#", because index_word does the
    // cleaning itself. "gamma" is listed separately since the text also yields the part after the
    // connector.
    for (const char* w : {"Alpha", "beta-gamma", "gamma", "#tag", "é"})
        index_word(g.get(), w, -1, nullptr, similarity_config());
    ASSERT_EQ(f->bits_set, g->bits_set);
    // Equal counts could still hide different positions, so the 2048 / 8 = 256 bytes are compared
    // as well.
    EXPECT_EQ(memcmp(f->bits, g->bits, 256), 0);
}

} // namespace

namespace {

// Normalising piece by piece (ASCII here, the rest through utf8proc) gives what utf8proc
// gives for the whole text.
TEST(Normalise, PieceByPieceAsUtf8procMapsTheWhole) {
    // Starts with the NUL byte, so this text must be passed by length and not by terminator.
    std::string all;
    for (int c = 0; c < 0x80; c++)
        all += static_cast<char>(c);
    const std::string texts[] = {
        all,
        "Caf\xC3\xA9 NOIR",
        "cafe\xCC\x81 nai\xCC\x88ve", // combining marks after ASCII letters
        "a\xCC\x81\xCC\xA3"
        "b \xE1\xBA\x9E x",                                  // two marks to sort; capital sharp s
        "\xEF\xAC\x81le \xE2\x84\xAA \xCD\x85 \xEA\xB0\x80", // ligature, Kelvin, ypogegrammeni,
                                                             // Hangul
        "\xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x80\x94 dash",
    };
    for (const std::string& text : texts) {
        // utf8proc_map allocates the result, and the caller releases it with free.
        utf8proc_uint8_t* mapped = nullptr;
        const auto n =
            utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                         static_cast<utf8proc_ssize_t>(text.size()), &mapped,
                         static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_DECOMPOSE |
                                                        UTF8PROC_CASEFOLD | UTF8PROC_STRIPMARK));
        ASSERT_GE(n, 0) << text;
        const std::string expected(reinterpret_cast<char*>(mapped), static_cast<size_t>(n));
        free(mapped);
        // The old content must be replaced, not appended to.
        std::string out = "left over";
        ASSERT_TRUE(bloom_words::normalise_word_bytes(text.data(), text.size(), out)) << text;
        EXPECT_EQ(out, expected) << text;
    }
    std::string out;
    EXPECT_FALSE(bloom_words::normalise_word_bytes("ok \xC3 ok", 6, out)); // not UTF-8
}

} // namespace

namespace {

// The reference result for the tests below: decomposed, case-folded and stripped of marks, so "É"
// gives "e". On failure ok is false and the result empty; mapped starts as null, which free
// accepts.
std::string utf8proc_normalised(const std::string& text, bool& ok) {
    utf8proc_uint8_t* mapped = nullptr;
    const auto n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                static_cast<utf8proc_ssize_t>(text.size()), &mapped,
                                static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_DECOMPOSE |
                                                               UTF8PROC_CASEFOLD | UTF8PROC_STRIPMARK));
    ok = n >= 0;
    std::string out = ok ? std::string(reinterpret_cast<char*>(mapped), static_cast<size_t>(n)) : "";
    free(mapped);
    return out;
}

// Texts whose ASCII runs are long enough for the wide steps, with a character that is not
// ASCII (or is not UTF-8) at each place across them: the ASCII bytes around it, upper
// case next to the folding edges ('@' 'A' 'Z' '[' '`' 'a' 'z' '{'), come out as utf8proc
// maps them, and the failure is found wherever it stands.
TEST(Normalise, WideAsciiStepsAroundOtherCharacters) {
    const std::string run = "@AZ[`az{ The QUICK Brown fox, 0123456789 JUMPS over; @[`{ZA";
    const std::string inserts[] = {"\xC3\x89", "\xE1\xBA\x9E", "e\xCC\x81", "\xF0\x9F\x98\x80", "\xEF\xAC\x81"};
    // The upper end is included so that the insert also stands after the last byte of the run.
    for (size_t at = 0; at <= run.size(); at++) {
        for (const std::string& insert : inserts) {
            // The second copy of run guarantees 59 ASCII bytes after the insert, even when it
            // comes at the very end of the first copy.
            const std::string text = run.substr(0, at) + insert + run.substr(at) + run;
            bool ok = false;
            const std::string expected = utf8proc_normalised(text, ok);
            ASSERT_TRUE(ok);
            std::string out;
            ASSERT_TRUE(bloom_words::normalise_word_bytes(text.data(), text.size(), out)) << at;
            EXPECT_EQ(out, expected) << text;
            EXPECT_TRUE(bloom_words::normalisable(text.data(), text.size())) << text;
        }
        // 0xC3 needs a continuation byte, but an ASCII byte follows at each position, so the text
        // is broken for every value of at.
        const std::string broken = run.substr(0, at) + "\xC3" + run.substr(at) + run;
        std::string out;
        EXPECT_FALSE(bloom_words::normalise_word_bytes(broken.data(), broken.size(), out)) << at;
        EXPECT_FALSE(bloom_words::normalisable(broken.data(), broken.size())) << at;
    }
}

// Every code point, written as UTF-8, normalises: a text fails only where it is not UTF-8,
// which is all normalisable looks for.
TEST(Normalise, EveryCodePointNormalises) {
    std::string out;
    for (utf8proc_int32_t cp = 0; cp <= 0x10FFFF; cp++) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue; // surrogates are no UTF-8
        utf8proc_uint8_t bytes[4];
        // The encoder returns the number of bytes written, one to four, and adds no terminator, so
        // n has to travel with the pointer.
        const auto n = static_cast<size_t>(utf8proc_encode_char(cp, bytes));
        const auto* text = reinterpret_cast<const char*>(bytes);
        // An assertion that ends the test at the first failure avoids a report for each of more
        // than a million code points.
        ASSERT_TRUE(bloom_words::normalise_word_bytes(text, n, out)) << cp;
        ASSERT_TRUE(bloom_words::normalisable(text, n)) << cp;
    }
}

// normalisable answers as normalising does, and a text cut before any byte that begins a
// character normalises piece by piece into the whole's result, or fails as the whole does.
TEST(Normalise, CheckedAndPieceByPieceAsTheWhole) {
    const std::string texts[] = {
        "",
        "plain ascii text that runs past thirty-two bytes of letters",
        "Caf\xC3\xA9 NOIR \xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1 \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0",
        "cafe\xCC\x81 nai\xCC\x88ve a\xCC\x81\xCC\xA3 \xE1\xBA\x9E STRASSE \xE2\x84\xAA",
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xEA\xB0\x80 \xF0\x9F\x98\x80 \xF0\x9D\x90\x80 end",
        "bad lead \xC3 here",                     // lead byte without its continuation
        "lone \x80 continuation",                 // continuation with no lead
        "overlong \xC0\xAF slash",                // overlong form
        "surrogate \xED\xA0\x80 half",            // UTF-16 surrogate
        "past the range \xF4\x90\x80\x80 x",      // above U+10FFFF
        "cut at the end \xE2\x82",                // truncated three-byte character
        "\xFF\xFE not a mark here",               // bytes that are never UTF-8
        "ok for a long while, a long while, a long while, then \xC3( broken",
    };
    for (const std::string& text : texts) {
        std::string whole;
        const bool ok = bloom_words::normalise_word_bytes(text.data(), text.size(), whole);
        EXPECT_EQ(bloom_words::normalisable(text.data(), text.size()), ok) << text;
        for (size_t cut = 1; cut < text.size(); cut++) {
            // Bytes of the form 10xxxxxx continue a character, and cutting there would break valid
            // text. A combining mark has its own lead byte, so cuts between a letter and its mark
            // are tried; they do no harm because marks are stripped.
            if ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) continue;
            std::string pieces = "left over from an earlier, longer text";
            // normalise_at writes from this position and moves it forward, so the second call
            // continues where the first one ended. The string may keep old characters beyond it,
            // hence the comparison of the first length characters only.
            size_t length = 0;
            const bool first = bloom_words::normalise_at(text.data(), cut, pieces, length);
            // The second piece is tried only if the first succeeded; a bad byte in either one must
            // make the pair fail, as it does the whole.
            const bool both = first && bloom_words::normalise_at(text.data() + cut, text.size() - cut, pieces, length);
            EXPECT_EQ(both, ok) << text << " cut at " << cut;
            if (ok) {
                EXPECT_EQ(pieces.substr(0, length), whole) << text << " cut at " << cut;
            }
        }
    }
}

} // namespace
