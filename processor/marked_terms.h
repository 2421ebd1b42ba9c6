// SPDX-License-Identifier: MIT
// Abbreviations and glossary terms the automatic search found in a paragraph's text,
// kept beside the tree instead of in it. A note may use a term a hundred thousand
// times: split out of its text, each use would cost two tokens (80 bytes, and the
// walk of both); kept here it costs 8 bytes, and the writer walk enters each use as
// the token the split would have made (see writer_driver::write_marked_text). Bracket
// pairs the tokenizer left in a paragraph's text are kept here too, for the same
// reason (see keeps_pair_in_text in lexer.re).
#pragma once

#include "processor/limits.h"
#include "processor/token_types.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <vector>

// Eight bytes: a note that uses a short abbreviation after every few bytes keeps one
// for each use, as many as a third of its bytes, to the end of the export. No text is
// longer than kMaxTokenText (INT32_MAX), so a start and a length each leave a bit for
// the kind: a term the search found, a glossary's or an abbreviation, or a whole
// bracket pair that its text holds, plain ("[a]"), an image's ("![a]") or a glossary's
// ("[?a]"). The last two share their kind, told apart by their first byte, as a
// glossary's term and its pair are in the tree (see whole_bracket_pair in writer.h).
struct marked_term {
    uint32_t start : 31;
    uint32_t pair : 1;        // a whole bracket pair, else a term the search found
    uint32_t len : 31;        // 0: a pair given back to the tree (see give_back_pairs)
    uint32_t second_kind : 1; // a glossary's term, an image's or a glossary's pair

    // PAIR_BRACKET_ABBREVIATION or PAIR_BRACKET_GLOSSARY for a term; PAIR_BRACKET,
    // PAIR_BRACKET_IMAGE or PAIR_BRACKET_GLOSSARY for a pair, whose bytes lie in `source`.
    uint16_t type(const char* source) const {
        if (pair) {
            if (!second_kind) return PAIR_BRACKET;
            return source[start] == '!' ? PAIR_BRACKET_IMAGE : PAIR_BRACKET_GLOSSARY;
        }
        return second_kind ? PAIR_BRACKET_GLOSSARY : PAIR_BRACKET_ABBREVIATION;
    }
};
static_assert(sizeof(marked_term) == 8);
static_assert(kMaxTokenText <= INT32_MAX);

class marked_terms {
  public:
    void clear() {
        terms_.clear();
        place_ = 0;
        passed_ = 0;
    }
    // Lets the terms go and their memory too.
    void release() {
        std::vector<marked_term>().swap(terms_);
        place_ = 0;
        passed_ = 0;
    }
    // Bytes held for terms, used or not.
    size_t reserved_bytes() const { return terms_.capacity() * sizeof(marked_term); }
    bool empty() const { return terms_.empty(); }
    size_t size() const { return terms_.size(); }
    // The mark at `i`: for a walk that adds marks as it reads others, by their places.
    const marked_term& operator[](size_t i) const { return terms_[i]; }
    size_t index_of(const marked_term* m) const { return static_cast<size_t>(m - terms_.data()); }
    // Room for `n` terms in one block before a search adds them: grown a doubling at a
    // time, the list would copy itself at each, and a dense note's blocks left behind
    // would stay with the process, as much again as the list. Only a hint: without the
    // room the list grows as it goes.
    void reserve(size_t n) {
        try {
            terms_.reserve(n);
        } catch (const std::bad_alloc&) {
        }
    }
    // Adds a term; texts may be searched in any order (see settle).
    void add(size_t start, size_t len, uint16_t type) {
        assert(type == PAIR_BRACKET_ABBREVIATION || type == PAIR_BRACKET_GLOSSARY);
        if (!terms_.empty() && start < terms_.back().start) place_ |= kOutOfOrder;
        terms_.push_back({static_cast<uint32_t>(start) & INT32_MAX, 0,
                          static_cast<uint32_t>(len) & INT32_MAX, type == PAIR_BRACKET_GLOSSARY});
    }
    // Adds a whole bracket pair left in a text, of PAIR_BRACKET, PAIR_BRACKET_IMAGE or
    // PAIR_BRACKET_GLOSSARY. The tokenizer adds them in text order, and takes room for
    // them at the first (see keeps_pair_in_text in lexer.re).
    void add_pair(size_t start, size_t len, uint16_t type = PAIR_BRACKET) {
        assert(type == PAIR_BRACKET || type == PAIR_BRACKET_IMAGE || type == PAIR_BRACKET_GLOSSARY);
        if (!terms_.empty() && start < terms_.back().start) place_ |= kOutOfOrder;
        terms_.push_back({static_cast<uint32_t>(start) & INT32_MAX, 1,
                          static_cast<uint32_t>(len) & INT32_MAX, type != PAIR_BRACKET});
    }
    // The pairs among the first `kept` marks, the pairs kept in texts before the search
    // adds its terms after them, that lie in [start, start + len).
    std::span<marked_term> kept_pairs_over(size_t kept, size_t start, size_t len) {
        const auto before = [](const marked_term& m, size_t at) { return m.start < at; };
        marked_term* const begin = terms_.data();
        marked_term* const end = begin + std::min(kept, terms_.size());
        marked_term* const first = std::lower_bound(begin, end, start, before);
        return {first, std::lower_bound(first, end, start + len, before)};
    }
    // The pairs over [start, start + len), for a block that gives them back to its
    // tree as tokens: each one so given back is then forgotten (forget_given_back).
    std::span<marked_term> pairs_over(size_t start, size_t len) {
        const auto before = [](const marked_term& m, size_t at) { return m.start < at; };
        marked_term* const first =
            std::lower_bound(terms_.data(), terms_.data() + terms_.size(), start, before);
        marked_term* const last =
            std::lower_bound(first, terms_.data() + terms_.size(), start + len, before);
        return {first, last};
    }
    static void give_back(marked_term& pair) { pair.len = 0; }
    // The pairs of a block at the top level, whose blocks end in text order and each
    // after the blocks inside it: those from the first not passed yet to the block's
    // end, which are passed then for good, as the block decides whether they stay. No
    // search: a note's every block asks.
    std::span<marked_term> pairs_of_top_block(size_t start, size_t len) {
        while (passed_ < terms_.size() && terms_[passed_].start < start)
            ++passed_;
        const size_t first = passed_;
        while (passed_ < terms_.size() && terms_[passed_].start < start + len)
            ++passed_;
        return {terms_.data() + first, passed_ - first};
    }
    // Whether a block inside one at the top level, over [start, start + len), may hold
    // a pair: false, without a search, unless a pair not passed yet lies before its end,
    // which only the blocks of a top-level block that holds pairs find.
    bool may_hold_pairs(size_t start, size_t len) const {
        return passed_ < terms_.size() && terms_[passed_].start < start + len &&
               start <= terms_.back().start;
    }
    // Drops every term the search found and every pair given back: what a parse's last
    // step keeps before the search marks its terms.
    void keep_pairs_in_texts() {
        std::erase_if(terms_, [](const marked_term& m) { return !m.pair || m.len == 0; });
        place_ = 0;
        passed_ = 0;
    }
    // Puts the terms in text order once the search is over: the search walks a
    // container's children after its later siblings. Terms added in order, as a note
    // of one long paragraph adds them all, are not read again to learn it: a note dense
    // with terms holds megabytes of them, long out of the caches by then.
    void settle() {
        if (place_ & kOutOfOrder)
            std::sort(terms_.begin(), terms_.end(),
                      [](const marked_term& a, const marked_term& b) { return a.start < b.start; });
        place_ = 0;
    }

    struct span {
        const marked_term* first;
        const marked_term* last;
    };
    // The terms inside [start, start + len). A walk asks in text order, and then finds
    // them where the last answer ended; a text asked for again (a note written twice)
    // is found by a binary search.
    span within(size_t start, size_t len) const {
        const marked_term* const begin = terms_.data();
        const marked_term* const end = begin + terms_.size();
        const marked_term* first = begin + static_cast<uint32_t>(place_);
        if (!((first == end || first->start >= start) && (first == begin || first[-1].start < start)))
            first = std::lower_bound(begin, end, start, [](const marked_term& m, size_t at) {
                return m.start < at;
            });
        const marked_term* const last = end_of_span(first, end, start + len);
        place_ = (place_ & kOutOfOrder) | static_cast<uint32_t>(last - begin);
        return {first, last};
    }

  private:
    // The first term from `first` on that starts at `stop` or later. Found by steps
    // that double and a binary search inside the last step, so that a text holding a
    // third of a million terms costs a few reads of them, not a pass over megabytes
    // that have left the caches since the search: the HTML writer stops reading a
    // text's terms once the allowance for expansions is spent, and a walk that ends
    // there reads none of the rest.
    static const marked_term* end_of_span(const marked_term* first, const marked_term* end,
                                          size_t stop) {
        const auto n = static_cast<size_t>(end - first);
        size_t passed = 0; // terms known to start before `stop`
        size_t step = 1;
        while (step <= n && first[step - 1].start < stop) {
            passed = step;
            step *= 2;
        }
        return std::lower_bound(first + passed, first + std::min(step, n), stop,
                                [](const marked_term& m, size_t at) { return m.start < at; });
    }

    std::vector<marked_term> terms_; // by start once settled
    // Where the last answer ended (the walk's place, not the terms' state) in the low
    // 32 bits, as a text holds fewer terms than bytes (kMaxTokenText), and kOutOfOrder
    // once a term was added before the one added last: one word, which every engine
    // makes and every conversion hands over and clears, as cheap as the place alone.
    static constexpr uint64_t kOutOfOrder = uint64_t{1} << 32;
    mutable uint64_t place_ = 0;
    size_t passed_ = 0; // the pairs of the blocks at the top level ended so far
};
