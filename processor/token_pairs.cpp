// SPDX-License-Identifier: MIT
#include "processor/token_pairs.h"

#include "processor/level_stack.h"

#include <cstdint>
#include <new>
#include <vector>

namespace {

// Above this many pending openers on one level, a closer first checks the
// per-row counts so that a hopeless search does not walk the whole stack.
constexpr size_t kCountCheckThreshold = 1000;

bool valid_type(uint16_t type) {
    return type < TOKEN_TYPE_COUNT;
}

// True when `q` follows `p` directly, both in the chain and in the text.
bool adjacent(const token* p, const token* q) {
    return p->next == q && q->start >= p->start && q->start - p->start == p->len;
}

// The pairing walk. A token's children are paired before the token itself takes its
// place among its siblings, a level at a time. The walk's place on each level above
// the one it is in is a record on a level_stack rather than a native frame: a note of
// lists nested a thousand deep touched some 190 bytes of stack a level.
// Pending openers of a level sit on `s` above the level's base; their counts by table
// row are kept only for a level that comes to hold many.
class pairing_walk {
  public:
    pairing_walk(const token_pair_engine& e, stack* s)
        : e_(e), table_(e.pair_type), cells_(table_.cells()), stride_(table_.stride()), s_(s) {}

    void run(token* parent, unsigned short depth);

  private:
    // The walk's place on a level it went down from: the token whose children it is
    // pairing, and the level's first opener on `s_`.
    struct level {
        token* at;
        size_t base;
    };
    // A level's openers counted by table row, from when it held many.
    struct row_counts {
        size_t level; // how many levels lie above it
        std::vector<uint32_t> rows;
    };

    unsigned row_of(const token* p) const {
        return valid_type(p->type) ? table_.row_of(p->type) : 0;
    }
    uint16_t cell(unsigned row, unsigned column) const { return cells_[row * stride_ + column]; }
    // The current level's counts, when it counts: of the levels that count, the deepest
    // started last.
    std::vector<uint32_t>& counts() { return counted_.back().rows; }
    bool any_opener_pairs_with(unsigned column) {
        for (unsigned r = 1; r < table_.rows(); ++r)
            if (counts()[r] && cell(r, column)) return true;
        return false;
    }
    void start_counting(size_t base) {
        counted_.push_back({above_.size(), std::vector<uint32_t>(table_.rows(), 0)});
        for (size_t i = base; i < s_->size; ++i)
            ++counts()[row_of(static_cast<const token*>(s_->item[i]))];
        counting_ = true;
    }
    token* take_place(token* q, size_t base);
    token* close(token* q, size_t base);

    const token_pair_engine& e_;
    const token_pair_table& table_;
    const uint16_t* cells_; // the table's, looked up once a walk
    unsigned stride_;
    stack* s_;
    level_stack<level> above_;
    std::vector<row_counts> counted_; // of the levels that count, the deepest last
    bool counting_ = false;           // whether the current level counts
};

// Pairs `q` with the nearest pending opener that may close on it; returns the
// token that now stands in `q`'s place.
token* pairing_walk::close(token* q, size_t base) {
    const unsigned column = table_.column_of(q->type);
    if (s_->size - base > kCountCheckThreshold) {
        if (!counting_) start_counting(base);
        if (!any_opener_pairs_with(column)) return q;
    }
    for (size_t i = s_->size; i > base; --i) {
        token* p = static_cast<token*>(s_->item[i - 1]);
        const uint16_t pair = cell(row_of(p), column);
        if (!pair) continue;
        if (!e_.empty_allowed[pair] && adjacent(p, q)) break;
        if (e_.match_len[pair] && p->len != q->len) continue;

        // A pair pruned at once is grafted as it is paired: its markers find each
        // other from their places in its container, or go when its readers need them
        // not.
        token* container = nullptr;
        if (e_.should_prune[pair] && e_.no_markers[pair])
            container = token_graft_pair_without_markers(p, q, pair);
        if (e_.should_prune[pair] && !container) container = token_graft_pair(p, q, pair);
        if (!container && (e_.should_prune[pair] || !token_pair_mate(p, q)))
            break; // out of memory: left unpaired
        while (s_->size >= i) {
            token* popped = static_cast<token*>(stack_pop(s_));
            if (counting_) --counts()[row_of(popped)];
        }
        if (container) q = container;
        break;
    }
    return q;
}

// `q`, its children paired, closes a pending opener of its level or becomes one;
// returns the token that now stands in its place.
token* pairing_walk::take_place(token* q, size_t base) {
    const uint16_t type = q->type;
    if (!valid_type(type) || !e_.takes_part[type]) return q; // most tokens are text

    if (q->can_close && e_.can_close_pair[type] && q->unmatched && s_->size > base)
        q = close(q, base);

    if (q->can_open && e_.can_open_pair[q->type] && q->unmatched) {
        stack_push(s_, q);
        if (counting_) ++counts()[row_of(q)];
    }
    return q;
}

void pairing_walk::run(token* parent, unsigned short depth) {
    size_t base = s_->size;
    token* q = parent->child;
    for (;;) {
        if (q && q->child && depth + 1 < kMaxPairingDepth) {
            above_.push({q, base}); // down into q's children first
            ++depth;
            base = s_->size;
            counting_ = false;
            q = q->child;
            continue;
        }
        if (!q) { // the level is done: back to the token it went down into
            s_->size = base;
            if (counting_) counted_.pop_back();
            if (above_.empty()) return;
            const level up = above_.pop();
            --depth;
            base = up.base;
            counting_ = !counted_.empty() && counted_.back().level == above_.size();
            q = up.at;
        }
        q = take_place(q, base)->next;
    }
}

} // namespace

token_pair_engine* token_pair_engine_new() {
    return new (std::nothrow) token_pair_engine();
}

void token_pair_engine_free(token_pair_engine* e) {
    delete e;
}

void token_pairs_match_pairs_inside_token(token* parent, token_pair_engine* e, stack* s,
                                          unsigned short depth) {
    if (!parent || !e || !s || depth >= kMaxPairingDepth) return;
    // Without a single pairing the walk could change nothing.
    if (!e->pairings) return;
    pairing_walk(*e, s).run(parent, depth);
}
