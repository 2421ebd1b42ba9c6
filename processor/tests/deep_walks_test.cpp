// SPDX-License-Identifier: MIT
// The walks over a token tree keep their place on each level in records of their own,
// not in native frames: a note nested hundreds of levels deep touches little more stack
// than a flat one. Each walk runs in a thread on a stack of our own, painted first; what
// it touched is what no longer holds the paint.
#include "processor/converter.h"
#include "processor/orvelle.h"
#include "processor/stack.h"
#include "processor/tests/nested_tokens.h"
#include "processor/token.h"
#include "processor/token_pairs.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/mman.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

// Room for any of the walks below: the deepest before they kept their places in
// records took some 190 bytes a level, 190 KB for a thousand levels.
constexpr size_t kStackBytes = size_t{4} << 20;
constexpr unsigned char kPaint = 0xA5;
// What a walk through hundreds of levels may touch beyond one through a few: a walk's
// own frame, its first levels' records beside it, and the rules it calls on the way.
constexpr size_t kDeepStackAllowance = size_t{16} << 10;

void* run_work(void* work) {
    (*static_cast<const std::function<void()>*>(work))();
    return nullptr;
}

// Bytes of stack `work` touched, run on a thread of its own. The thread's own start
// (its thread-local data lies at the stack's top) is in it, alike for every work.
size_t stack_touched(const std::function<void()>& work) {
    void* stack = mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) {
        ADD_FAILURE() << "no memory for a stack";
        return 0;
    }
    memset(stack, kPaint, kStackBytes);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, stack, kStackBytes);
    pthread_t thread;
    const bool started =
        pthread_create(&thread, &attr, run_work, const_cast<std::function<void()>*>(&work)) == 0;
    pthread_attr_destroy(&attr);
    EXPECT_TRUE(started);
    if (started) pthread_join(thread, nullptr);
    const auto* bytes = static_cast<const unsigned char*>(stack);
    size_t untouched = 0;
    while (untouched < kStackBytes && bytes[untouched] == kPaint)
        ++untouched;
    munmap(stack, kStackBytes);
    return kStackBytes - untouched;
}

TEST(DeepWalks, PairingANestOfAThousandLevelsTouchesLittleStack) {
    TokenPairEnginePtr table{token_pair_engine_new()};
    token_pair_engine_add_pairing(table.get(), STAR, STAR, PAIR_STAR, 0);
    StackPtr openers = make_stack();
    const auto stack_for = [&](int levels) {
        token* deepest = nullptr;
        TokenPtr tree(nested(levels, &deepest));
        const size_t touched = stack_touched([&] {
            token_pairs_match_pairs_inside_token(tree.get(), table.get(), openers.get(), 0);
        });
        // The pairs are made as deep as the limit lets the walk go.
        EXPECT_NE(deepest->child->mate(), nullptr) << levels;
        EXPECT_EQ(openers->size, 0u) << levels;
        return touched;
    };
    const size_t shallow = stack_for(2);
    const size_t deep = stack_for(998);
    EXPECT_LE(deep, shallow + kDeepStackAllowance)
        << deep / 1024 << " KB for 1,000 levels, " << shallow / 1024 << " KB for 3";
}

// Lines of nested list markers whose innermost item holds what every inline stage works
// on: roles, pairs, emphasis, code spans and the joining of texts for HTML. 450 levels
// (900 tokens deep) are written whole, within the writer's nesting limit.
std::string nested_items(int levels) {
    std::string line;
    for (int i = 0; i < levels; ++i)
        line += "- ";
    line += "*a* `b` \"c\" [d](e) {++f++}\n";
    return line + line;
}

TEST(DeepWalks, ConvertingListsNestedHundredsDeepTouchesLittleStack) {
    const auto stack_for = [](int levels, std::string* html) {
        return stack_touched([&] {
            orv::Converter converter;
            const orv::Output out = converter.convert(
                nested_items(levels), EXT_NOTES | EXT_SMART | EXT_CRITIC, EXPORT_HTML);
            EXPECT_TRUE(out.ok);
            *html = std::string(out.text());
        });
    };
    std::string flat;
    std::string deep;
    const size_t shallow = stack_for(2, &flat);
    const size_t nested = stack_for(450, &deep);
    for (const char* written :
         {"<em>a</em>", "<code>b</code>", "<a href=\"e\">d</a>", "<ins>f</ins>"}) {
        EXPECT_NE(flat.find(written), std::string::npos) << written;
        EXPECT_NE(deep.find(written), std::string::npos) << written;
    }
    EXPECT_LE(nested, shallow + kDeepStackAllowance)
        << nested / 1024 << " KB for 450 levels, " << shallow / 1024 << " KB for 2";
}

} // namespace
