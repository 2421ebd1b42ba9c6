// SPDX-License-Identifier: MIT
#include "processor/delimiters.h"

#include "processor/char.h"
#include "processor/engine_state.h"
#include "processor/level_stack.h"

#include <array>
#include <iterator>

namespace {

// A delimiter: blank, line end (NUL included) or ASCII punctuation.
bool is_delimiter(unsigned char c) {
    return char_is_whitespace_or_line_ending_or_punctuation(c);
}
bool is_blank_or_end(unsigned char c) {
    return char_is_whitespace_or_line_ending(c);
}
bool is_star_or_underscore(unsigned char c) {
    return c == '*' || c == '_';
}

struct text_view {
    const unsigned char* s;
    size_t size; // bytes before the terminating NUL
    unsigned char at(size_t i) const { return i < size ? s[i] : 0; }
};

// Runs of stars and underscores, and the star runs' neighbourhood, are worked out
// once per run and shared by every token of the run, so that a run of any length
// costs time in proportion to its length.
struct run_cache {
    size_t su_start = 1, su_end = 0;     // bytes of the '*'/'_' run last examined
    size_t star_start = 1, star_end = 0; // bytes of the '*' run last examined
    size_t e = 0, m = 0;                 // star runs before and after its words
};

bool in(size_t pos, size_t start, size_t end) {
    return pos >= start && pos < end;
}

void find_su_run(const text_view& t, size_t pos, run_cache& c) {
    if (in(pos, c.su_start, c.su_end)) return;
    size_t start = pos;
    while (start > 0 && is_star_or_underscore(t.at(start - 1)))
        --start;
    size_t end = pos + 1;
    while (is_star_or_underscore(t.at(end)))
        ++end;
    c.su_start = start;
    c.su_end = end;
}

// The first character before the token's run of stars and underscores. False at
// the start of the text: reaching offset 0 counts as the start, and the byte at
// offset 0 itself is never examined.
bool char_before_run(const text_view& t, size_t pos, run_cache& c, unsigned char* before) {
    find_su_run(t, pos, c);
    if (c.su_start <= 1) return false;
    *before = t.at(c.su_start - 1);
    return true;
}

unsigned char char_after_run(const text_view& t, size_t pos, run_cache& c) {
    find_su_run(t, pos, c);
    return t.at(c.su_end);
}

void find_star_run(const text_view& t, size_t pos, run_cache& c) {
    if (in(pos, c.star_start, c.star_end)) return;
    size_t start = pos;
    while (start > 0 && t.at(start - 1) == '*')
        --start;
    size_t end = pos + 1;
    while (t.at(end) == '*')
        ++end;
    c.star_start = start;
    c.star_end = end;

    // e: stars ending at the nearest delimiter before the word preceding the run.
    c.e = 0;
    if (start > 0) {
        size_t p = start - 1;
        while (p > 0 && !is_delimiter(t.at(p)))
            --p;
        while (t.at(p) == '*') {
            ++c.e;
            if (p == 0) break;
            --p;
        }
    }
    // m: stars starting at the nearest delimiter after the word following the run.
    c.m = 0;
    size_t q = end;
    while (!is_delimiter(t.at(q)))
        ++q;
    while (t.at(q) == '*') {
        ++c.m;
        ++q;
    }
}

// Roles of a star inside a word come from comparing its run with the star runs
// around the neighbouring words.
void compare_star_runs(const text_view& t, token* star, run_cache& c) {
    find_star_run(t, star->start, c);
    const size_t g = c.star_end - c.star_start;
    const size_t e = c.e;
    const size_t m = c.m;

    if (e + m == 0) return;
    if (e + m == g) {
        if (e == m) {
            star->can_open = 0;
            star->can_close = 0;
        } else if (e == 0) {
            star->can_close = 0;
        } else if (m == 0) {
            star->can_open = 0;
        }
    } else if (e == g + m) {
        star->can_open = 0;
    } else if (m == e + g) {
        star->can_close = 0;
    } else {
        if (e != g) star->can_close = 0;
        if (g != m) star->can_open = 0;
    }
}

void assign_star(const text_view& t, token* star, run_cache& c) {
    unsigned char before = 0;
    if (!char_before_run(t, star->start, c, &before) || is_blank_or_end(before))
        star->can_close = 0;
    if (is_blank_or_end(char_after_run(t, star->start, c))) star->can_open = 0;
    if (star->can_open && star->can_close) compare_star_runs(t, star, c);
}

void assign_underscore(const text_view& t, token* u, run_cache& c) {
    unsigned char before = 0;
    if (!char_before_run(t, u->start, c, &before) || is_blank_or_end(before))
        u->can_close = 0;
    else if (char_is_alphanumeric(before))
        u->can_open = 0;
    const unsigned char after = char_after_run(t, u->start, c);
    if (is_blank_or_end(after))
        u->can_open = 0;
    else if (char_is_alphanumeric(after))
        u->can_close = 0;
}

void assign_quote(const text_view& t, token* q) {
    const size_t pos = q->start;
    if (pos == 0 || is_blank_or_end(t.at(pos - 1)))
        q->can_close = 0;
    else if (!is_delimiter(t.at(pos - 1)))
        q->can_open = 0;
    if (is_blank_or_end(t.at(pos + q->len))) q->can_open = 0;
}

bool is_apostrophe(const text_view& t, const token* q) {
    const size_t pos = q->start;
    if (pos == 0) return false;
    const unsigned char before = t.at(pos - 1);
    const unsigned char after = t.at(pos + 1);
    if (!is_delimiter(before) && !is_delimiter(after)) return true;
    return char_is_punctuation(before) && (after == 's' || after == 'S') &&
           is_delimiter(t.at(pos + 2));
}

void assign_dollar(const text_view& t, token* d) {
    const size_t pos = d->start;
    if (pos == 0 || is_blank_or_end(t.at(pos - 1)))
        d->can_close = 0;
    else if (!is_delimiter(t.at(pos - 1)))
        d->can_open = 0;
    const unsigned char after = t.at(pos + d->len);
    if (is_blank_or_end(after))
        d->can_open = 0;
    else if (!is_delimiter(after))
        d->can_close = 0;
}

// Unlinks and frees a token; constant time unless it ends its chain.
void remove_token(token* t) {
    if (!t->prev() || !t->next) {
        tokens_prune(t, t);
        return;
    }
    t->prev()->next = t->next;
    t->next->set_prev(t->prev());
    token_free(t);
}

// A caret or tilde without a partner in its word takes the rest of the word.
void take_rest_of_word(const text_view& t, token* marker) {
    size_t end = marker->start + 1;
    while (!is_delimiter(t.at(end)))
        ++end;
    if (end == marker->start + 1) return;

    while (token* next = marker->next) {
        if (next->start >= end) break;
        if (next->len <= end - next->start) {
            remove_token(next);
            continue;
        }
        if (next->type == TEXT || next->type == LIST_NUMBER) {
            next->len -= end - next->start;
            next->start = end;
        }
        break;
    }
    marker->len = end - marker->start;
    token_free(marker->child);
    marker->child = token_new_like(marker, TEXT, marker->start + 1, marker->len - 1);
}

void assign_script(const text_view& t, token* s) {
    const size_t pos = s->start;
    const unsigned char c = t.at(pos);
    if (pos > 0 && is_blank_or_end(t.at(pos - 1))) s->can_close = 0;
    if (is_blank_or_end(t.at(pos + 1))) s->can_open = 0;

    if (s->can_close) {
        bool found = false;
        for (size_t p = pos; p > 0 && !is_blank_or_end(t.at(p - 1)); --p)
            if (t.at(p - 1) == c) {
                found = true;
                break;
            }
        if (!found) s->can_close = 0;
    }
    if (s->can_open) {
        bool found = false;
        for (size_t p = pos + 1; !is_blank_or_end(t.at(p)); ++p)
            if (t.at(p) == c) {
                found = true;
                break;
            }
        if (!found) {
            s->can_open = 0;
            if (!s->can_close) take_rest_of_word(t, s);
        }
    }
}

bool descend_for_roles(unsigned short type) {
    switch (type) {
    case DOCUMENT:
    case LINE_LIST_BULLETED:
    case LINE_LIST_ENUMERATED:
    case BLOCK_BLOCKQUOTE:
    case BLOCK_PARA:
    case BLOCK_SETEXT_1:
    case BLOCK_SETEXT_2:
    case BLOCK_TABLE:
    case BLOCK_TABLE_SECTION:
    case BLOCK_TERM:
    case TABLE_ROW:
    case TABLE_CELL:
        return true;
    default:
        return (type >= BLOCK_DEFINITION_LIST && type <= BLOCK_DEF_LINK) ||
               (type >= BLOCK_H1 && type <= BLOCK_H6) ||
               (type >= BLOCK_LIST_BULLETED && type <= BLOCK_LIST_ITEM_TIGHT);
    }
}

// The types of the tokens below a top-level block, noted while roles are assigned,
// so that the pairing passes and the emphasis step can tell beforehand that they
// would change nothing. Pairing only nests tokens deeper and only turns openers
// into pair types (keeping a copy of the opener), so no pass meets a type that the
// census missed. A census cut short by the nesting limit is not complete.
struct type_census {
    token_type_set seen;
    bool complete = true;
};

// Notes every token of a chain and below, down to the nesting limit.
void note_chain(type_census& census, const token* chain, unsigned short depth) {
    if (depth >= kMaxInlineDepth) {
        census.complete = false;
        return;
    }
    for (const token* t = chain; t; t = t->next) {
        census.seen.add(t->type);
        if (t->child) note_chain(census, t->child, depth + 1);
    }
}

// By type: true for the types that assign_role does more with than descend into
// their children.
constexpr auto kHasRoleRule = [] {
    std::array<bool, 256> rule{};
    for (unsigned type :
         {BLOCK_META, CRITIC_SUB_DIV, STAR, UNDERSCORE, BACKTICK, DASH_N, QUOTE_SINGLE,
          QUOTE_DOUBLE, MATH_DOLLAR_SINGLE, MATH_DOLLAR_DOUBLE, SUPERSCRIPT, SUBSCRIPT})
        rule[type] = true;
    return rule;
}();
static_assert(TOKEN_TYPE_COUNT <= 256);

// The role of one child of a block at `depth`. Returns the last token it dealt with:
// `c`, or the second half when it split `c` in two. Sets `down` when `c`'s children
// take roles too: the caller then walks them, and notes them as it goes. Inline in the
// loop over a block's tokens: a call, with the registers its many rules need saved and
// restored, cost about as much as the rule a token takes.
[[gnu::always_inline]] inline token* assign_role(orv_engine* e, const text_view& t, run_cache& runs,
                                                 token* c, unsigned short depth,
                                                 type_census* census, bool& down) {
    const bool compatibility = e->extensions & EXT_COMPATIBILITY;
    token* const first = c;
    {
        switch (c->type) {
        case BLOCK_META:
            if (e->extensions & (EXT_COMPATIBILITY | EXT_SKIP_METADATA)) {
                c->type = BLOCK_PARA;
                down = true;
            }
            break;
        case CRITIC_SUB_DIV:
            if (c->len == 2) {
                token_split(c, c->start + 1, 1, CRITIC_SUB_DIV_B);
                c->type = CRITIC_SUB_DIV_A;
                c = c->next; // the new half needs no role
            }
            break;
        case STAR:
            assign_star(t, c, runs);
            break;
        case UNDERSCORE:
            assign_underscore(t, c, runs);
            break;
        case BACKTICK:
            if (c->len == 2 && c->start == 0) c->can_close = 0;
            break;
        case DASH_N:
            if (c->len == 1 && (e->extensions & EXT_SMART) &&
                !(c->start > 0 && char_is_digit(t.at(c->start - 1)) &&
                  char_is_digit(t.at(c->start + 1))))
                c->type = TEXT;
            break;
        case QUOTE_SINGLE:
            if (is_apostrophe(t, c))
                c->type = APOSTROPHE;
            else
                assign_quote(t, c);
            break;
        case QUOTE_DOUBLE:
            assign_quote(t, c);
            break;
        case MATH_DOLLAR_SINGLE:
        case MATH_DOLLAR_DOUBLE:
            if (!compatibility) assign_dollar(t, c);
            break;
        case SUPERSCRIPT:
        case SUBSCRIPT:
            if (compatibility)
                c->type = TEXT;
            else
                assign_script(t, c);
            break;
        default:
            if (c->child && descend_for_roles(c->type)) down = true;
            break;
        }
    }
    if (census) {
        for (const token* n = first;; n = n->next) {
            census->seen.add(n->type);
            if (n->child && !down) note_chain(*census, n->child, depth + 1);
            if (n == c) break;
        }
    }
    return c;
}

// Roles for the tokens below `block`, which lies at `depth`. The walk keeps the tokens
// it went down into on a level_stack, not in native frames: a block of lists nested a
// thousand deep touched some 150 bytes of stack a level.
void assign_roles(orv_engine* e, token* block, unsigned short depth, type_census* census) {
    if (depth >= kMaxInlineDepth) {
        if (census) census->complete = false;
        return;
    }
    const text_view t{reinterpret_cast<const unsigned char*>(e->source->text), e->source->length};
    // What it holds follows from the text alone, so that one serves every level.
    run_cache runs;
    level_stack<token*> above;
    token* c = block->child;
    for (;;) {
        if (!c) { // the level is done: on past the token it went down into
            if (above.empty()) return;
            c = above.pop()->next;
            --depth;
            continue;
        }
        // Most tokens are plain text: nothing to decide and nothing below them.
        if (!c->child && c->type < kHasRoleRule.size() && !kHasRoleRule[c->type]) {
            if (census) census->seen.add(c->type);
            c = c->next;
            continue;
        }
        bool down = false;
        c = assign_role(e, t, runs, c, depth, census, down);
        if (down && depth + 1 < kMaxInlineDepth) {
            above.push(c);
            ++depth;
            c = c->child;
            continue;
        }
        if (down && census) census->complete = false;
        c = c->next;
    }
}

// How the pairing passes treat a block: pass into its children, pair inside it, or
// both (tables).
enum class PairingReach { None, Children, Inside, InsideAndChildren };

PairingReach pairing_reach(unsigned short type) {
    switch (type) {
    case DOCUMENT:
    case BLOCK_LIST_BULLETED:
    case BLOCK_LIST_BULLETED_LOOSE:
    case BLOCK_LIST_ENUMERATED:
    case BLOCK_LIST_ENUMERATED_LOOSE:
        return PairingReach::Children;
    case LINE_TABLE:
    case BLOCK_TABLE:
        return PairingReach::InsideAndChildren;
    // The matcher already pairs everything an item holds, nested lists included.
    // Running it again over the item's blocks would see the openers that a first
    // pair abandoned and could pair them across it.
    case BLOCK_LIST_ITEM:
    case BLOCK_LIST_ITEM_TIGHT:
    case BLOCK_BLOCKQUOTE:
    case BLOCK_PARA:
    case BLOCK_SETEXT_1:
    case BLOCK_SETEXT_2:
    case BLOCK_TERM:
        return PairingReach::Inside;
    default:
        return (type >= BLOCK_DEFINITION_LIST && type <= BLOCK_DEF_LINK) ||
                       (type >= BLOCK_H1 && type <= BLOCK_H6)
                   ? PairingReach::Inside
                   : PairingReach::None;
    }
}

// True for the blocks whose tokens the pairing passes reach.
bool pairing_reaches(unsigned short type) {
    return pairing_reach(type) != PairingReach::None;
}

void pair_in_block(token* block, token_pair_engine* table, stack* s, unsigned short depth) {
    if (!block || depth >= kMaxInlineDepth) return;
    const PairingReach reach = pairing_reach(block->type);
    if (reach == PairingReach::Inside || reach == PairingReach::InsideAndChildren)
        token_pairs_match_pairs_inside_token(block, table, s, 0);
    if (reach == PairingReach::Children || reach == PairingReach::InsideAndChildren)
        for (token* c = block->child; c; c = c->next)
            pair_in_block(c, table, s, depth + 1);
}

// The emphasis step grafts outer pairs before inner ones, so the general operation's
// check that walks the run would make nested emphasis cost the square of its depth;
// a matched pair is a well-formed run (`q` is a later sibling of `p`).
token* graft_pair(token* p, token* q, unsigned short pair_type) {
    token* container = token_graft_run(p, q, pair_type);
    return container ? container : p;
}

// Makes the container of a matched star or underscore pair that opens at `p`.
token* make_emphasis(token* p) {
    token* q = p->mate();
    token* r = p->next;
    token* q_prev = q->prev();
    unsigned short pair_type = PAIR_EMPHASIS;

    if (r && r != q && r->type == p->type && r->start - p->start == p->len && r->mate() &&
        r->mate() == q_prev && q_prev != p && q->start - q_prev->start == q_prev->len) {
        p->type = STRONG_START;
        p->len = 2;
        q->type = STRONG_STOP;
        q->start -= 1;
        q->len = 2;
        remove_token(r);
        remove_token(q_prev);
        pair_type = PAIR_STRONG;
    } else {
        p->type = EMPH_START;
        q->type = EMPH_STOP;
    }
    return graft_pair(p, q, pair_type);
}

// `p`, or the container of its emphasis when it opens a matched star or underscore pair.
token* with_emphasis(token* p) {
    if (p->mate() && (p->type == STAR || p->type == UNDERSCORE) && p->mate()->start > p->start)
        return make_emphasis(p);
    return p;
}

// Whether the step goes into `p`'s children: code and math hold no emphasis.
bool emphasis_goes_inside(const token* p) {
    return p->child && p->type != PAIR_BACKTICK && p->type != PAIR_MATH;
}

// The emphasis step for one token of a chain at `depth` and everything below it, outer
// pairs before inner ones; returns the token that now stands in its place. The tokens it
// went down into wait on a level_stack, not in native frames, as in assign_roles.
token* emphasis_at(token* p, unsigned short depth) {
    token* const top = with_emphasis(p);
    level_stack<token*> above;
    token* t = top;
    for (;;) {
        if (emphasis_goes_inside(t) && depth + 1 < kMaxInlineDepth) {
            above.push(t);
            ++depth;
            t = with_emphasis(t->child);
            continue;
        }
        while (!above.empty() && !t->next) {
            t = above.pop();
            --depth;
        }
        if (above.empty()) return top;
        t = with_emphasis(t->next);
    }
}

void emphasis_in_chain(token* chain, unsigned short depth) {
    if (depth >= kMaxInlineDepth) return;
    for (token* p = chain; p; p = p->next)
        p = emphasis_at(p, depth);
}

} // namespace

void orv_assign_ambidextrous_tokens_in_block(orv_engine* e, token* block, size_t /*offset*/) {
    if (!e || !e->source || !block) return;
    assign_roles(e, block, 0, nullptr);
}

token_type_set orv_role_types() {
    // Made once, at compile time: every conversion asks.
    static constexpr token_type_set kTypes = [] {
        token_type_set types;
        for (unsigned type = 0; type < kHasRoleRule.size(); ++type)
            if (kHasRoleRule[type]) types.add(type);
        return types;
    }();
    return kTypes;
}

token_type_set orv_pairing_types(const orv_engine* e) {
    token_type_set types;
    if (!e) return types;
    for (const token_pair_engine* table :
         {e->critic_pairings, e->html_pairings, e->bracket_pairings, e->emph_pairings}) {
        if (!table) continue;
        for (size_t i = 0; i < std::size(types.bits); ++i)
            types.bits[i] |= table->openers.bits[i] | table->closers.bits[i];
    }
    return types;
}

void orv_pair_tokens_in_block(token* block, token_pair_engine* table, stack* s) {
    if (!table || !s) return;
    pair_in_block(block, table, s, 0);
}

void orv_pair_tokens_in_chain(token* chain, token_pair_engine* table, stack* s) {
    for (token* t = chain; t; t = t->next)
        orv_pair_tokens_in_block(t, table, s);
}

void pair_emphasis_tokens(token* chain) {
    emphasis_in_chain(chain, 0);
}

namespace {

// The pairing tables of the inline stages, in the order they run.
std::array<token_pair_engine*, kInlineStageTables> inline_stage_tables(const orv_engine* e) {
    return {e->critic_pairings, e->html_pairings, orv_bracket_pairings_for_parse(e),
            e->emph_pairings};
}

// Whether a table's rows may go through every inline stage one row at a time: no
// pair is made between two rows, nor between a row and its table or part (each pairing
// level keeps its openers to itself, and neither parts nor rows open or close
// anything), and no stage reaches from one row into another. A wide table's rows then
// pass the stages while their tokens are in cache, and the pairs waiting for their
// emphasis are a row's, not the whole table's: in a table of a million bytes of marked
// cells those were hundreds of thousands of entries of the mate table, each looked up
// in a different place of tens of megabytes.
bool rows_pass_alone(const token* table, const token_type_set& pairing) {
    for (const token* part = table->child; part; part = part->next) {
        if (part->type != BLOCK_TABLE_HEADER && part->type != BLOCK_TABLE_SECTION) return false;
        for (const token* row = part->child; row; row = row->next)
            if (row->mated || pairing.has(row->type) ||
                (row->type < kHasRoleRule.size() && kHasRoleRule[row->type]))
                return false;
    }
    return true;
}

// The depths at which the stages over a whole block meet a table's rows: the roles
// walk takes a row's children at `roles`, the pairing walk a row at `pairing`, the
// emphasis step a row at `emphasis`.
struct row_depths {
    unsigned short roles;
    unsigned short pairing;
    unsigned short emphasis;
};

// A table at the top level: the stages start at it (depth 0), its parts at 1.
constexpr row_depths kTopTableRows{3, 2, 2};
// A table that a quote at the top level holds (see set_block_tables_apart).
constexpr row_depths kQuoteTableRows{4, 3, 3};

// The inline stages over such a table, row by row: for each row what the stages over
// the whole block do with it, at the depths where they meet it. The rows of its first
// part get no roles.
void inlines_of_row(orv_engine* e, token* row, bool roles, stack* s,
                    const std::array<token_pair_engine*, kInlineStageTables>& tables,
                    bool* backticks, row_depths depths) {
    type_census census;
    census.seen.add(row->type);
    if (row->child && roles && descend_for_roles(row->type))
        assign_roles(e, row, depths.roles, &census);
    else if (row->child)
        note_chain(census, row->child, depths.roles);
    if (backticks && (!census.complete || census.seen.has(BACKTICK))) *backticks = true;
    for (token_pair_engine* pairs : tables) {
        if (!pairs || !s || !pairs->pairings) continue;
        if (census.complete &&
            !(census.seen.intersects(pairs->openers) && census.seen.intersects(pairs->closers)))
            continue;
        token_pairs_match_pairs_inside_token(row, pairs, s, depths.pairing);
    }
    if (!census.complete || census.seen.has(STAR) || census.seen.has(UNDERSCORE))
        emphasis_at(row, depths.emphasis);
}

void inlines_by_row(orv_engine* e, token* table, stack* s,
                    const std::array<token_pair_engine*, kInlineStageTables>& tables,
                    bool* backticks, row_depths depths) {
    for (token* part = table->child; part; part = part->next) {
        const bool roles = descend_for_roles(part->type);
        for (token* row = part->child; row; row = row->next)
            inlines_of_row(e, row, roles, s, tables, backticks, depths);
    }
}

// Tables a quote holds, or a list's items, set apart from their block: their rows go
// through the stages first, row by row as a table's at the top level, and the block's
// own stages then pass over each as over a leaf, its parts hidden from them until
// they are done. A table holds its pairs and roles within itself, so that the rest of
// its block is paired as it would be with the table in it. As many as fit here; any
// more go through the block's stages with it.
constexpr size_t kTablesSetApart = 16;

struct tables_set_apart {
    struct table_parts {
        token* table;
        token* parts;
    };
    table_parts held[kTablesSetApart];
    size_t count = 0;

    // Gives each table its parts back.
    ~tables_set_apart() {
        for (size_t i = 0; i < count; ++i)
            held[i].table->child = held[i].parts;
    }
};

bool is_list(unsigned short type) {
    return type == BLOCK_LIST_BULLETED || type == BLOCK_LIST_BULLETED_LOOSE ||
           type == BLOCK_LIST_ENUMERATED || type == BLOCK_LIST_ENUMERATED_LOOSE;
}

// The tables among `parent`'s children, their rows met at `depths`, put through the
// stages and set apart.
void set_tables_apart(orv_engine* e, token* parent, stack* s,
                      const std::array<token_pair_engine*, kInlineStageTables>& tables,
                      bool* backticks, row_depths depths, tables_set_apart& apart) {
    for (token* t = parent->child; t && apart.count < kTablesSetApart; t = t->next) {
        if (t->type != BLOCK_TABLE || !t->child || !rows_pass_alone(t, orv_pairing_types(e)))
            continue;
        inlines_by_row(e, t, s, tables, backticks, depths);
        apart.held[apart.count++] = {t, t->child};
        t->child = nullptr;
    }
}

// A top-level quote's tables (its children: the block at depth 0 starts the pairing
// walk, the tables at 1) and a top-level list's (its items' children: the items at 1
// start the pairing walk, the tables at 2).
void set_block_tables_apart(orv_engine* e, token* block, stack* s,
                            const std::array<token_pair_engine*, kInlineStageTables>& tables,
                            bool* backticks, tables_set_apart& apart) {
    if (block->type == BLOCK_BLOCKQUOTE) {
        set_tables_apart(e, block, s, tables, backticks, kQuoteTableRows, apart);
    } else if (is_list(block->type)) {
        for (token* item = block->child; item; item = item->next)
            if (item->type == BLOCK_LIST_ITEM || item->type == BLOCK_LIST_ITEM_TIGHT)
                set_tables_apart(e, item, s, tables, backticks, {5, 3, 4}, apart);
    }
}

} // namespace

void orv_parse_table_row_inlines(orv_engine* e, token* row, stack* s, bool in_quote, bool in_head) {
    if (!e || !e->source || !row) return;
    inlines_of_row(e, row, descend_for_roles(in_head ? BLOCK_TABLE_HEADER : BLOCK_TABLE_SECTION), s,
                   inline_stage_tables(e), nullptr, in_quote ? kQuoteTableRows : kTopTableRows);
}

void orv_pair_roleless_paragraph(orv_engine* e, token* root, stack* s, uint8_t tables_met) {
    if (!e || !root || !root->child || !s) return;
    const auto tables = inline_stage_tables(e);
    for (size_t i = 0; i < tables.size(); ++i) {
        token_pair_engine* table = tables[i];
        if (!table || !table->pairings) continue;
        // A pass without both an opener and a closer of its table would change nothing.
        if (!(tables_met >> i & 1) || !(tables_met >> (kInlineStageTables + i) & 1)) continue;
        pair_in_block(root->child, table, s, 1);
    }
}

void orv_parse_inlines(orv_engine* e, token* root, stack* s, bool* backticks) {
    if (!e || !e->source || !root) return;
    const auto tables = inline_stage_tables(e);
    if (root->type != DOCUMENT) {
        if (backticks) *backticks = true;
        orv_assign_ambidextrous_tokens_in_block(e, root, 0);
        for (token_pair_engine* table : tables)
            orv_pair_tokens_in_block(root, table, s);
        pair_emphasis_tokens(root->child);
        return;
    }
    // The document's own children are blocks: no pair is made among them and no
    // stage reaches from one into another, so each goes through every stage in turn
    // while its tokens are still in cache.
    const text_view t{reinterpret_cast<const unsigned char*>(e->source->text), e->source->length};
    // A block that no pairing pass reaches gets no pairs, and so nothing from the
    // emphasis step either. A pass without both an opener and a closer of its
    // table among the block's types, and the emphasis step without stars and
    // underscores, would change nothing as well; those are skipped too.
    run_cache runs;
    for (token* c = root->child; c; c = c->next) {
        if (c->type == BLOCK_TABLE && rows_pass_alone(c, orv_pairing_types(e))) {
            inlines_by_row(e, c, s, tables, backticks, kTopTableRows);
            continue;
        }
        tables_set_apart apart;
        set_block_tables_apart(e, c, s, tables, backticks, apart);
        type_census census;
        // Roles may turn metadata into a paragraph.
        const bool noted = pairing_reaches(c->type) || c->type == BLOCK_META;
        bool down = false;
        token* last = assign_role(e, t, runs, c, 0, noted ? &census : nullptr, down);
        if (down) assign_roles(e, c, 1, noted ? &census : nullptr);
        bool reached = false;
        for (token* b = c;; b = b->next) {
            reached = reached || pairing_reaches(b->type);
            if (b == last) break;
        }
        if (reached && !noted) census.complete = false;
        if (backticks && reached && (!census.complete || census.seen.has(BACKTICK)))
            *backticks = true;
        for (token_pair_engine* table : tables) {
            if (!reached || !table || !s || !table->pairings) continue;
            if (census.complete &&
                !(census.seen.intersects(table->openers) && census.seen.intersects(table->closers)))
                continue;
            for (token* b = c;; b = b->next) {
                pair_in_block(b, table, s, 1);
                if (b == last) break;
            }
        }
        const bool emphasis =
            reached && (!census.complete || census.seen.has(STAR) || census.seen.has(UNDERSCORE));
        for (token* b = c;; b = b->next) {
            if (emphasis) b = emphasis_at(b, 0);
            if (b == last || !b->next) {
                c = b;
                break;
            }
        }
    }
}
