#include "processor/token_pairs.h"

#include <cstdlib>
#include <vector>

namespace {

// Above this many pending openers on one level, a closer first checks the
// per-type counts so that a hopeless search does not walk the whole stack.
constexpr size_t kCountCheckThreshold = 1000;

bool valid_type(uint16_t type) {
    return type < TOKEN_TYPE_COUNT;
}

bool any_opener_pairs_with(const token_pair_engine* e, const std::vector<uint32_t>& counts,
                           uint16_t closer) {
    for (int t = 0; t < TOKEN_TYPE_COUNT; ++t)
        if (counts[t] && e->pair_type[t][closer]) return true;
    return false;
}

// True when `q` follows `p` directly, both in the chain and in the text.
bool adjacent(const token* p, const token* q) {
    return p->next == q && q->start >= p->start && q->start - p->start == p->len;
}

} // namespace

token_pair_engine* token_pair_engine_new() {
    return static_cast<token_pair_engine*>(calloc(1, sizeof(token_pair_engine)));
}

void token_pair_engine_free(token_pair_engine* e) {
    free(e);
}

void token_pair_engine_add_pairing(token_pair_engine* e, unsigned short opener,
                                   unsigned short closer, unsigned short pair_type, int options) {
    if (!e || !valid_type(opener) || !valid_type(closer) || !valid_type(pair_type)) return;
    e->can_open_pair[opener] = 1;
    e->can_close_pair[closer] = 1;
    e->pair_type[opener][closer] = pair_type;
    if (options & PAIRING_ALLOW_EMPTY) e->empty_allowed[pair_type] = 1;
    if (options & PAIRING_MATCH_LENGTH) e->match_len[pair_type] = 1;
    if (options & PAIRING_PRUNE_MATCH) e->should_prune[pair_type] = 1;
}

void token_pairs_match_pairs_inside_token(token* parent, token_pair_engine* e, stack* s,
                                          unsigned short depth) {
    if (!parent || !e || !s || depth >= kMaxPairingDepth) return;

    const size_t base = s->size;
    std::vector<uint32_t> counts; // openers of each type that this level has pushed

    for (token* q = parent->child; q; q = q->next) {
        if (q->child) token_pairs_match_pairs_inside_token(q, e, s, depth + 1);
        if (!valid_type(q->type)) continue;

        if (q->can_close && e->can_close_pair[q->type] && q->unmatched && s->size > base) {
            bool search = true;
            if (s->size - base > kCountCheckThreshold)
                search = any_opener_pairs_with(e, counts, q->type);
            for (size_t i = s->size; search && i > base; --i) {
                token* p = static_cast<token*>(s->item[i - 1]);
                const uint16_t pair = e->pair_type[p->type][q->type];
                if (!pair) continue;
                if (!e->empty_allowed[pair] && adjacent(p, q)) break;
                if (e->match_len[pair] && p->len != q->len) continue;

                token_pair_mate(p, q);
                while (s->size >= i) {
                    token* popped = static_cast<token*>(stack_pop(s));
                    --counts[popped->type];
                }
                if (e->should_prune[pair])
                    if (token* container = token_prune_graft(p, q, pair)) q = container;
                break;
            }
        }

        if (q->can_open && e->can_open_pair[q->type] && q->unmatched) {
            if (counts.empty()) counts.assign(TOKEN_TYPE_COUNT, 0);
            stack_push(s, q);
            ++counts[q->type];
        }
    }

    s->size = base;
}
