#include "processor/token_prefetch.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The window runs ahead of the walk and only forwards: tokens behind it or inside
// it ask for nothing again, a token past it moves it on, and only a jump to far
// memory (another slab) starts it over there.
TEST(TokenPrefetch, WindowMovesForwardAndStartsOverOnlyAfterFarJumps) {
    constexpr uintptr_t kLine = token_prefetcher::kLine;
    constexpr uintptr_t kWindow = token_prefetcher::kWindow;
    std::vector<token> tokens(2 * (token_prefetcher::kFar / sizeof(token)) + 16);
    const auto line = [&](size_t i) {
        return reinterpret_cast<uintptr_t>(&tokens[i]) & ~(kLine - 1);
    };

    token_prefetcher ahead;
    ahead.at(&tokens[100]);
    EXPECT_EQ(ahead.next, line(100) + kWindow);
    ahead.at(&tokens[101]); // the next token: the window moves on by at most a line
    EXPECT_EQ(ahead.next, line(101) + kWindow);
    ahead.at(&tokens[40]); // behind it, as a block's text tokens are
    EXPECT_EQ(ahead.next, line(101) + kWindow);
    const size_t past = 100 + kWindow / sizeof(token) + 10;
    ahead.at(&tokens[past]);
    EXPECT_EQ(ahead.next, line(past) + kWindow);

    const size_t far = tokens.size() - 1;
    ahead.at(&tokens[far]);
    EXPECT_EQ(ahead.next, line(far) + kWindow);
    ahead.at(&tokens[0]); // far back: another slab
    EXPECT_EQ(ahead.next, line(0) + kWindow);

    token_prefetcher off;
    off.on = false; // a small tree: nothing is asked for
    off.at(&tokens[100]);
    EXPECT_EQ(off.next, 0u);
}

} // namespace
