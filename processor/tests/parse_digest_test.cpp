// SPDX-License-Identifier: MIT
// Pins the parse trees of the corpus and of our own notes: every field a later stage
// reads (type, span, pairing roles and mates) of every token, folded into one digest per
// note and set of extensions and compared with the digests recorded in digests/, so that
// a change names the notes whose trees changed. Changes meant to make parsing faster
// must leave these digests as they are; a change of the trees themselves must record
// them anew on purpose (see digest_table.h).
#include "processor/file.h"
#include "processor/orvelle.h"
#include "processor/tests/corpus_files.h"
#include "processor/tests/digest_table.h"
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
        const auto mate = t->mate() ? index.find(t->mate()) : index.end();
        d.add(t->type);
        d.add(t->start);
        d.add(t->len);
        d.add(static_cast<uint64_t>(static_cast<uint16_t>(t->can_open)) |
              static_cast<uint64_t>(static_cast<uint16_t>(t->can_close)) << 16 |
              static_cast<uint64_t>(static_cast<uint16_t>(t->unmatched)) << 32);
        d.add(children);
        d.add(!t->mate() ? ~0ull : mate == index.end() ? ~1ull : mate->second);
    }
}

const uint64_t kExtensionSets[] = {0, EXT_COMPATIBILITY, EXT_NOTES | EXT_CRITIC | EXT_SMART};

// One digest per note and set of extensions.
DigestTable tree_digests(const std::filesystem::path& dir) {
    DigestTable table;
    for (uint64_t extensions : kExtensionSets)
        table.columns.push_back(std::to_string(extensions));
    for (const auto& path : notes_in(dir)) {
        std::vector<uint64_t>& digests =
            table.rows[std::filesystem::relative(path, dir).generic_string()];
        for (uint64_t extensions : kExtensionSets) {
            Digest d;
            DStringPtr text(scan_file(path.c_str()));
            if (text) {
                OrvEnginePtr e(orv_engine_create_with_dstring(text.get(), extensions));
                orv_engine_parse_string(e.get());
                add_tree(d, e->root);
            } else {
                d.add(~2ull);
            }
            digests.push_back(d.value);
        }
    }
    return table;
}

TEST(ParseDigest, CorpusTreesAreUnchanged) {
    if (corpus_notes().empty()) GTEST_SKIP() << kNoCorpusSkip;
    check_digest_table("corpus_trees", tree_digests(corpus_dir()), false, "trees");
}

TEST(ParseDigest, OwnNotesTreesAreUnchanged) {
    check_digest_table("own_notes_trees", tree_digests(own_notes_dir()), true, "trees");
}

} // namespace
