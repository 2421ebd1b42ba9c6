// SPDX-License-Identifier: MIT
// Pins the parse trees of the whole corpus: every field a later stage reads (type,
// span, pairing roles and mates) of every token of every note, under several sets
// of extensions, folded into one digest per set. Changes meant to make parsing faster
// must leave these digests as they are; a change of the trees themselves must update
// them on purpose.
#include "processor/file.h"
#include "processor/orvelle.h"
#include "processor/tests/corpus_files.h"
#include "processor/token.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// FNV-1a over 64-bit words.
struct Digest {
    uint64_t value = 1469598103934665603ull;
    void add(uint64_t word) {
        for (int i = 0; i < 8; ++i) {
            value ^= (word >> (8 * i)) & 0xFF;
            value *= 1099511628211ull;
        }
    }
};

// Tokens in pre-order, walked without recursion.
std::vector<const token*> preorder(const token* root) {
    std::vector<const token*> order;
    std::vector<const token*> pending{root};
    while (!pending.empty()) {
        const token* t = pending.back();
        pending.pop_back();
        order.push_back(t);
        std::vector<const token*> kids;
        for (const token* c = t->child; c; c = c->next)
            kids.push_back(c);
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            pending.push_back(*it);
    }
    return order;
}

void add_tree(Digest& d, const token* root) {
    if (!root) {
        d.add(~0ull);
        return;
    }
    const std::vector<const token*> order = preorder(root);
    std::unordered_map<const token*, uint64_t> index;
    for (size_t i = 0; i < order.size(); ++i)
        index.emplace(order[i], i);
    for (const token* t : order) {
        uint64_t children = 0;
        for (const token* c = t->child; c; c = c->next)
            ++children;
        const auto mate = t->mate ? index.find(t->mate) : index.end();
        d.add(t->type);
        d.add(t->start);
        d.add(t->len);
        d.add(static_cast<uint64_t>(static_cast<uint16_t>(t->can_open)) |
              static_cast<uint64_t>(static_cast<uint16_t>(t->can_close)) << 16 |
              static_cast<uint64_t>(static_cast<uint16_t>(t->unmatched)) << 32);
        d.add(children);
        d.add(!t->mate ? ~0ull : mate == index.end() ? ~1ull : mate->second);
    }
}

uint64_t corpus_digest(uint64_t extensions) {
    Digest d;
    for (const auto& path : corpus_notes()) {
        DStringPtr text(scan_file(path.c_str()));
        if (!text) {
            d.add(~2ull);
            continue;
        }
        for (char c : path.filename().string())
            d.add(static_cast<unsigned char>(c));
        OrvEnginePtr e(orv_engine_create_with_dstring(text.get(), extensions));
        orv_engine_parse_string(e.get());
        add_tree(d, e->root);
    }
    return d.value;
}

class ParseDigest : public testing::TestWithParam<std::pair<uint64_t, uint64_t>> {};

TEST_P(ParseDigest, CorpusTreesAreUnchanged) {
    if (corpus_notes().empty()) GTEST_SKIP() << "no corpus notes at " << corpus_dir();
    const auto [extensions, expected] = GetParam();
    EXPECT_EQ(corpus_digest(extensions), expected) << "extensions " << extensions;
}

INSTANTIATE_TEST_SUITE_P(
    Extensions, ParseDigest,
    testing::Values(std::pair<uint64_t, uint64_t>{0, 12866265594797994198ull},
                    std::pair<uint64_t, uint64_t>{EXT_COMPATIBILITY, 16920633444889320540ull},
                    std::pair<uint64_t, uint64_t>{EXT_NOTES | EXT_CRITIC | EXT_SMART,
                                                  16823746104510468870ull}));

} // namespace
