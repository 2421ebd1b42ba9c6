#include "processor/token_prefetch.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The window runs ahead of the walk and only forwards, a batch of lines at a time:
// tokens behind its end by at least a window ask for nothing again, a token nearer
// its end or past it moves it on, and only a jump to far memory (another slab)
// starts it over there.
TEST(TokenPrefetch, WindowMovesForwardAndStartsOverOnlyAfterFarJumps) {
    constexpr uintptr_t kLine = token_prefetcher::kLine;
    constexpr uintptr_t kAhead = token_prefetcher::kWindow + token_prefetcher::kBatch;
    std::vector<token> tokens(2 * (token_prefetcher::kFar / sizeof(token)) + 16);
    const auto line = [&](size_t i) {
        return reinterpret_cast<uintptr_t>(&tokens[i]) & ~(kLine - 1);
    };

    token_prefetcher ahead;
    ahead.at(&tokens[100]);
    EXPECT_EQ(ahead.next, line(100) + kAhead);
    ahead.at(&tokens[101]); // the next token: still a whole window behind the end
    EXPECT_EQ(ahead.next, line(100) + kAhead);
    ahead.at(&tokens[40]); // behind it, as a block's text tokens are
    EXPECT_EQ(ahead.next, line(100) + kAhead);
    const size_t batch_on = 100 + token_prefetcher::kBatch / sizeof(token) + 1;
    ahead.at(&tokens[batch_on]); // less than a window before the end: the next batch
    EXPECT_EQ(ahead.next, line(batch_on) + kAhead);
    const size_t past = 100 + kAhead / sizeof(token) + 10;
    ahead.at(&tokens[past]);
    EXPECT_EQ(ahead.next, line(past) + kAhead);

    const size_t far = tokens.size() - 1;
    ahead.at(&tokens[far]);
    EXPECT_EQ(ahead.next, line(far) + kAhead);
    ahead.at(&tokens[0]); // far back: another slab
    EXPECT_EQ(ahead.next, line(0) + kAhead);

    token_prefetcher off;
    off.on = false; // a small tree: nothing is asked for
    off.at(&tokens[100]);
    EXPECT_EQ(off.next, 0u);
}

} // namespace
