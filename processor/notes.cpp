// SPDX-License-Identifier: MIT
#include "processor/notes.h"

#include "processor/block_hooks.h"
#include "processor/char.h"
#include "processor/engine_state.h"
#include "processor/export.h"
#include "processor/label.h"
#include "processor/links.h"
#include "processor/orvelle.h"
#include "processor/pairs_in_text.h"
#include "processor/table_rows.h"
#include "processor/tokenizer.h"
#include "processor/trie.h"
#include "processor/writer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool is_note_line_end(unsigned type) {
    return type == NEWLINE || type == NEWLINE_SPACE;
}

// A note written where it is referenced, '[^text]' or '[?(term) text]': its record
// wraps the bracket's tokens from `content` on in a paragraph of its own and leaves
// the tree as it is. The writer passes over the bracket's markers and the blanks the
// text starts with (see the note lists).
footnote* inline_note_new(const char* source, const token* label, const token* content,
                          bool lowercase) {
    footnote* note = footnote_new(source, label, nullptr, lowercase);
    if (!note || !content) return note;
    const token* last = token_chain_last(content);
    token* paragraph = token_new_like(content, BLOCK_PARA, content->start,
                                      last->start + last->len - content->start);
    if (!paragraph) {
        footnote_free(note);
        return nullptr;
    }
    // The paragraph only links the tree's tokens for writers to read; it never
    // changes them, and footnote_free unlinks them before freeing it.
    paragraph->child = const_cast<token*>(content);
    note->content = paragraph;
    note->owns_content = 1;
    return note;
}

} // namespace

inline_note_parts inline_note_parts_of(const token* paragraph, const char* source) {
    inline_note_parts parts;
    const token* first = paragraph ? paragraph->child : nullptr;
    if (!first || !source) return parts;
    const token* last = token_chain_last(first);
    if (first->mate() && first->mate() == last) {
        parts.hide_a = first;
        parts.hide_b = last;
        return parts;
    }
    // The closing marker, whose mate opened the bracket before the parenthesis.
    if (last != first && last->mate() && last->mate()->start < first->start) parts.hide_b = last;
    if (first->type == TEXT) {
        size_t from = first->start;
        while (from < first->start + first->len && (source[from] == ' ' || source[from] == '\t'))
            ++from;
        parts.hide_a = first;
        parts.text = first;
        parts.text_from = from;
    }
    return parts;
}

namespace {

// Where a text starts past its leading blanks.
size_t start_past_blanks(const token* t, const char* source) {
    size_t at = t->start;
    if (t->type == TEXT)
        while (at < t->start + t->len && (source[at] == ' ' || source[at] == '\t'))
            ++at;
    return at;
}

// Drops the first byte of a heap text in place.
void drop_first_byte(char* text) {
    if (text && *text) memmove(text, text + 1, strlen(text));
}

using marked_notes = std::unordered_map<std::string_view, footnote*>;

// The four kinds differ only in their lists, table and key rules.
struct note_kind {
    StackPtr scratch_pad::*used;
    StackPtr scratch_pad::*inline_notes;
    OrderedMap<footnote*> scratch_pad::*table;
    bool lowercase;
    marked_notes scratch_pad::*marked; // for the kinds the automatic search marks
};

constexpr note_kind footnotes{&scratch_pad::used_footnotes, &scratch_pad::inline_footnotes,
                              &scratch_pad::footnote_table, true, nullptr};
constexpr note_kind citations{&scratch_pad::used_citations, &scratch_pad::inline_citations,
                              &scratch_pad::citation_table, true, nullptr};
constexpr note_kind glossaries{&scratch_pad::used_glossaries, &scratch_pad::inline_glossaries,
                               &scratch_pad::glossary_table, false,
                               &scratch_pad::marked_glossaries};
constexpr note_kind abbreviations{&scratch_pad::used_abbreviations,
                                  &scratch_pad::inline_abbreviations,
                                  &scratch_pad::abbreviation_table, false,
                                  &scratch_pad::marked_abbreviations};

void mark_as_used(scratch_pad* scratch, footnote* note, const note_kind& kind) {
    if (!scratch || !note || note->number != -1) return;
    stack* used = (scratch->*kind.used).get();
    stack_push(used, note);
    note->number = static_cast<int64_t>(used->size);
}

// The note of the kind's table that `key` names: by its clean text, else by its label.
footnote* find_note(scratch_pad* scratch, const char* key, const note_kind& kind) {
    OrderedMap<footnote*>& table = scratch->*kind.table;
    footnote** found = nullptr;
    CStringPtr clean(clean_string(key, kind.lowercase, false));
    if (clean) found = table.find(clean.get());
    if (!found) {
        CStringPtr label(label_from_string(key));
        if (label) found = table.find(label.get());
    }
    return found ? *found : nullptr;
}

int64_t extract_from_stack(scratch_pad* scratch, const char* key, const note_kind& kind) {
    if (!scratch || !key) return -1;
    footnote* found = find_note(scratch, key, kind);
    if (!found) return -1;
    mark_as_used(scratch, found, kind);
    return found->number;
}

// extract_from_stack for a term the automatic search marked, whose own text is the
// key: a term used a hundred thousand times is then not copied, cleaned and hashed
// at each use, but looked up once per export.
int64_t extract_marked(scratch_pad* scratch, const char* source, const token* t,
                       const note_kind& kind) {
    const char* text = source + t->start;
    const std::string_view key_text(text, strnlen(text, t->len)); // as the copy would end
    marked_notes& known = scratch->*kind.marked;
    auto it = known.find(key_text);
    if (it == known.end()) {
        CStringPtr key(writer_strndup(text, t->len));
        if (!key) return -1;
        it = known.emplace(key_text, find_note(scratch, key.get(), kind)).first;
    }
    if (!it->second) return -1;
    mark_as_used(scratch, it->second, kind);
    return it->second->number;
}

// A note made during the export: numbered at once and owned by the pad.
int64_t add_inline(scratch_pad* scratch, footnote* note, const note_kind& kind) {
    if (!note) return -1;
    stack_push((scratch->*kind.inline_notes).get(), note);
    mark_as_used(scratch, note, kind);
    return note->number;
}

const token* first_paren(const token* t) {
    for (const token* c = t->child; c; c = c->next)
        if (c->type == PAIR_PAREN) return c;
    return nullptr;
}

// Key of a glossary or abbreviation token: the text inside less its sigil, or
// for a term marked by the automatic search, its own text.
char* sigil_key(const char* source, const token* t) {
    if (!t->child) return writer_strndup(source + t->start, t->len);
    char* key = own_text_inside_pair(source, t);
    drop_first_byte(key);
    return key;
}

bool searched_container(unsigned type) {
    switch (type) {
    case DOCUMENT:
    case LINE_LIST_BULLETED:
    case LINE_LIST_ENUMERATED:
    case BLOCK_BLOCKQUOTE:
    case BLOCK_DEFINITION_LIST:
    case BLOCK_DEFINITION:
    case BLOCK_LIST_BULLETED:
    case BLOCK_LIST_BULLETED_LOOSE:
    case BLOCK_LIST_ENUMERATED:
    case BLOCK_LIST_ENUMERATED_LOOSE:
    case BLOCK_LIST_ITEM:
    case BLOCK_LIST_ITEM_TIGHT:
    case BLOCK_PARA:
    case BLOCK_TABLE:
    case BLOCK_TABLE_HEADER:
    case BLOCK_TABLE_SECTION:
    case BLOCK_TERM:
    case PAIR_BRACKET:
    case PAIR_BRACKET_FOOTNOTE:
    case PAIR_BRACKET_GLOSSARY:
    case PAIR_BRACKET_IMAGE:
    case PAIR_QUOTE_SINGLE:
    case PAIR_QUOTE_DOUBLE:
    case PAIR_STAR:
    case PAIR_UNDERSCORE:
    case TABLE_ROW:
    case TABLE_CELL:
        return true;
    default:
        return false;
    }
}

} // namespace

footnote* footnote_new(const char* source, const token* label, token* content, bool lowercase) {
    footnote* note = static_cast<footnote*>(calloc(1, sizeof(footnote)));
    if (!note) return nullptr;
    note->number = -1;
    note->label = label;
    if (label) {
        CStringPtr own(own_text_of_token(source, label));
        CStringPtr inside(own_text_inside_pair(source, label));
        note->label_id = own ? label_from_string(own.get()) : nullptr;
        note->clean_text = inside ? clean_string(inside.get(), lowercase, false) : nullptr;
    }
    if (!content || content->type == BLOCK_PARA) {
        note->content = content;
        return note;
    }
    if (content->type == TEXT) token_trim_leading_whitespace(content, source);
    // Trailing line ends are not part of the note; the first token always stays.
    token* last = content;
    while (last->next)
        last = last->next;
    while (last != content && is_note_line_end(last->type)) {
        token* prev = last->prev();
        prev->next = nullptr;
        token_free(last);
        last = prev;
    }
    fix_token_chain_tail(last);
    note->content = token_new_parent(content, BLOCK_PARA);
    note->owns_content = note->content ? 1 : 0;
    return note;
}

token* free_note_markers(token* open) {
    token* close = token_chain_last(open);
    token* text = open->next;
    if (text && text != close) {
        token* last = close->prev();
        last->next = nullptr;
        text->set_prev(nullptr);
        text->set_tail(last);
    }
    open->next = nullptr;
    close->set_prev(nullptr);
    token_free(open);
    token_free(close);
    return text != close ? text : nullptr;
}

void footnote_free(footnote* note) {
    if (!note) return;
    if (note->owns_content && note->content) {
        token* first = note->content->child;
        note->content->child = nullptr; // the children belong to the tree
        token_free(note->content);
        if (first && note->owns_level == kOwnsLevel) {
            first->child = nullptr; // so do the level's
            token_free(first);
        } else if (first && note->owns_level == kOwnsMarkers) {
            free_note_markers(first); // the text is the tree's
        }
    }
    free(note->clean_text);
    free(note->label_id);
    free(note);
}

void release_written_note(stack* used, size_t index, stack* inline_notes, size_t& next_inline) {
    if (!used || !inline_notes || index >= used->size) return;
    // Inline notes join both lists together (add_inline), so that they stand in the
    // same order in each: the next one not yet written is this note, or this note is
    // a defined one.
    void* note = used->item[index];
    if (!note || next_inline >= inline_notes->size || inline_notes->item[next_inline] != note)
        return;
    used->item[index] = nullptr;
    inline_notes->item[next_inline++] = nullptr;
    footnote_free(static_cast<footnote*>(note));
}

void process_definition_block(orv_engine* e, token* block) {
    if (!e || !block) return;
    const char* source = e->source->text;
    token* p = block->child;
    token* q = p && p->type == BLOCK_PARA ? p->child : p;
    footnote* note = nullptr;
    switch (block->type) {
    case BLOCK_DEF_ABBREVIATION:
        note = footnote_new(source, q, p, false);
        if (note) {
            // The label ">ABC" gives the abbreviation; the text after the colon
            // is its expansion.
            const char* abbr = note->clean_text ? note->clean_text : "";
            if (*abbr) ++abbr;
            abbr += strspn(abbr, " \t");
            free(note->label_id);
            note->label_id = strdup(abbr);
            free(note->clean_text);
            note->clean_text = nullptr;
            token* para = note->content;
            token* third =
                para && para->child && para->child->next ? para->child->next->next : nullptr;
            const size_t end = block->start + block->len;
            if (third && third->start <= end)
                note->clean_text =
                    clean_string_from_range(source, third->start, end - third->start, false);
            stack_push(e->abbreviation_stack, note);
        }
        break;
    case BLOCK_DEF_CITATION:
        note = footnote_new(source, q, p, true);
        if (note) stack_push(e->citation_stack, note);
        break;
    case BLOCK_DEF_GLOSSARY:
        note = footnote_new(source, q, p, false);
        if (note) {
            drop_first_byte(note->clean_text);
            stack_push(e->glossary_stack, note);
        }
        break;
    case BLOCK_DEF_FOOTNOTE:
        note = footnote_new(source, q, p, true);
        if (note) stack_push(e->footnote_stack, note);
        break;
    case BLOCK_DEF_LINK:
        if (q && (e->extensions & EXT_NOTES) &&
            (q->type == PAIR_BRACKET_FOOTNOTE || q->type == PAIR_BRACKET_GLOSSARY ||
             q->type == PAIR_BRACKET_CITATION)) {
            const bool glossary = q->type == PAIR_BRACKET_GLOSSARY;
            note = footnote_new(source, q, p, !glossary);
            stack* target = q->type == PAIR_BRACKET_FOOTNOTE ? e->footnote_stack
                            : glossary                       ? e->glossary_stack
                                                             : e->citation_stack;
            if (note) stack_push(target, note);
        } else {
            token* cursor = q;
            definition_extract(e, &cursor);
        }
        break;
    default:
        // The parse puts only the kinds above on the stack (new_definition); a block
        // of any other kind defines nothing.
        break;
    }
    if (block->type >= BLOCK_DEF_ABBREVIATION && block->type <= BLOCK_DEF_FOOTNOTE && q) {
        q->type = SKIPPED;
        if (q->next) q->next->type = SKIPPED;
        strip_leading_whitespace(q, source);
    }
    block->type = BLOCK_EMPTY;
}

void process_definition_stack(orv_engine* e) {
    if (!e) return;
    for (size_t i = 0; i < e->definition_stack->size; ++i)
        process_definition_block(e, static_cast<token*>(stack_peek_index(e->definition_stack, i)));
}

void mark_footnote_as_used(scratch_pad* scratch, footnote* note) {
    mark_as_used(scratch, note, footnotes);
}
void mark_citation_as_used(scratch_pad* scratch, footnote* note) {
    mark_as_used(scratch, note, citations);
}
void mark_glossary_as_used(scratch_pad* scratch, footnote* note) {
    mark_as_used(scratch, note, glossaries);
}
void mark_abbreviation_as_used(scratch_pad* scratch, footnote* note) {
    mark_as_used(scratch, note, abbreviations);
}

int64_t extract_footnote_from_stack(scratch_pad* scratch, const char* key) {
    return extract_from_stack(scratch, key, footnotes);
}
int64_t extract_citation_from_stack(scratch_pad* scratch, const char* key) {
    return extract_from_stack(scratch, key, citations);
}
int64_t extract_glossary_from_stack(scratch_pad* scratch, const char* key) {
    return extract_from_stack(scratch, key, glossaries);
}
int64_t extract_abbreviation_from_stack(scratch_pad* scratch, const char* key) {
    return extract_from_stack(scratch, key, abbreviations);
}

void footnote_from_bracket(const char* source, scratch_pad* scratch, const token* t, int64_t* num) {
    if (!num) return;
    *num = -1;
    if (!source || !scratch || !t) return;
    CStringPtr key(own_text_inside_pair(source, t));
    *num = extract_footnote_from_stack(scratch, key.get());
    if (*num != -1 || !t->child) return;
    // An undefined '[^some text]' is a footnote with that text.
    *num = add_inline(scratch, inline_note_new(source, nullptr, t->child, true), footnotes);
}

void citation_from_bracket(const char* source, scratch_pad* scratch, const token* t, int64_t* num) {
    if (!num) return;
    *num = -1;
    if (!source || !scratch || !t) return;
    CStringPtr key(own_text_inside_pair(source, t));
    *num = extract_citation_from_stack(scratch, key.get());
    if (*num != -1 || !t->child) return;
    // With a bibliography file, undefined citations are left to its tool.
    if (scratch->bibtex_value) return;
    *num = add_inline(scratch, inline_note_new(source, t, t->child, true), citations);
}

void glossary_from_bracket(const char* source, scratch_pad* scratch, const token* t, int64_t* num) {
    if (!num) return;
    *num = -1;
    if (!source || !scratch || !t) return;
    if (!t->child) {
        *num = extract_marked(scratch, source, t, glossaries);
        return;
    }
    CStringPtr key(sigil_key(source, t));
    *num = extract_glossary_from_stack(scratch, key.get());
    if (*num != -1) return;
    const token* paren = first_paren(t);
    if (!paren) return; // stays a plain bracket
    *num = add_inline(scratch, inline_note_new(source, paren, paren->next, false), glossaries);
}

void abbreviation_from_bracket(const char* source, scratch_pad* scratch, const token* t,
                               int64_t* num) {
    if (!num) return;
    *num = -1;
    if (!source || !scratch || !t) return;
    if (!t->child) {
        *num = extract_marked(scratch, source, t, abbreviations);
        return;
    }
    CStringPtr key(sigil_key(source, t));
    *num = extract_abbreviation_from_stack(scratch, key.get());
    if (*num != -1) return;
    const token* paren = first_paren(t);
    if (!paren) return;
    footnote* note = inline_note_new(source, paren, paren->next, false);
    if (note) {
        // '[>(ABC) Alpha Beta Gamma]': the abbreviation and its expansion.
        free(note->label_id);
        note->label_id = note->clean_text;
        note->clean_text = nullptr;
        const token* closer = t->child->mate();
        const size_t end = closer ? closer->start : t->start + t->len;
        const token* first = note->content ? note->content->child : nullptr;
        const size_t from = first ? start_past_blanks(first, source) : 0;
        CStringPtr own(first && from <= end ? own_text_in_range(source, t, from, end - from)
                                            : nullptr);
        if (own)
            note->clean_text = clean_string(own.get(), false, false);
        else
            note->clean_text = strdup("");
    }
    *num = add_inline(scratch, note, abbreviations);
}

namespace {

// Whether a '[' at `at`, inside a text of `len` bytes, opens a definition's bracket.
bool opens_term_bracket(const char* text, size_t at, size_t len) {
    return text[at] == '[' && at + 1 < len && (text[at + 1] == '>' || text[at + 1] == '?');
}

} // namespace

bool text_may_define_search_terms(const char* text, size_t len) {
    // Every conversion to HTML asks this of its whole note before it parses, so the
    // note is read a word at a time, each word tested for a '[' at once (a byte of the
    // word xor "[[[[[[[[" is zero), and only a word that holds one byte by byte. A loop
    // of its own, rather than the C library's search for a byte: a conversion calls no
    // other, and the first call would bring in that library's pages.
    size_t at = 0;
#if defined(__SSE2__)
    // Where the processor has them, 32 bytes at a time, a '[' and the byte after it
    // each tested at once in 16-byte registers: a third of the instructions of the
    // words below. The bytes after a block's last byte are read too, so a block ends
    // at least a byte before the end.
    const auto opens_in_16 = [text](size_t from) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + from));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + from + 1));
        return _mm_and_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8('[')),
                             _mm_or_si128(_mm_cmpeq_epi8(next, _mm_set1_epi8('>')),
                                          _mm_cmpeq_epi8(next, _mm_set1_epi8('?'))));
    };
    for (; len - at > 32; at += 32)
        if (_mm_movemask_epi8(_mm_or_si128(opens_in_16(at), opens_in_16(at + 16)))) return true;
#endif
    constexpr uint64_t kOnes = 0x0101010101010101;
    constexpr uint64_t kHighBits = 0x8080808080808080;
    constexpr uint64_t kBrackets = kOnes * '[';
    for (; len - at >= sizeof(uint64_t); at += sizeof(uint64_t)) {
        uint64_t word;
        memcpy(&word, text + at, sizeof word);
        const uint64_t x = word ^ kBrackets;
        if (!((x - kOnes) & ~x & kHighBits)) continue;
        for (size_t i = at; i != at + sizeof(uint64_t); ++i)
            if (opens_term_bracket(text, i, len)) return true;
    }
    for (; at < len; ++at)
        if (opens_term_bracket(text, at, len)) return true;
    return false;
}

void identify_global_search_terms(orv_engine* e) {
    // The pairs the tokenizer left in texts stay, the search's terms added after them
    // (see automatic_search).
    if (e && e->state) e->state->marked.keep_pairs_in_texts();
    if (!e || !e->root) return;
    if (!e->abbreviation_stack->size && !e->glossary_stack->size) return;
    TriePtr ac(trie_new(0));
    if (!ac) return;
    // One-letter terms would mark every stray letter; they are left out.
    size_t shortest = SIZE_MAX; // of the terms searched for
    const auto insert = [&](const char* text, uint16_t type) {
        const size_t n = text ? strlen(text) : 0;
        if (n > 1 && trie_insert(ac.get(), text, type)) shortest = std::min(shortest, n);
    };
    for (size_t i = 0; i < e->abbreviation_stack->size; ++i)
        insert(static_cast<footnote*>(stack_peek_index(e->abbreviation_stack, i))->label_id,
               PAIR_BRACKET_ABBREVIATION);
    for (size_t i = 0; i < e->glossary_stack->size; ++i)
        insert(static_cast<footnote*>(stack_peek_index(e->glossary_stack, i))->clean_text,
               PAIR_BRACKET_GLOSSARY);
    // No term was taken (each was one letter, or too long for the trie): no text can
    // hold one, and a walk over the whole tree would find nothing.
    if (shortest == SIZE_MAX) return;
    // The table of moves takes a kilobyte a node: a note of a few kilobytes defining
    // a term of a thousand bytes built a megabyte at every conversion. It is made when
    // it is no larger than the note, or than 64 KB, which a search of a short note
    // reads little of anyway.
    constexpr size_t kTableBytesFloor = size_t{64} << 10;
    constexpr size_t kTableBytesANode = 256 * sizeof(uint32_t);
    ac_trie_prepare(ac.get(), std::max(kTableBytesFloor, e->source->length) / kTableBytesANode);
    // Terms found do not overlap, so the text holds at most one for every `shortest`
    // of its bytes. Reserved, that room costs only the pages the terms fill.
    if (e->state && shortest != SIZE_MAX) e->state->marked.reserve(e->source->length / shortest);
    automatic_search(e, e->root, ac.get());
}

namespace {
bool text_holds_term(const orv_engine* e, const token* whole, trie* ac,
                     std::vector<trie_match>& hits);
} // namespace

namespace {

// Whether the text inside a pair that text `t` holds (`pairs`, kept in it) holds a
// term: the pair is then searched as the token it would have been, spelled out.
bool kept_pair_holds_term(const orv_engine* e, const token* t, std::span<const marked_term> pairs,
                          trie* ac, std::vector<trie_match>& hits) {
    token whole = *t;
    whole.child = nullptr;
    for (const marked_term& m : pairs) {
        if (!m.pair || m.len == 0) continue;
        whole.type = m.type(e->source->text);
        whole.start = m.start;
        whole.len = m.len;
        if (text_holds_term(e, &whole, ac, hits)) return true;
    }
    return false;
}

} // namespace

namespace {

// How a chain waiting in automatic_search's work list is walked, in the low bits of
// its first token's address (a multiple of 8).
constexpr uintptr_t kChainInParagraph = 1; // a paragraph holds it
constexpr uintptr_t kChainOfBlocks = 2;    // the document's blocks
constexpr uintptr_t kChainBits = kChainInParagraph | kChainOfBlocks;
static_assert(alignof(token) > kChainBits);

// Whether a block of the document may hold a term in any text the search reads, all of
// which lie within the block's own bytes: false when no term occurs there at all, and
// the block's tokens, which a large note has long pushed out of the caches, need not be
// walked. A NUL stops a search, and a text after one is searched from its own start.
bool block_may_hold_term(const orv_engine* e, const token* block, const trie* ac) {
    const char* source = e->source->text;
    return ac_trie_occurs_in(ac, source, block->start, block->len) ||
           memchr(source + block->start, '\0', block->len) != nullptr;
}

} // namespace

void automatic_search(orv_engine* e, token* t, trie* ac) {
    if (!e || !ac) return;
    // Chains still to walk, each with its bits of kChainBits: one word an item, as a
    // paragraph dense with references may leave tens of thousands waiting. A work list
    // keeps deep nesting off the call stack.
    std::vector<uintptr_t> chains{reinterpret_cast<uintptr_t>(t)};
    std::vector<trie_match> hits; // every text's, reusing one array
    marked_terms* marks = e->state ? &e->state->marked : nullptr;
    // The marks so far are the pairs the tokenizer left in paragraphs' texts, in text
    // order; the search adds its terms after them.
    const size_t kept = marks ? marks->size() : 0;
    while (!chains.empty()) {
        const uintptr_t chain = chains.back();
        chains.pop_back();
        const bool in_paragraph = (chain & kChainInParagraph) != 0;
        const bool of_blocks = (chain & kChainOfBlocks) != 0;
        for (token* cur = reinterpret_cast<token*>(chain & ~kChainBits); cur;) {
            if (of_blocks && !block_may_hold_term(e, cur, ac)) {
                cur = cur->next;
                continue;
            }
            // A row left unsplit holds its cells' texts as tokens of its own: the
            // cells are made first, as the texts are split where a term stands.
            if (cur->type == TABLE_ROW && row_left_unsplit(cur)) {
                restore_row_tokens(e, cur);
                forget_row_unsplit(cur);
                parse_table_row_into_cells(cur, true);
            }
            if (cur->type == TEXT) {
                // A paragraph's own text keeps its terms beside the tree; elsewhere
                // (emphasis, links, cells, quotes) a rule may look at the tokens next
                // to a term, and the text is split.
                if (!marks || !in_paragraph) {
                    cur = automatic_search_text(e, cur, ac, hits);
                    continue;
                }
                const std::span<marked_term> pairs =
                    kept ? marks->kept_pairs_over(kept, cur->start, cur->len)
                         : std::span<marked_term>{};
                if (!pairs.empty() && kept_pair_holds_term(e, cur, pairs, ac, hits)) {
                    // Such a text is split where its pairs stand, and walked again from
                    // its first piece, as the tokenizer would have left it. Without the
                    // memory for that the pairs keep their marks, and are skipped.
                    give_back_pairs_in_text(e->source->text, cur, pairs);
                    if (pairs.front().len == 0) continue;
                }
                const size_t pairs_from = pairs.empty() ? 0 : marks->index_of(pairs.data());
                cur = mark_search_text(e, cur, ac, hits, *marks, pairs_from,
                                       pairs_from + pairs.size());
                continue;
            }
            if (whole_bracket_pair(cur, e->source->text)) {
                // Its text is searched as the text inside the pair spelled out would
                // be, which a term splits: such a pair is spelled out in the tree.
                if (text_holds_term(e, cur, ac, hits) && spell_out_bracket_pair(cur, e->source->text))
                    chains.push_back(reinterpret_cast<uintptr_t>(cur->child));
                cur = cur->next;
                continue;
            }
            if (searched_container(cur->type) && cur->child)
                chains.push_back(reinterpret_cast<uintptr_t>(cur->child) |
                                 (cur->type == BLOCK_PARA ? kChainInParagraph : 0) |
                                 (cur == e->root ? kChainOfBlocks : 0));
            cur = cur->next;
        }
    }
    if (marks) marks->settle();
}

token* automatic_search_text(orv_engine* e, token* t, trie* ac) {
    std::vector<trie_match> hits;
    return automatic_search_text(e, t, ac, hits);
}

namespace {

// Whether a hit in a text ending at `end` stands as a word: a term is found only where
// the text ends, or a blank or punctuation follows it.
bool stands_as_word(const char* source, size_t end, const trie_match& m) {
    const size_t hit_end = m.start + m.len;
    return hit_end == end || char_is_whitespace_or_line_ending_or_punctuation(
                                 static_cast<unsigned char>(source[hit_end]));
}

// Splits the hits that stand as words out of a text token, as they come.
struct WordSplitter {
    const char* source;
    size_t end;   // of the searched text
    token* after; // the token after it
    token* cur;   // the piece of it the next hit may lie in; `after` or NULL at the end

    static bool take(void* context, const trie_match* hits, size_t count) {
        auto& w = *static_cast<WordSplitter*>(context);
        for (const trie_match* m = hits; m != hits + count; ++m)
            if (!w.split(*m)) return false;
        return true;
    }

    bool split(const trie_match& m) {
        if (!cur || cur == after) return false;
        if (!stands_as_word(source, end, m)) return true;
        const size_t hit_end = m.start + m.len;
        if (cur->type != TEXT || m.start < cur->start || hit_end > cur->start + cur->len)
            return true;
        if (cur->prev()) {
            // cur keeps the text after the hit; the hit ended it when it became the hit.
            return token_split_before(cur, m.start, m.len, m.match_type) != cur;
        }
        token_split(cur, m.start, m.len, m.match_type);
        while (cur && cur != after && cur->start < hit_end)
            cur = cur->next;
        return cur && cur != after;
    }
};

// Keeps the hits that stand as words beside the tree, as they come.
struct WordMarker {
    const char* source;
    size_t end; // of the searched text
    marked_terms* marks;

    static bool take(void* context, const trie_match* hits, size_t count) {
        auto& w = *static_cast<WordMarker*>(context);
        for (const trie_match* m = hits; m != hits + count; ++m)
            if (stands_as_word(w.source, w.end, *m)) w.marks->add(m->start, m->len, m->match_type);
        return true;
    }
};

// Whether the text inside a bracket pair the tokenizer made whole holds a term that
// stands as a word: what a search of that text, spelled out, would mark or split.
bool text_holds_term(const orv_engine* e, const token* whole, trie* ac,
                     std::vector<trie_match>& hits) {
    const spelled_bracket_pair spelled(whole);
    if (spelled.text.len == 0) return false;
    struct Found {
        const char* source;
        size_t end;
        bool any = false;
        static bool take(void* context, const trie_match* hits, size_t count) {
            auto& f = *static_cast<Found*>(context);
            for (const trie_match* m = hits; m != hits + count && !f.any; ++m)
                f.any = stands_as_word(f.source, f.end, *m);
            return !f.any;
        }
    } found{e->source->text, size_t{spelled.text.start} + spelled.text.len};
    ac_trie_leftmost_longest_batches(ac, found.source, spelled.text.start, spelled.text.len,
                                     hits, Found::take, &found);
    return found.any;
}

// Calls `search(from, to)` for the stretches of text `t` that the automatic search
// reads: the whole text, or, where the tokenizer left "{{name}}" markers in it, the
// stretches around them, each ending where a marker starts, as the texts beside the
// markers' own tokens would.
template <class Search>
void for_each_searched_stretch(const orv_engine* e, size_t from, size_t end, Search&& search) {
    if (tokenizer_leaves_plain_markers_in_text(e)) {
        const std::string_view text(e->source->text, end);
        for (size_t open = text.find("{{", from); open != std::string_view::npos;
             open = text.find("{{", from)) {
            const size_t close = text.find("}}", open + 2);
            if (close == std::string_view::npos) break;
            if (open > from) search(from, open);
            from = close + 2;
        }
    }
    if (end > from) search(from, end);
}

template <class Search>
void for_each_searched_stretch(const orv_engine* e, const token* t, Search&& search) {
    for_each_searched_stretch(e, t->start, size_t{t->start} + t->len, search);
}

} // namespace

token* mark_search_text(orv_engine* e, token* t, trie* ac, std::vector<trie_match>& hits,
                        marked_terms& marks, size_t pairs_from, size_t pairs_to) {
    if (!e || !t) return nullptr;
    token* after = t->next;
    if (!ac || t->len == 0) return after;
    WordMarker words{e->source->text, 0, &marks};
    const auto search = [&](size_t from, size_t to) {
        words.end = to;
        ac_trie_leftmost_longest_batches(ac, words.source, from, to - from, hits, WordMarker::take,
                                         &words);
    };
    // The pairs by their places: the terms found are added to the same list.
    size_t from = t->start;
    for (size_t i = pairs_from; i != pairs_to; ++i) {
        const marked_term m = marks[i];
        if (!m.pair || m.len == 0) continue;
        if (m.start > from) for_each_searched_stretch(e, from, m.start, search);
        from = size_t{m.start} + m.len;
    }
    for_each_searched_stretch(e, from, size_t{t->start} + t->len, search);
    return after;
}

token* automatic_search_text(orv_engine* e, token* t, trie* ac, std::vector<trie_match>& hits) {
    if (!e || !t) return nullptr;
    token* after = t->next;
    if (!ac || t->len == 0) return after;
    WordSplitter words{e->source->text, 0, after, t};
    for_each_searched_stretch(e, t, [&](size_t from, size_t to) {
        words.end = to;
        ac_trie_leftmost_longest_batches(ac, words.source, from, to - from, hits,
                                         WordSplitter::take, &words);
    });
    return after;
}
