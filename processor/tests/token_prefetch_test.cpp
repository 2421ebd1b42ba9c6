// SPDX-License-Identifier: MIT
#include "processor/token_prefetch.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uintptr_t kLine = token_prefetcher::kLine;
constexpr uintptr_t kAhead = token_prefetcher::kWindow + token_prefetcher::kBatch;
constexpr size_t kTokensAhead = kAhead / sizeof(token);

struct PrefetchWalk : ::testing::Test {
    std::vector<token> tokens =
        std::vector<token>(2 * token_prefetcher::kFar / sizeof(token) + 4 * kTokensAhead);
    uintptr_t line(size_t i) const {
        return reinterpret_cast<uintptr_t>(&tokens[i]) & ~(kLine - 1);
    }
};

// The stretch asked for runs a window ahead of the walk and moves on a batch at a
// time: tokens inside it, a window or more before its end, ask for nothing.
TEST_F(PrefetchWalk, WindowRunsAheadAndMovesOnInBatches) {
    token_prefetcher ahead;
    ahead.at(&tokens[1000]);
    EXPECT_EQ(ahead.low, line(1000));
    EXPECT_EQ(ahead.next, line(1000) + kAhead);
    ahead.at(&tokens[1001]); // still a whole window before the end
    EXPECT_EQ(ahead.next, line(1000) + kAhead);
    const size_t nearer_end = 1000 + token_prefetcher::kBatch / sizeof(token) + 1;
    ahead.at(&tokens[nearer_end]); // less than a window before the end: the next batch
    EXPECT_EQ(ahead.low, line(1000));
    EXPECT_EQ(ahead.next, line(nearer_end) + kAhead);
}

// A block's first text tokens lie just before the stretch that its record started:
// the lines up to them are added. A token past the end moves the end there with
// the lines between. A token far before the stretch (the slab before, a large
// block's text) or far past its end starts a new stretch there.
TEST_F(PrefetchWalk, NearTokensExtendItFarOnesStartOver) {
    token_prefetcher ahead;
    ahead.at(&tokens[1000]);
    const uintptr_t end = ahead.next;
    ahead.at(&tokens[990]);
    EXPECT_EQ(ahead.low, line(990));
    EXPECT_EQ(ahead.next, end);

    const size_t past = 1000 + 4 * kTokensAhead;
    ahead.at(&tokens[past]);
    EXPECT_EQ(ahead.low, line(990));
    EXPECT_EQ(ahead.next, line(past) + kAhead);

    const size_t far_back = 990 - kTokensAhead - 10;
    ahead.at(&tokens[far_back]);
    EXPECT_EQ(ahead.low, line(far_back));
    EXPECT_EQ(ahead.next, line(far_back) + kAhead);

    const size_t far_past = tokens.size() - 1;
    ahead.at(&tokens[far_past]);
    EXPECT_EQ(ahead.low, line(far_past));
    EXPECT_EQ(ahead.next, line(far_past) + kAhead);
}

// A walk that steps back and forth between two far places (a table's cell records
// and their text) goes on with the stretch it left at each, without starting over.
TEST_F(PrefetchWalk, BackAndForthResumesTheStretchLeft) {
    token_prefetcher ahead;
    const size_t text = 1000;
    const size_t cells = tokens.size() - 4 * kTokensAhead;
    ahead.at(&tokens[text]);
    ahead.at(&tokens[cells]);
    EXPECT_EQ(ahead.low, line(cells));
    EXPECT_EQ(ahead.next, line(cells) + kAhead);
    for (size_t step = 1; step < 4; ++step) {
        ahead.at(&tokens[text + step]);
        EXPECT_EQ(ahead.low, line(text)) << step;
        EXPECT_EQ(ahead.next, line(text) + kAhead) << step;
        ahead.at(&tokens[cells + step]);
        EXPECT_EQ(ahead.low, line(cells)) << step;
        EXPECT_EQ(ahead.next, line(cells) + kAhead) << step;
    }
    // Further on in the stretch resumed, the window moves on from where it was.
    const size_t later = text + 4 * kTokensAhead;
    ahead.at(&tokens[later]);
    EXPECT_EQ(ahead.low, line(text));
    EXPECT_EQ(ahead.next, line(later) + kAhead);
}

// Past tokens the walk does not read (a row written from its bytes), the next token
// starts a stretch there instead of moving the end on to it with every line between;
// after it the window moves on as ever.
TEST_F(PrefetchWalk, PassingOverStartsAStretchAtTheNextToken) {
    token_prefetcher ahead;
    ahead.at(&tokens[1000]);
    ahead.pass_over();
    ahead.at(&tokens[1001]); // still in the stretch: nothing moves yet
    EXPECT_EQ(ahead.low, line(1000));
    const size_t next_row = 1000 + 4 * kTokensAhead;
    ahead.at(&tokens[next_row]);
    EXPECT_EQ(ahead.low, line(next_row));
    EXPECT_EQ(ahead.next, line(next_row) + kAhead);
    const size_t further = next_row + 4 * kTokensAhead;
    ahead.at(&tokens[further]);
    EXPECT_EQ(ahead.low, line(next_row));
    EXPECT_EQ(ahead.next, line(further) + kAhead);
}

// A walk that goes round three far places (a cell's record, the pair made after the
// cells, the text in it) goes on with each one's stretch when it comes back to it;
// a fourth place starts a stretch of its own and forgets the one left longest ago.
TEST(PrefetchRound, RoundThreePlacesResumesEachStretch) {
    // Places a slab's size and two windows apart: each far from the others.
    constexpr size_t kApart = token_prefetcher::kFar / sizeof(token) + 2 * kTokensAhead;
    std::vector<token> tokens(4 * kApart + 4 * kTokensAhead);
    const auto line = [&](size_t i) {
        return reinterpret_cast<uintptr_t>(&tokens[i]) & ~(kLine - 1);
    };
    const size_t places[] = {8, 8 + kApart, 8 + 2 * kApart};
    token_prefetcher ahead;
    for (size_t place : places)
        ahead.at(&tokens[place]);
    for (size_t step = 1; step < 4; ++step)
        for (size_t place : places) {
            ahead.at(&tokens[place + step]);
            EXPECT_EQ(ahead.low, line(place)) << place << "+" << step;
            EXPECT_EQ(ahead.next, line(place) + kAhead) << place << "+" << step;
        }
    // Round two of them: the third is kept all the while.
    for (size_t step = 4; step < 7; ++step)
        for (size_t place : {places[0], places[1]}) {
            ahead.at(&tokens[place + step]);
            EXPECT_EQ(ahead.low, line(place)) << place << "+" << step;
            EXPECT_EQ(ahead.next, line(place) + kAhead) << place << "+" << step;
        }
    ahead.at(&tokens[places[2] + 7]);
    EXPECT_EQ(ahead.low, line(places[2]));
    EXPECT_EQ(ahead.next, line(places[2]) + kAhead);
    // A fourth place gets a new stretch; the first place, left longest ago, then
    // starts over too.
    const size_t fourth = 8 + 3 * kApart;
    ahead.at(&tokens[fourth]);
    EXPECT_EQ(ahead.low, line(fourth));
    EXPECT_EQ(ahead.next, line(fourth) + kAhead);
    ahead.at(&tokens[places[0] + 8]);
    EXPECT_EQ(ahead.low, line(places[0] + 8));
    EXPECT_EQ(ahead.next, line(places[0] + 8) + kAhead);
}

// Tokens walked while the prefetcher is held off (a pair spelled out on the stack)
// leave the stretch and the one left as they were, and the walk of the tree goes on
// in its stretch afterwards; one that was off (a small tree) stays off.
TEST_F(PrefetchWalk, PauseLeavesTheStretchesAsTheyWere) {
    token_prefetcher ahead;
    const size_t other = tokens.size() - 4 * kTokensAhead;
    ahead.at(&tokens[other]);
    ahead.at(&tokens[1000]);
    const token_prefetcher before = ahead;
    token outside[3] = {};
    {
        const token_prefetch_pause pause(ahead);
        for (const token& t : outside)
            ahead.at(&t);
        ahead.at(&tokens[other + 1]);
    }
    EXPECT_TRUE(ahead.on);
    EXPECT_EQ(ahead.low, before.low);
    EXPECT_EQ(ahead.next, before.next);
    EXPECT_EQ(ahead.left_low, before.left_low);
    EXPECT_EQ(ahead.left_next, before.left_next);
    ahead.at(&tokens[1001]); // in the stretch: nothing moves
    EXPECT_EQ(ahead.next, before.next);

    token_prefetcher off;
    off.on = false;
    { const token_prefetch_pause pause(off); }
    EXPECT_FALSE(off.on);
}

TEST_F(PrefetchWalk, OffAsksForNothing) {
    token_prefetcher off;
    off.on = false; // a small tree
    off.at(&tokens[100]);
    EXPECT_EQ(off.next, 0u);
}

} // namespace
