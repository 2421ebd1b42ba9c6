// SPDX-License-Identifier: MIT
// Footnote references the tokenizer of a tree for one HTML export pairs itself, while
// only texts and pairs so made lie between a "[^" and the "]" that closes it: the
// inline stages would pair them the same way (nothing else between them can open or
// close), and that tree keeps no markers for a footnote (see
// orv_bracket_pairings_for_parse). Until its "]" comes, an opened reference is an offset
// here instead of a token, and the tokens made inside it hang from it here instead of
// from the line: a note of a megabyte of "[^" held a token of forty bytes for each
// two of its bytes before the first could pair. A reference holding only the next one, marker to
// marker ("[^[^[^a]]]"), is folded into that one: one token stands for the whole nest,
// and the writer unfolds a level at a time as it reaches it (see
// unfold_footnote_pair in writer.h), so that a nest deeper than any writing reaches
// costs its innermost pair, not a token a level.
#pragma once

#include "processor/token.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

class footnote_nests {
  public:
    bool empty() const { return opens_.empty(); }
    // Where the innermost open reference starts.
    uint32_t innermost() const { return opens_.back(); }

    // Opens a reference at `at`. False, with nothing changed, when memory ran out.
    bool open(uint32_t at) {
        try {
            opens_.push_back(at);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    // Appends `t`, unlinked, to the tokens inside the innermost open reference. False,
    // with nothing changed, when memory ran out.
    bool add(token* t) {
        const auto level = static_cast<uint32_t>(opens_.size() - 1);
        if (holds_tokens()) {
            chains_.back().last->next = t;
            t->set_prev(chains_.back().last);
            chains_.back().last = t;
            return true;
        }
        try {
            chains_.push_back({level, t, t});
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    // The tokens inside the innermost open reference, first to last; NULL when none.
    token* inner_first() const { return holds_tokens() ? chains_.back().first : nullptr; }
    token* inner_last() const { return holds_tokens() ? chains_.back().last : nullptr; }

    // Closes the innermost reference, forgetting the tokens inside it (which the caller
    // has made the pair's).
    void close() {
        if (holds_tokens()) chains_.pop_back();
        opens_.pop_back();
    }

    // Each open reference in text order, as its offset and the tokens inside it (first
    // and last; NULL when none), for the line to take them as they were scanned: "[^"
    // markers, and what lies between them. Forgets them all.
    template <class Take> void take_all(Take&& take) {
        size_t chain = 0;
        for (size_t level = 0; level < opens_.size(); ++level) {
            token* first = nullptr;
            token* last = nullptr;
            if (chain < chains_.size() && chains_[chain].level == level) {
                first = chains_[chain].first;
                last = chains_[chain].last;
                ++chain;
            }
            take(opens_[level], first, last);
        }
        opens_.clear();
        chains_.clear();
    }

  private:
    bool holds_tokens() const {
        return !chains_.empty() && chains_.back().level + 1 == opens_.size();
    }

    struct chain {
        uint32_t level; // index into opens_
        token* first;
        token* last;
    };
    std::vector<uint32_t> opens_; // where each open "[^" starts, outermost first
    // The tokens inside the open references that hold some, by level: a nest of a
    // megabyte holds none but in its innermost.
    std::vector<chain> chains_;
};
