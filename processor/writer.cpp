// SPDX-License-Identifier: MIT
#include "processor/writer.h"

#include "processor/engine_state.h"
#include "processor/export.h"
#include "processor/label.h"
#include "processor/orvelle.h"
#include "processor/scanners.h"
#include "processor/table_rows.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool is_blank_type(unsigned type) {
    return type == INDENT_TAB || type == INDENT_SPACE || type == NON_INDENT_SPACE;
}

bool is_line_end_type(unsigned type) {
    return type == LINEBREAK || type == NEWLINE;
}

// Copy of source[start, start + len), stopping at a NUL.
char* copy_range(const char* source, size_t start, size_t len) {
    if (!source) return nullptr;
    return writer_strndup(source + start, len);
}

// Note and variable references: brackets whose text is a key of their own (a term
// the automatic search marked has the same type, but no markers, and is text; a
// glossary's pair made one token, "[?a]", is a reference as its markers would make it).
bool is_reference_pair(const token* t, const char* source) {
    if (!t->child) return t->type == PAIR_BRACKET_GLOSSARY && whole_bracket_pair(t, source);
    switch (t->type) {
    case PAIR_BRACKET_ABBREVIATION:
    case PAIR_BRACKET_FOOTNOTE:
    case PAIR_BRACKET_GLOSSARY:
    case PAIR_BRACKET_CITATION:
    case PAIR_BRACKET_VARIABLE:
        return true;
    default:
        return false;
    }
}

// Only a single space counts as space here; a tab or two spaces are content. The length is tested
// first, so an empty token reads no byte.
bool text_is_empty_or_space(const token* t, const char* source) {
    return t->len == 0 || (t->len == 1 && source[t->start] == ' ');
}

} // namespace

// Reads at most `n` bytes, so `text` needs no NUL within them. The copy ends in a NUL and comes
// from malloc: the caller frees it.
char* writer_strndup(const char* text, size_t n) {
    if (!text) return nullptr;
    size_t len = strnlen(text, n);
    char* copy = static_cast<char*>(malloc(len + 1));
    if (!copy) return nullptr;
    memcpy(copy, text, len);
    copy[len] = '\0';
    return copy;
}

char* html_strdup(const char* text) {
    return text ? strdup(text) : nullptr;
}

char* label_from_token(const char* source, const token* t) {
    if (!source || !t) return nullptr;
    return label_from_bytes(source + t->start, t->len);
}

// The new type makes a later find_manual_label return this token at once, without counting
// brackets again, and lets header_clean_trailing_whitespace pass over it.
token* manual_label_from_header(token* header, const char* source) {
    token* label = find_manual_label(header, source);
    if (label) label->type = HEADER_LABEL;
    return label;
}

// Walks back from the header's last child over blanks, heading markers, skipped tokens and line
// ends. The first token of another kind decides: only a HEADER_LABEL or a plain bracket pair can
// be the label, so a bracket with text after it is not one.
const token* find_manual_label(const token* header, const char* source) {
    if (!header || !source) return nullptr;
    for (const token* t = token_chain_last(header->child); t; t = t->prev()) {
        const unsigned type = t->type;
        if (is_blank_type(type) || (type >= MARKER_H1 && type <= MARKER_SETEXT_2) ||
            type == SKIPPED || is_line_end_type(type))
            continue;
        if (type == TEXT && text_is_empty_or_space(t, source)) continue;
        if (type == HEADER_LABEL) return t;
        if (type != PAIR_BRACKET) return nullptr;
        // An odd number of brackets right before it makes this the second half
        // of a reference '[text][label]', not a label.
        int brackets_before = 0;
        // In "[a][b]" one pair stands before "[b]", so it belongs to a reference; in "[a][b][c]"
        // two stand before "[c]", which pair up and leave "[c]" as the label.
        for (const token* p = t->prev(); p && p->type == PAIR_BRACKET; p = p->prev())
            ++brackets_before;
        if (brackets_before % 2) return nullptr;
        return t;
    }
    return nullptr;
}

token* find_manual_label(token* header, const char* source) {
    // Casting const away is sound because the header came in as non-const, and the token found is
    // one of its children.
    return const_cast<token*>(find_manual_label(static_cast<const token*>(header), source));
}

// Unlike label_of_header, this changes the tree: a manual label found is retyped before the label
// is made.
char* label_from_header(const char* source, token* header, scratch_pad* scratch) {
    if (!source || !header) return nullptr;
    manual_label_from_header(header, source);
    return label_of_header(source, header, scratch);
}

// Sources of the label in order of precedence: a manual label, a random number if the extension
// asks for it, then the header's own text. Only the random case changes state, in `scratch` and
// its generator.
char* label_of_header(const char* source, const token* header, scratch_pad* scratch) {
    if (!source || !header) return nullptr;
    if (const token* manual = find_manual_label(header, source))
        return label_from_token(source, manual);
    if (scratch && (scratch->extensions & EXT_RANDOM_LABELS)) {
        orv_random& random = scratch->engine_state->random;
        // Seeding again for each header makes its number depend only on the seed and on how many
        // random labels came before. Labels must therefore be asked for in the same order and
        // equally often to come out the same. It also resets the engine's shared generator for
        // whoever draws next.
        random.seed(static_cast<unsigned>(scratch->label_counter + scratch->label_seed));
        char number[16];
        snprintf(number, sizeof number, "%d", random.next() % 32000 + 1);
        ++scratch->label_counter;
        return strdup(number);
    }
    // The underline must not get into the label: for a header starting at 10 whose marker starts
    // at 16, the six bytes from 10 are used.
    if (header_text_ends_at_underline(header)) {
        const token* last = token_chain_last(header->child);
        return label_from_bytes(source + header->start, last->start - header->start);
    }
    return label_from_token(source, header);
}

// The check that the marker does not start before the header keeps the subtraction in
// label_of_header from wrapping.
bool header_text_ends_at_underline(const token* header) {
    const token* last = header ? token_chain_last(header->child) : nullptr;
    return last && (last->type == MARKER_SETEXT_1 || last->type == MARKER_SETEXT_2) &&
           last->start >= header->start;
}

namespace {

const header_labels::entry* kept_header_label(const token* header, const scratch_pad* scratch) {
    return scratch && scratch->engine_state ? scratch->engine_state->headers.find(header) : nullptr;
}

} // namespace

label_text header_label(const char* source, const token* header, scratch_pad* scratch) {
    if (source && header) {
        if (const header_labels::entry* kept = kept_header_label(header, scratch)) {
            // A random label is drawn for a header without a manual label, in turn.
            const bool random = scratch->extensions & EXT_RANDOM_LABELS;
            // A kept label is made as header_link_label makes it, without cutting an underline, so
            // it serves here only where label_of_header would give the same. With random labels, a
            // header without a manual one has to go through label_of_header, which also advances
            // the counter.
            if (kept->manual || (!random && !kept->ends_at_underline))
                return label_text::kept(kept->link_label);
        }
    }
    return label_text(label_of_header(source, header, scratch));
}

// Never draws a random number and never advances the label counter, so it can be called any number
// of times without shifting the labels of later headers.
label_text header_link_label(const char* source, const token* header, scratch_pad* scratch) {
    if (!source || !header) return {};
    if (const header_labels::entry* kept = kept_header_label(header, scratch))
        return label_text::kept(kept->link_label);
    const token* manual = find_manual_label(header, source);
    return label_text(label_from_token(source, manual ? manual : header));
}

char* clean_string_from_range(const char* source, size_t start, size_t len, bool lowercase) {
    return source ? clean_bytes(source + start, len, lowercase, false) : nullptr;
}

char* clean_string_from_token(const char* source, const token* t, bool lowercase) {
    if (!t) return nullptr;
    return clean_string_from_range(source, t->start, t->len, lowercase);
}

// Builds, without touching the heap, the marker, text and marker tokens that a pair kept as one
// token stands for. The links point at members of this object, so they hold only while it stays
// alive and in place.
spelled_bracket_pair::spelled_bracket_pair(const token* whole)
    : pair(*whole), open{}, text{}, close{} {
    // A plain pair opens with one byte, the others with two. For "[?a]" at 5, four bytes long, the
    // text is one byte at 7 and the closing bracket is at 8. The pair must be at least one byte
    // longer than its opener.
    const uint32_t marker = whole->type == PAIR_BRACKET ? 1 : 2;
    open.type = whole->type == PAIR_BRACKET_IMAGE      ? BRACKET_IMAGE_LEFT
                : whole->type == PAIR_BRACKET_GLOSSARY ? BRACKET_GLOSSARY_LEFT
                                                       : BRACKET_LEFT;
    open.start = whole->start;
    open.len = marker;
    text.type = TEXT;
    text.start = whole->start + marker;
    text.len = whole->len - marker - 1;
    close.type = BRACKET_RIGHT;
    close.start = whole->start + whole->len - 1;
    close.len = 1;
    open.next = &text;
    text.set_prev(&open);
    text.next = &close;
    close.set_prev(&text);
    open.set_tail(&close);
    open.mated = kMateIsChainLast;
    close.mated = kMateIsChainFirst;
    pair.in_arena = kTokenOnHeap; // no arena's slot: nothing may look for its arena
    pair.mated = kNoMate;
    pair.child = &open;
}

// Puts one footnote pair inside another where the token stands for nested ones. True also means
// there was nothing to unfold; false means only that no token could be made, and the pair is then
// unchanged.
bool unfold_footnote_pair(token* pair, const char* source) {
    if (!pair || !source || folded_footnote_levels(pair, source) == 0) return true;
    // Two bytes go at the front and one at the back: a pair at 10 of 8 bytes gets an inner one at
    // 12 of 5 bytes.
    token* inner = token_new_like(pair, PAIR_BRACKET_FOOTNOTE, pair->start + 2, pair->len - 3);
    if (!inner) return false;
    // The inner pair takes over the children before it becomes the only child of the outer one; in
    // the other order they would be lost.
    inner->child = pair->child;
    inner->can_open = 0;
    inner->can_close = 0;
    inner->unmatched = 0;
    pair->child = inner;
    return true;
}

// Both markers are made before anything is linked, so a failure leaves the pair as it was. False
// also covers a pair to which this does not apply, so it does not by itself mean that memory ran
// out.
bool spell_out_footnote_markers(token* pair) {
    if (!pair || !footnote_pair_without_markers(pair)) return false;
    token* open = token_new_like(pair, BRACKET_FOOTNOTE_LEFT, pair->start, 2);
    token* close =
        open ? token_new_like(pair, BRACKET_RIGHT, pair->start + pair->len - 1, 1) : nullptr;
    if (!close) {
        token_free(open);
        return false;
    }
    token* first = pair->child;
    // Looked up while `first` still heads the chain; after the relinking `open` is the head and
    // carries the tail.
    token* last = token_chain_last(first);
    first->set_prev(open);
    open->next = first;
    open->set_tail(close);
    last->next = close;
    close->set_prev(last);
    pair->child = open;
    open->can_close = 0;
    close->can_open = 0;
    open->unmatched = 0;
    close->unmatched = 0;
    open->mated = kMateIsChainLast;
    close->mated = kMateIsChainFirst;
    return true;
}

// Gives a pair kept as one token real child tokens, the lasting counterpart of
// spelled_bracket_pair. False if the token is no such pair or memory runs out.
bool spell_out_bracket_pair(token* whole, const char* source) {
    if (!whole || !whole_bracket_pair(whole, source)) return false;
    // Only types and spans are taken from this local object. Its own tokens end with the call and
    // must not be linked into the tree.
    const spelled_bracket_pair spelled(whole);
    token* made[3] = {};
    const token* parts[3] = {&spelled.open, &spelled.text, &spelled.close};
    // All three are made before the first is appended, so a failure halfway can free them and
    // leave `whole` without children.
    for (size_t i = 0; i < 3; ++i) {
        made[i] = token_new_like(whole, parts[i]->type, parts[i]->start, parts[i]->len);
        if (!made[i]) {
            for (size_t j = 0; j < i; ++j)
                token_free(made[j]);
            return false;
        }
    }
    for (token* t : made)
        token_append_child(whole, t);
    // Paired as a graft of the markers and their run leaves a pair.
    made[0]->can_open = 1;
    made[2]->can_close = 1;
    made[0]->mated = kMateIsChainLast;
    made[2]->mated = kMateIsChainFirst;
    return true;
}

// Gives the range between a pair's markers. On false `*start` and `*len` are left as they were, so
// callers must test the result; on true the range may still be empty.
bool text_range_inside_pair(const char* source, const token* pair, size_t* start, size_t* len) {
    if (source && pair && whole_bracket_pair(pair, source)) {
        // The spelled-out tokens are needed just for this call: what it hands back are offsets
        // into the source, not pointers.
        const spelled_bracket_pair spelled(pair);
        return text_range_inside_pair(source, &spelled.pair, start, len);
    }
    if (!source || !pair || !pair->child) return false;
    if (footnote_pair_without_markers(pair)) {
        // As below for "[^" and its mate "]": the caret stays, the key of "[^a]" is "^a".
        *start = pair->start + 1;
        *len = pair->len - 2;
        return true;
    }
    const token* opener = pair->child;
    size_t front = 0;
    size_t back = 0;
    // The closing marker's length is taken off both ends, so a longer opener leaves its extra byte
    // in the range: "[?a]" with a mate of one byte gives "?a". Without a mate, the whole opener
    // and one byte at the end go.
    if (opener->mate()) {
        front = back = opener->mate()->len;
    } else {
        front = opener->len;
        back = 1;
    }
    // The first test makes sure that `pair->len - front` in the second cannot wrap. Markers longer
    // than the pair give an empty range, not a failure.
    if (front > pair->len || back > pair->len - front) {
        *start = 0;
        *len = 0;
    } else {
        *start = pair->start + front;
        *len = pair->len - front - back;
    }
    return true;
}

char* clean_inside_pair(const char* source, const token* t, bool lowercase) {
    size_t start = 0;
    size_t len = 0;
    if (!text_range_inside_pair(source, t, &start, &len)) return nullptr;
    return clean_string_from_range(source, start, len, lowercase);
}

// source[start, start + len) without the spans of the reference pairs among the
// descendants of `t`, stopping at a NUL. Only the tokens outside those pairs are
// visited, so the texts of all levels of a nesting together cost its size once.
char* own_text_in_range(const char* source, const token* t, size_t start, size_t len) {
    // For "see [^n] now" with the reference at 4, four bytes long, "see " is appended, `from`
    // moves to 8 and the rest adds " now". Both spaces around the reference stay.
    if (!source || !t) return nullptr;
    std::string own;
    size_t from = start;
    const size_t end = start + len;
    std::vector<const token*> rest; // where each level entered goes on
    const token* c = t->child;
    while (c || !rest.empty()) {
        if (!c) {
            c = rest.back();
            rest.pop_back();
        } else if (is_reference_pair(c, source)) {
            // A reference that starts before `from` or at or past `end` cuts nothing. One that
            // runs over the end of the range moves `from` to `end`, so no tail is appended.
            if (c->start >= from && c->start < end) {
                own.append(source + from, c->start - from);
                from = std::min<size_t>(end, size_t{c->start} + c->len);
            }
            c = c->next;
        } else if (c->child) {
            // This may push a null when `c` is the last of its chain; the loop then just pops
            // again until a token turns up or no level is left.
            rest.push_back(c->next);
            c = c->child;
        } else {
            c = c->next;
        }
    }
    if (from < end) own.append(source + from, end - from);
    return writer_strndup(own.data(), own.size());
}

char* own_text_of_token(const char* source, const token* t) {
    if (!t) return nullptr;
    return own_text_in_range(source, t, t->start, t->len);
}

char* own_text_inside_pair(const char* source, const token* pair) {
    size_t start = 0;
    size_t len = 0;
    if (!text_range_inside_pair(source, pair, &start, &len)) return nullptr;
    // The walk begins at the pair's children, so a pair that is itself a reference is not cut out
    // of its own text.
    return own_text_in_range(source, pair, start, len);
}

// Unlike own_text_inside_pair, this keeps the text of references nested in the pair.
char* text_inside_pair(const char* source, const token* pair) {
    size_t start = 0;
    size_t len = 0;
    if (!text_range_inside_pair(source, pair, &start, &len)) return nullptr;
    return copy_range(source, start, len);
}

// A type not listed is written as its whole source span, which already contains its children's
// text. A type whose own markers must not show has to be listed in one of the first two groups.
raw_writing raw_writing_of(unsigned short type) {
    switch (type) {
    case BLOCK_HTML:
    case PAIR_EMPHASIS:
    case PAIR_STRONG:
        return raw_writing::children;
    case EMPH_START:
    case EMPH_STOP:
    case STRONG_START:
    case STRONG_STOP:
    case MARKER_BLOCKQUOTE:
    case SKIPPED:
        return raw_writing::nothing;
    default:
        return raw_writing::source;
    }
}

void print_token_raw(DString* out, const char* source, const token* t) {
    if (!out || !source || !t) return;
    // Containers write their children in place of their own text; a work list
    // keeps deep nesting off the call stack.
    std::vector<const token*> pending{t};
    while (!pending.empty()) {
        const token* cur = pending.back();
        pending.pop_back();
        switch (raw_writing_of(cur->type)) {
        case raw_writing::children: {
            std::vector<const token*> kids;
            for (const token* c = cur->child; c; c = c->next)
                kids.push_back(c);
            // Pushed in reverse so that the first child is on top: children a, b, c go in as c, b,
            // a and are written as a, b, c, each with its descendants before the next.
            pending.insert(pending.end(), kids.rbegin(), kids.rend());
            break;
        }
        case raw_writing::nothing:
            break;
        case raw_writing::source:
            d_string_append_bytes(out, source + cur->start, cur->len);
        }
    }
}

void print_token_tree_raw(DString* out, const char* source, const token* t) {
    for (; t; t = t->next)
        print_token_raw(out, source, t);
}

// Only spaces and tabs go; a line end stops the trimming. The length alone shrinks, so the buffer
// keeps its memory for further appending.
void trim_trailing_whitespace_d_string(DString* out) {
    if (!out) return;
    while (out->length > 0 &&
           (out->text[out->length - 1] == ' ' || out->text[out->length - 1] == '\t'))
        --out->length;
    out->text[out->length] = '\0';
}

short raw_level_for_header(const token* header) {
    if (!header) return 0;
    // Relies on the six types being consecutive: BLOCK_H3 lies two past BLOCK_H1 and gives 3. A
    // result of 0 means the token is no header.
    if (header->type >= BLOCK_H1 && header->type <= BLOCK_H6) return header->type - BLOCK_H1 + 1;
    if (header->type == BLOCK_SETEXT_1) return 1;
    if (header->type == BLOCK_SETEXT_2) return 2;
    return 0;
}

// Works from the last token of the chain towards the first and stops at the first one with
// content. Tokens are emptied or retyped, never unlinked, so pointers to them and the chain stay
// valid.
void header_clean_trailing_whitespace(token* first, const char* source) {
    if (!first || !source) return;
    for (token* t = token_chain_last(first); t; t = t->prev()) {
        const unsigned type = t->type;
        if (is_blank_type(type)) {
            // An empty text token writes no bytes, while the blank stays in its place in the
            // chain.
            t->type = TEXT;
            t->len = 0;
        } else if (type >= LINEBREAK && type <= NEWLINE_SPACE) {
            token_trim_whitespace(t, source);
        } else if ((type >= MARKER_H1 && type <= MARKER_H6) || type == HEADER_LABEL) {
            // passed
        } else if (type == MARKER_SETEXT_1 || type == MARKER_SETEXT_2) {
            // The line end before the underline becomes a blank, so the next step of this loop
            // empties it like any other and goes on to trim the text before it.
            if (t->prev() && t->prev()->type >= LINEBREAK && t->prev()->type <= NEWLINE_SPACE)
                t->prev()->type = NON_INDENT_SPACE;
        } else if (type == TEXT) {
            token_trim_trailing_whitespace(t, source);
            // Text that was nothing but whitespace is now empty, so the walk goes on to the token
            // before it.
            if (t->len) return;
        } else {
            return;
        }
    }
}

// Children in front of the first header or section are passed over; null if the table has neither.
const token* table_first_part(const token* table) {
    const token* part = table ? table->child : nullptr;
    while (part && part->type != BLOCK_TABLE_HEADER && part->type != BLOCK_TABLE_SECTION)
        part = part->next;
    return part;
}

void read_table_column_alignments(const char* source, const token* table,
                                  scratch_pad* scratch) {
    if (!scratch) return;
    // Cleared before the early return below: a table without a usable first part then counts no
    // columns, instead of showing the letters of the table read before it.
    scratch->column_alignments[0] = '\0';
    scratch->table_column_count = 0;
    const token* first = table_first_part(table);
    if (!source || !first || !first->child) return;
    // The last row of the table's first part holds the alignments; writers pass over it.
    const token* separator = token_chain_last(first->child);
    // Code 4 reads as 'c' and code 12 as 'C'. The '?' only fills index 0, since a code outside 1
    // to 12 is turned into 'n' before the lookup.
    static const char letters[] = "?lrncnnnNLRnC"; // by alignment code 1-12
    int count = 0;
    const auto read = [&](const token* cell) {
        const size_t code = scan_alignment_string(source + cell->start);
        scratch->column_alignments[count++] = code >= 1 && code <= 12 ? letters[code] : 'n';
    };
    // The buffer holds 47 letters; further columns are read as 'n'.
    if (row_left_unsplit(separator)) {
        const token* t = separator->child;
        unsplit_cell cell;
        while (count < TABLE_ALIGNMENT_CAPACITY - 1 && take_unsplit_cell(t, cell))
            read(cell.first);
    } else {
        for (const token* cell = separator->child; cell; cell = cell->next) {
            if (cell->type != TABLE_CELL) continue;
            if (count == TABLE_ALIGNMENT_CAPACITY - 1) break;
            read(cell);
        }
    }
    // Both loops stop at one less than the capacity, which leaves room for this NUL.
    scratch->column_alignments[count] = '\0';
    scratch->table_column_count = static_cast<short>(count);
}

// Any column beyond those read, as in a row with more cells than the alignment row, gets 'n', so
// callers need not check their column number.
char table_column_alignment(const scratch_pad* scratch, int column) {
    if (!scratch || column < 0 || column >= scratch->table_column_count) return 'n';
    return scratch->column_alignments[column];
}

// Returns the first word after the fence token on the same line: with a fence of three bytes
// followed by " perl x", it is "perl". Null if the line ends before a word begins. The caller
// frees the result.
char* get_fence_language_specifier(const token* fence, const char* source) {
    if (!fence || !source) return nullptr;
    const char* c = source + fence->start;
    // Bounded by the NUL, so a fence length reaching past the end of the source cannot carry `c`
    // beyond it.
    size_t skip = strnlen(c, fence->len);
    c += skip;
    while (*c == ' ' || *c == '\t')
        ++c;
    // The word ends at a blank, a line end or the NUL; looked for byte by byte, as the
    // word is short and a first conversion need not bring in a string search.
    size_t n = 0;
    while (c[n] && c[n] != ' ' && c[n] != '\t' && c[n] != '\r' && c[n] != '\n')
        ++n;
    return n ? writer_strndup(c, n) : nullptr;
}

// Turns text tokens that are a single space into blanks, at every level below `first`.
// whitespace_accept and strip_leading_whitespace go by type, and pass over such a space as a blank
// only after this.
void whitespace_fix(token* first, const char* source) {
    if (!source) return;
    // Each token is retyped on its own, in any order: the chains still to walk are kept
    // by their first tokens. A definition's few tokens nest a level or two, and the
    // walk ran for every definition of a note: the chains fit in place, the heap takes
    // only what does not.
    constexpr size_t kChainsInPlace = 16;
    token* in_place[kChainsInPlace];
    size_t placed = 0;
    std::vector<token*> more;
    for (token* chain = first;;) {
        for (token* t = chain; t; t = t->next) {
            if (t->type == TEXT && t->len == 1 && source[t->start] == ' ')
                t->type = NON_INDENT_SPACE;
            if (!t->child) continue;
            if (placed < kChainsInPlace)
                in_place[placed++] = t->child;
            else
                more.push_back(t->child);
        }
        if (!more.empty()) {
            chain = more.back();
            more.pop_back();
        } else if (placed) {
            // Taking a chain frees its slot, so the array limits how many chains wait at one time,
            // not how many are walked in all.
            chain = in_place[--placed];
        } else {
            break;
        }
    }
}

// Moves the caller's own pointer, which ends at the first token that is not a blank or at null. A
// text token holding one space stops it.
void whitespace_accept(token** cursor) {
    if (!cursor) return;
    while (*cursor && is_blank_type((*cursor)->type))
        *cursor = (*cursor)->next;
}

// Leading blanks become SKIPPED, which print_token_raw writes as nothing. The first other token
// ends the walk, trimmed if it is text, even when the trimming leaves it empty.
void strip_leading_whitespace(token* first, const char* source) {
    for (token* t = first; t; t = t->next) {
        if (is_blank_type(t->type)) {
            t->type = SKIPPED;
        } else if (t->type == SKIPPED) {
            continue;
        } else {
            if (t->type == TEXT) token_trim_leading_whitespace(t, source);
            return;
        }
    }
}

// The format's name may stand anywhere in the text, so "{=html}" and "html" both match HTML. The
// star has to be the whole filter. HTML and EPUB do not accept each other's name, while the three
// LaTeX formats share one.
bool raw_filter_text_matches(const char* text, unsigned short format) {
    if (!text) return false;
    if (!strcmp(text, "*") || !strcmp(text, "{=*}")) return true;
    switch (format) {
    case EXPORT_HTML:
    case EXPORT_HTML_ASSETS:
        return strstr(text, "html");
    case EXPORT_EPUB:
        return strstr(text, "epub");
    case EXPORT_LATEX:
    case EXPORT_BEAMER:
    case EXPORT_MEMOIR:
        return strstr(text, "latex");
    case EXPORT_FODT:
    case EXPORT_ODT:
        return strstr(text, "odt");
    default:
        return false;
    }
}

bool raw_filter_matches(const token* t, const char* source, unsigned short format) {
    if (!t || !source || t->type != PAIR_RAW_FILTER || !t->child) return false;
    const token* opener = t->child;
    const size_t start = opener->start + opener->len;
    size_t end = t->start + t->len;
    // Without a mate for the opener, the filter text runs to the end of the pair.
    if (opener->mate()) end = opener->mate()->start;
    // Keeps the unsigned subtraction below from wrapping to a huge length.
    if (end < start) return false;
    // The comparisons need a string ending in a NUL, hence the copy, which is freed on return. If
    // it could not be made, the null text matches no format.
    CStringPtr text(copy_range(source, start, end - start));
    return raw_filter_text_matches(text.get(), format);
}
