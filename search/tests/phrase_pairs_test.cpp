// SPDX-License-Identifier: MIT
// A note's neighbouring words must never rule out a phrase the note holds, whatever the
// words' lengths, the bytes between them and where they fall in the text; and they do
// rule out phrases whose words stand apart or in another order.
#include "search/bloom_words.h"
#include "search/phrase_pairs.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

using zephnote::search::phrase_pair_keys;
using zephnote::search::PhrasePairs;

namespace {

std::string normalised(const std::string& text) {
    std::string out;
    EXPECT_TRUE(bloom_words::normalise_word_bytes(text.data(), text.size(), out)) << text;
    return out;
}

std::string long_note() {
    // Words of every length from one to eighty letters, parted by runs of one to five
    // bytes, so that words and gaps cross every place of the 64-byte blocks.
    std::string text;
    const char* gaps[] = {" ", ", ", " - ", "\n\n", " | \n"};
    for (size_t i = 0; i < 300; i++) {
        text += std::string(1 + i * 7 % 80, static_cast<char>('a' + i % 26));
        text += std::to_string(i);
        text += gaps[i % 5];
    }
    return text;
}

TEST(PhrasePairs, EveryStretchOfANoteMayBeThere) {
    const std::vector<std::string> notes = {
        "the cat sat on the mat",
        "A well-known fact, 12.5 kg.\nNext line",
        "x",
        "  leading and trailing  ",
        "Caf\xC3\xA9 Noir and \xE4\xB8\xAD\xE6\x96\x87"
        "abc def Stra\xC3\x9F"
        "e",
        "# Title\n\n- item *one*\n- item `two`\n\n| a | b |\n|---|---|\n| 1 | 2 |\n",
        std::string(200, 'q') + " " + std::string(3, 'r') + " s",
        long_note(),
    };
    for (const std::string& note : notes) {
        const std::string text = normalised(note);
        const PhrasePairs pairs = PhrasePairs::of_normalised(text);
        ASSERT_TRUE(pairs.built());
        // Every stretch of up to 40 bytes (every one of the shorter notes), taken as a
        // phrase: its pairs are all in the note.
        for (size_t from = 0; from < text.size(); from++)
            for (size_t length = 1; length <= 40 && from + length <= text.size(); length++) {
                const std::string phrase = text.substr(from, length);
                ASSERT_TRUE(pairs.may_hold(phrase_pair_keys(phrase)))
                    << "note " << note.substr(0, 30) << " / phrase \"" << phrase << "\"";
            }
    }
}

TEST(PhrasePairs, PhrasesWhoseNeighboursDifferAreRuledOut) {
    const PhrasePairs pairs = PhrasePairs::of_normalised("the cat sat on the mat, at last");
    const struct {
        const char* phrase;
        bool may_hold;
    } cases[] = {
        {"cat sat", true},     {"he cat", true}, // the first word may end a longer word
        {"at sa", true},                         // both edge words cut, two bytes of each kept
        {"e cat sat o", true}, // edge words of one byte: only the inner pair counts
        {"cat", true},         // one word: no pair
        {"sat cat", false},    // another order
        {"cat mat", false},    // words not next to each other
        {"cat  sat", false},   // other bytes between them
        {"cat,sat", false},    {"mat, at", true},     {"mat at", false},
        {"the sat", false},    {"ox cat sat", false}, // the first word ends otherwise
        {"cat sit", false},                           // the last word begins otherwise
        // An edge word of one byte tells one byte of the note's word, which a word of four
        // bytes beside it (or a whole word) still pairs with.
        {"x last", false},     {"t last", true},      {"x sat o", false},
        {"t sat o", true},     {"x cat", true}, // both edge words too short: no pair to test
    };
    for (const auto& c : cases)
        EXPECT_EQ(pairs.may_hold(phrase_pair_keys(c.phrase)), c.may_hold) << c.phrase;

    // Nothing known rules nothing out; a text without two words has no pairs at all.
    EXPECT_TRUE(PhrasePairs().may_hold(phrase_pair_keys("sat cat")));
    EXPECT_FALSE(PhrasePairs::of_normalised("cat").may_hold(phrase_pair_keys("cat sat")));
    EXPECT_FALSE(PhrasePairs::of_normalised("").may_hold(phrase_pair_keys("cat sat")));
}

// Each family of a phrase's pair is tested on its own, so other pairs of a note can
// supply each one's bytes: a family holding three bytes of both words rules out notes
// where they stand apart only as ends of other words.
TEST(PhrasePairs, EndsSuppliedByDifferentPairsDoNotMakeThePhrase) {
    // "or ha", "r hand" and "rror h" each stand in the note, "error handling" does not.
    const PhrasePairs apart = PhrasePairs::of_normalised(
        normalised("An API for having data, used for handling; the error has gone."));
    EXPECT_FALSE(apart.may_hold(phrase_pair_keys("error handling")));
    EXPECT_FALSE(apart.may_hold(phrase_pair_keys("the error handling")));
    const PhrasePairs together =
        PhrasePairs::of_normalised(normalised("The error handling is for having data."));
    EXPECT_TRUE(together.may_hold(phrase_pair_keys("error handling")));
    EXPECT_TRUE(together.may_hold(phrase_pair_keys("or handl")));
}

// The pairs of a long note take a few bits for each pair that differs, not for each word:
// a note that says the same thing over and over stays small.
TEST(PhrasePairs, SizeFollowsThePairsThatDiffer) {
    std::string repeated;
    for (int i = 0; i < 2000; i++)
        repeated += "to be or not to be ";
    const PhrasePairs small = PhrasePairs::of_normalised(repeated);
    EXPECT_LE(small.bytes(), 64u);
    const std::string varied = normalised(long_note());
    const PhrasePairs large = PhrasePairs::of_normalised(varied);
    EXPECT_GE(large.bytes(), 300u * 4 / 8); // at least four bits for each of 300 pairs
    EXPECT_LE(large.bytes(), 300u * 16 / 8);
}

// A note's pairs are folded only while few enough of their bits stay set: a phrase search
// opens and reads every note whose pairs let its phrase through, and a pair the note lacks
// passes each of its keys' tests with the share of bits set, squared. Notes of 40 to 2,560
// differing pairs, whose counts fall at many places between powers of two (folding leaves
// a note anywhere between about half the most share and the most): at most 45 % of the
// bits set, and pairs of two-letter words the notes lack pass a single key's test at most
// about that share squared.
TEST(PhrasePairs, FewBitsStaySetSoPairsANoteLacksRarelyPass) {
    for (size_t pairs = 40; pairs <= 2560; pairs = pairs * 6 / 5) {
        std::string note;
        for (size_t i = 0; i < pairs; i++)
            note += "w" + std::to_string(i * 7919 % 100003) + " ";
        const PhrasePairs kept = PhrasePairs::of_normalised(note);
        const std::string bytes = kept.to_bytes();
        size_t set = 0;
        for (size_t b = 1; b < bytes.size(); b++) // after the form's byte
            set += static_cast<size_t>(__builtin_popcount(static_cast<unsigned char>(bytes[b])));
        const double share = static_cast<double>(set) / static_cast<double>((bytes.size() - 1) * 8);
        EXPECT_LE(share, 0.45) << pairs << " pairs";
        // Two-letter words: a phrase of them tests the family of two bytes a side alone.
        size_t passed = 0, tried = 0;
        for (char a = 'a'; a <= 'z'; a++)
            for (char b = 'a'; b <= 'z'; b++) {
                tried++;
                passed += kept.may_hold(phrase_pair_keys(std::string{'q', a, ' ', b, 'q'}));
            }
        EXPECT_LE(static_cast<double>(passed) / static_cast<double>(tried), 0.45 * 0.45 + 0.04)
            << pairs << " pairs";
    }
}

// Pairs kept as bytes (in an index file) answer every phrase as before; bytes that are not
// pairs of this form give pairs that rule nothing out.
TEST(PhrasePairs, BytesGiveBackTheSameAnswers) {
    for (const std::string& note : {std::string("the cat sat on the mat, at last"), long_note()}) {
        const std::string text = normalised(note);
        const PhrasePairs pairs = PhrasePairs::of_normalised(text);
        const std::string bytes = pairs.to_bytes();
        const PhrasePairs back = PhrasePairs::from_bytes(bytes.data(), bytes.size());
        ASSERT_TRUE(back.built());
        EXPECT_EQ(back.bytes(), pairs.bytes());
        size_t ruled_out = 0;
        for (size_t from = 0; from + 12 <= text.size(); from += 3) {
            // Stretches of the note, and the same words in another order.
            std::string other = text.substr(from + 6, 6) + text.substr(from, 6);
            for (const std::string& phrase : {text.substr(from, 12), other}) {
                const auto keys = phrase_pair_keys(phrase);
                EXPECT_EQ(back.may_hold(keys), pairs.may_hold(keys)) << phrase;
                ruled_out += !pairs.may_hold(keys);
            }
        }
        EXPECT_GT(ruled_out, 0u) << note.substr(0, 20);
    }

    EXPECT_EQ(PhrasePairs().to_bytes(), "");
    const std::string good = PhrasePairs::of_normalised("the cat sat on the mat").to_bytes();
    std::string other_form = good;
    other_form[0] = static_cast<char>(other_form[0] + 1);
    // Words no filter has, with or without a stamp's five after the bits.
    size_t no_size = (good.size() - 1) / 8 + 1;
    while (std::has_single_bit(no_size) || (no_size > 5 && std::has_single_bit(no_size - 5)))
        no_size++;
    const std::string no_filter = good + std::string((no_size - (good.size() - 1) / 8) * 8, '\xff');
    const std::string not_a_filter[] = {
        "",
        good.substr(0, 1),                        // no bits
        other_form,                               // pairs keyed otherwise
        no_filter,                                // a size of no filter (not a power of two)
        good.substr(0, good.size() - 1),          // not whole words
        good + good.substr(1),                    // twice the bits is a filter: taken
    };
    for (size_t i = 0; i < std::size(not_a_filter); i++) {
        const std::string& bytes = not_a_filter[i];
        const PhrasePairs pairs = PhrasePairs::from_bytes(bytes.data(), bytes.size());
        EXPECT_EQ(pairs.built(), i + 1 == std::size(not_a_filter)) << i;
        if (!pairs.built()) {
            EXPECT_TRUE(pairs.may_hold(phrase_pair_keys("sat cat"))) << i;
        }
    }
}

// Pairs read from bytes into one arena, as an index file's are, answer as each note's own
// do: notes small and large side by side (the largest takes more than the arena puts in
// one block), and copies of them still answer after the arena and the pairs it made are
// gone.
TEST(PhrasePairs, PairsSharingAnArenaKeepTheirOwnBits) {
    std::string huge;
    uint64_t seed = 1;
    for (size_t i = 0; i < 300000; i++) { // words of eight letters in no order
        for (int letter = 0; letter < 8; letter++) {
            seed = seed * 6364136223846793005u + 1442695040888963407u;
            huge += static_cast<char>('a' + (seed >> 33) % 26);
        }
        huge += i % 9 ? " " : ", ";
    }
    const std::vector<std::string> notes = {"the cat sat on the mat", long_note(), huge,
                                            "on the mat the cat sat", long_note() + " the end"};
    std::vector<std::string> texts;
    std::vector<PhrasePairs> own, kept;
    {
        PhrasePairs::Arena arena;
        std::vector<PhrasePairs> shared;
        for (const std::string& note : notes) {
            texts.push_back(normalised(note));
            own.push_back(PhrasePairs::of_normalised(texts.back()));
            const std::string bytes = own.back().to_bytes();
            shared.push_back(PhrasePairs::from_bytes(bytes.data(), bytes.size(), &arena));
            ASSERT_TRUE(shared.back().built());
            EXPECT_EQ(shared.back().bytes(), own.back().bytes());
        }
        kept = shared;
    }
    EXPECT_GT(kept[2].bytes(), size_t{1} << 17); // given a block of its own
    for (size_t n = 0; n < kept.size(); n++) {
        size_t ruled_out = 0;
        for (const std::string& text : texts)
            for (size_t from = 0; from + 12 <= std::min<size_t>(text.size(), 6000); from += 5) {
                // Stretches of the notes, and the same words in another order.
                for (const std::string& phrase : {text.substr(from, 12), text.substr(from + 6, 6) + text.substr(from, 6)}) {
                    const auto keys = phrase_pair_keys(phrase);
                    EXPECT_EQ(kept[n].may_hold(keys), own[n].may_hold(keys)) << n << " " << phrase;
                    ruled_out += !own[n].may_hold(keys);
                }
            }
        EXPECT_GT(ruled_out, 0u) << n;
    }
    PhrasePairs moved = std::move(kept[0]);
    EXPECT_TRUE(moved.built());
    EXPECT_FALSE(kept[0].built());
    EXPECT_TRUE(kept[0].may_hold(phrase_pair_keys("mat the")));
}

// The stamp of the file the pairs were taken from goes with them into bytes and back, for
// pairs of every size; pairs not built take none, and bytes of an earlier build (no
// stamp) still give their pairs.
TEST(PhrasePairs, StampsGoWithTheBytes) {
    const FileStamp stamp{0x801, 1234567, 98765, 1700000000123456789, 1700000001987654321};
    for (const std::string& note : {std::string("the cat sat"), long_note()}) {
        const PhrasePairs plain = PhrasePairs::of_normalised(normalised(note));
        const std::string unstamped = plain.to_bytes();
        const PhrasePairs stamped = PhrasePairs(plain).stamped(stamp);
        const std::string bytes = stamped.to_bytes();
        EXPECT_EQ(bytes.substr(0, unstamped.size()), unstamped);
        const PhrasePairs back = PhrasePairs::from_bytes(bytes.data(), bytes.size());
        ASSERT_TRUE(back.built());
        ASSERT_TRUE(back.stamp());
        EXPECT_EQ(*back.stamp(), stamp);
        EXPECT_EQ(back.bytes(), plain.bytes());
        const auto keys = phrase_pair_keys("sat on");
        EXPECT_EQ(back.may_hold(keys), plain.may_hold(keys));
        const PhrasePairs old = PhrasePairs::from_bytes(unstamped.data(), unstamped.size());
        ASSERT_TRUE(old.built());
        EXPECT_FALSE(old.stamp());
    }
    EXPECT_FALSE(PhrasePairs().stamped(stamp).stamp());
}

} // namespace
