// SPDX-License-Identifier: MIT
#include "processor/token_pairs.h"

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

// One level of the pairing walk. Pending openers of the level sit on `s` above
// the level's base; their counts by table row are kept only once there are many.
class level_matcher {
  public:
    level_matcher(const token_pair_engine& e, stack* s)
        : e_(e), table_(e.pair_type), cells_(table_.cells()), stride_(table_.stride()), s_(s) {}

    void run(token* parent, unsigned short depth);

  private:
    unsigned row_of(const token* p) const {
        return valid_type(p->type) ? table_.row_of(p->type) : 0;
    }
    bool any_opener_pairs_with(unsigned column) const {
        for (unsigned r = 1; r < table_.rows(); ++r)
            if (counts_[r] && cell(r, column)) return true;
        return false;
    }
    uint16_t cell(unsigned row, unsigned column) const { return cells_[row * stride_ + column]; }
    void start_counting(size_t base) {
        counts_.assign(table_.rows(), 0);
        for (size_t i = base; i < s_->size; ++i)
            ++counts_[row_of(static_cast<const token*>(s_->item[i]))];
        counting_ = true;
    }
    token* close(token* q, size_t base);

    const token_pair_engine& e_;
    const token_pair_table& table_;
    const uint16_t* cells_; // the table's, looked up once a level
    unsigned stride_;
    stack* s_;
    std::vector<uint32_t> counts_;
    bool counting_ = false;
};

// Pairs `q` with the nearest pending opener that may close on it; returns the
// token that now stands in `q`'s place.
token* level_matcher::close(token* q, size_t base) {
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
            if (counting_) --counts_[row_of(popped)];
        }
        if (container) q = container;
        break;
    }
    return q;
}

void level_matcher::run(token* parent, unsigned short depth) {
    const size_t base = s_->size;
    for (token* q = parent->child; q; q = q->next) {
        if (q->child && depth + 1 < kMaxPairingDepth) level_matcher(e_, s_).run(q, depth + 1);
        const uint16_t type = q->type;
        if (!valid_type(type) || !e_.takes_part[type]) continue; // most tokens are text

        if (q->can_close && e_.can_close_pair[type] && q->unmatched && s_->size > base)
            q = close(q, base);

        if (q->can_open && e_.can_open_pair[q->type] && q->unmatched) {
            stack_push(s_, q);
            if (counting_) ++counts_[row_of(q)];
        }
    }
    s_->size = base;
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
    level_matcher(*e, s).run(parent, depth);
}
