// SPDX-License-Identifier: MIT
// Sliced neighbouring words must never rule out a phrase that a note's own pairs let
// through, and where they hold the note's very pairs (not folded, not stale) they must
// rule out exactly what those do: a search then skips the note's own pairs.
#include "search/bloom_query.h"
#include "search/pair_slices.h"
#include "search/phrase_pairs.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using zephnote::search::FilterSlices;
using zephnote::search::PairSlices;
using zephnote::search::PhrasePairs;

// A vocabulary small enough that phrases of two of its words stand in some notes and not
// in others.
std::string word(size_t i) {
    static const char* const kStems[] = {"error", "handling", "the", "first",
                                         "time",  "of",       "a",   "in"};
    return std::string(kStems[i % 8]) + (i < 8 ? "" : std::to_string(i));
}

// Notes of 4 to about 4,000 words: pairs of every size from 64 bits to several times
// kMostBits, with enough notes of each size to be sliced.
std::vector<std::string> make_notes(uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::string> notes;
    for (size_t i = 0; i < 420; i++) {
        static const size_t kWords[] = {4, 16, 64, 256, 1024, 2048, 4000};
        const size_t words = kWords[i % 7];
        std::string text;
        for (size_t w = 0; w < words; w++)
            text += word(random() % 300) + (random() % 7 ? " " : ", ");
        notes.push_back(text);
    }
    return notes;
}

std::vector<std::string> make_queries(const std::vector<std::string>& notes) {
    std::vector<std::string> queries = {
        "\"error handling\"", "\"the first time\"", "\"of the\" OR \"a time\"", "first \"in a\"",
        "\"handling\"",       "\"\xff\xfe error\"", "NOT \"time of\"",
    };
    // Stretches of notes, some cut inside their edge words.
    for (size_t i = 0; i < notes.size(); i += 37) {
        const std::string& n = notes[i];
        queries.push_back("\"" + n.substr(n.size() / 3, 14) + "\"");
        queries.push_back("\"" + n.substr(0, n.find(' ', n.find(' ') + 1)) + "\"");
    }
    return queries;
}

bloom_config config() {
    return {512, 7, 100, 0.01, false, false, true, true, nullptr};
}

struct Checked {
    size_t settled = 0;      // notes whose slices answered alone
    size_t folded_ruled = 0; // folded notes the slices still ruled a phrase out of
};

// Every note against every query: the slices' verdict against the note's own pairs.
void check(const PairSlices& slices, const std::vector<FilterSlices::Slot>& slots,
           const std::vector<PhrasePairs>& pairs, const std::vector<std::string>& queries,
           const std::vector<bool>& fresh, Checked& seen) {
    seen = {};
    for (const std::string& query : queries) {
        BloomCompiledQueryPtr q(
            bloom_query_compile(query.data(), static_cast<long>(query.size()), config(), true));
        const size_t phrases = bloom_query_compiled_phrases(q.get()).size();
        const PairSlices::Verdicts verdicts =
            slices.verdicts(phrases, [&](const bloom_sliced_view& v, uint64_t* may) {
                bloom_query_compiled_pairs_sliced(q.get(), v, may);
            });
        for (size_t i = 0; i < pairs.size(); i++) {
            const PhrasePairs::View view = pairs[i].view();
            const uint64_t own = bloom_query_compiled_ruled_out(q.get(), view);
            bool settled = true;
            const uint64_t sliced = verdicts.ruled_out(slots[i], view, settled);
            ASSERT_EQ(sliced & ~own, 0u) << query << " note " << i;
            if (settled) {
                ASSERT_EQ(sliced, own) << query << " note " << i;
                seen.settled++;
            }
            // Settled only where the slot holds the note's very bits (its size may also
            // have too few notes to be sliced).
            const bool whole = view.mask + 1 <= PairSlices::kMostBits;
            if (settled) {
                ASSERT_TRUE(fresh[i] && whole) << query << " note " << i;
            }
            seen.folded_ruled += !whole && sliced != 0;
        }
    }
}

TEST(PairSlices, RuleOutOnlyWhatEachNotesOwnPairsDo) {
    const std::vector<std::string> notes = make_notes(3);
    const std::vector<std::string> queries = make_queries(notes);
    std::vector<PhrasePairs> pairs;
    size_t folded = 0;
    for (const std::string& n : notes) {
        pairs.push_back(PhrasePairs::of_file_text(n));
        folded += pairs.back().bytes() * 8 > PairSlices::kMostBits;
    }
    ASSERT_GE(folded, 48u); // enough folded notes to slice their class

    PairSlices slices;
    const auto pairs_of = [&](int64_t rowid) { return pairs[static_cast<size_t>(rowid)].view(); };
    std::vector<FilterSlices::Slot> slots(notes.size());
    for (size_t i = 0; i < notes.size(); i++)
        slices.place(slots[i], static_cast<int64_t>(i), pairs[i].view());
    std::vector<bool> fresh(notes.size(), false);
    // Placed but not yet sliced: nothing is ruled out, each note's own pairs are tested.
    Checked seen;
    ASSERT_NO_FATAL_FAILURE(check(slices, slots, pairs, queries, fresh, seen));
    EXPECT_EQ(seen.settled, 0u);

    slices.refresh(pairs_of);
    EXPECT_GT(slices.bytes(), 0u);
    fresh.assign(notes.size(), true);
    ASSERT_NO_FATAL_FAILURE(check(slices, slots, pairs, queries, fresh, seen));
    EXPECT_GT(seen.settled, notes.size() * queries.size() / 2);
    EXPECT_GT(seen.folded_ruled, 0u); // folded slices still rule some notes out

    // Notes written again, too few to rewrite their lanes at once: tested on their own
    // pairs until the slices are rewritten; a note whose pairs go leaves them.
    const std::vector<std::string> other = make_notes(4);
    for (size_t i = 0; i < notes.size(); i += 41) {
        pairs[i] = PhrasePairs::of_file_text(other[i]);
        slices.place(slots[i], static_cast<int64_t>(i), pairs[i].view());
        fresh[i] = false;
    }
    pairs[5] = PhrasePairs();
    slices.place(slots[5], 5, pairs[5].view());
    fresh[5] = false;
    slices.refresh(pairs_of);
    ASSERT_NO_FATAL_FAILURE(check(slices, slots, pairs, queries, fresh, seen));

    // Many written again: their lanes are rewritten, and answer from the new pairs.
    for (size_t i = 0; i < notes.size(); i += 3) {
        if (i == 5) continue;
        pairs[i] = PhrasePairs::of_file_text(other[i]);
        slices.place(slots[i], static_cast<int64_t>(i), pairs[i].view());
    }
    slices.refresh(pairs_of);
    for (size_t i = 0; i < notes.size(); i++)
        fresh[i] = i != 5;
    ASSERT_NO_FATAL_FAILURE(check(slices, slots, pairs, queries, fresh, seen));

    // Released: a note without a slot is tested on its own pairs.
    for (size_t i = 0; i < notes.size(); i += 2) {
        slices.release(slots[i]);
        fresh[i] = false;
    }
    slices.refresh(pairs_of);
    ASSERT_NO_FATAL_FAILURE(check(slices, slots, pairs, queries, fresh, seen));
}

// Pairs larger than the slices are folded into them: every bit of the pairs stays set at
// its place modulo the slices' size, which is where a phrase's keys are tested.
TEST(PairSlices, FoldedPairsKeepEveryKeyOfTheirNote) {
    std::string note;
    for (size_t i = 0; i < 8000; i++)
        note += word(i * 7919 % 8000) + " ";
    const PhrasePairs pairs = PhrasePairs::of_file_text(note);
    ASSERT_GT(pairs.bytes() * 8, PairSlices::kMostBits * 2);
    const PhrasePairs::View view = pairs.view();
    for (const uint64_t bits : {PairSlices::kMostBits, view.mask + 1}) {
        std::vector<uint64_t> folded(bits / 64, 0);
        for (uint64_t w = 0; w <= view.mask / 64; w++)
            folded[w % folded.size()] |= view.bits[w];
        for (size_t i = 0; i + 1 < 8000; i += 13) {
            const std::string phrase = word(i * 7919 % 8000) + " " + word((i + 1) * 7919 % 8000);
            const auto keys = zephnote::search::phrase_pair_keys(phrase);
            ASSERT_TRUE(pairs.may_hold(keys)) << phrase;
            for (const uint64_t at : zephnote::search::phrase_pair_bits(keys, bits))
                ASSERT_TRUE(folded[at / 64] >> (at % 64) & 1)
                    << phrase << " at " << bits << " bits";
        }
    }
}

} // namespace
