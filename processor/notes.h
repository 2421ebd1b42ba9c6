// SPDX-License-Identifier: MIT
// Footnotes '[^label]', citations '[#key]', glossary entries '[?term]' and
// abbreviations '[>abbr]': one record for all four kinds, definitions turned
// into records before writing, lookup that numbers notes by first use, inline
// notes made where the syntax allows, and the automatic marking of
// abbreviations and glossary terms in plain text.
#pragma once

#include "processor/token.h"
#include "processor/trie.h"

#include <cstdint>
#include <memory>
#include <vector>

struct orv_engine;
struct scratch_pad;
struct stack;
class marked_terms;

struct footnote {
    const token* label; // definition bracket, inline parenthesis or citation bracket; NULL inline
    char* label_id;     // label of the label's text; an abbreviation's is the abbreviation
    char* clean_text;   // clean text inside the label; a glossary term; an abbreviation's expansion
    token* content;     // paragraph whose children and following siblings are the note
    int64_t number;     // -1 until first used in an export, then 1-based position
    unsigned char
        owns_content; // 1: the record made the content paragraph and frees it (not its children)
    // kOwnsLevel: the content paragraph's only child is a level of a folded nest of
    // footnotes made a pair of its own for this note (see unfold_footnote_pair), which
    // the record frees too (not its children, which belong to the tree).
    // kOwnsMarkers: the content starts with the markers made around the innermost
    // level's text for such a level (spell_out_footnote_markers), which the record frees,
    // leaving that text as the tree holds it. 0: neither.
    unsigned char owns_level;
    // 1: made by a reference written once, so that its text is written once, in its
    // entry (see levels_go_once_written in html_links.cpp).
    unsigned char written_once;
};
inline constexpr unsigned char kOwnsLevel = 1;
inline constexpr unsigned char kOwnsMarkers = 2;

footnote* footnote_new(const char* source, const token* label, token* content, bool lowercase);

// Frees the markers of a chain "[^", text, "]" made around a level's innermost text
// and gives the text back heading a chain of its own (null when there is none).
token* free_note_markers(token* open);

// A note written where it is referenced ('[^text]', '[#key]', '[?(term) text]',
// '[>(ABC) text]') keeps the bracket's tokens as they are in a paragraph of its own
// (owns_content). What a writer passes over when it writes that paragraph: the
// bracket's markers among its children (hide_a, hide_b), and, when the text follows
// a parenthesis, its leading blanks: `text` (also hidden) is to be written from
// `text_from` on.
struct inline_note_parts {
    const token* hide_a = nullptr;
    const token* hide_b = nullptr;
    const token* text = nullptr;
    size_t text_from = 0;
};
inline_note_parts inline_note_parts_of(const token* paragraph, const char* source);
void footnote_free(footnote* note);
// Frees the inline note that `used` (a kind's list of notes in order of first use, of a
// scratch pad) holds at `index` once its entry has been written, as the note lists of a
// format that writes each entry once do, and takes it out of both lists: a note written
// inline is referenced nowhere else, and a nest of thousands of footnotes otherwise held
// each note's record and tokens until the export ended. `inline_notes` is the kind's
// list of the inline notes the pad owns, in the order they were made, and `next_inline`
// the index in it of the first inline note not yet written, advanced past this note;
// a defined note, which the pad's table holds, is left alone.
void release_written_note(stack* used, size_t index, stack* inline_notes, size_t& next_inline);

void process_definition_block(orv_engine* e, token* block);
void process_definition_stack(orv_engine* e);

void mark_footnote_as_used(scratch_pad* scratch, footnote* note);
void mark_citation_as_used(scratch_pad* scratch, footnote* note);
void mark_glossary_as_used(scratch_pad* scratch, footnote* note);
void mark_abbreviation_as_used(scratch_pad* scratch, footnote* note);

// Number of the note found for the key (marking it used), or -1.
int64_t extract_footnote_from_stack(scratch_pad* scratch, const char* key);
int64_t extract_citation_from_stack(scratch_pad* scratch, const char* key);
int64_t extract_glossary_from_stack(scratch_pad* scratch, const char* key);
int64_t extract_abbreviation_from_stack(scratch_pad* scratch, const char* key);

// Resolve a note token to its number (-1 when it stays unresolved), making an
// inline note where the syntax allows. The tree is only read: an inline note's
// record points at the bracket's tokens.
void footnote_from_bracket(const char* source, scratch_pad* scratch, const token* t, int64_t* num);
void citation_from_bracket(const char* source, scratch_pad* scratch, const token* t, int64_t* num);
void glossary_from_bracket(const char* source, scratch_pad* scratch, const token* t, int64_t* num);
void abbreviation_from_bracket(const char* source, scratch_pad* scratch, const token* t,
                               int64_t* num);

// Whether a text of `len` bytes may define an abbreviation or a glossary term, the
// terms identify_global_search_terms looks for: each definition is a bracket opened
// by "[>" or "[?". A text with neither is searched for no terms, and its texts are
// never read apart by the search.
bool text_may_define_search_terms(const char* text, size_t len);
void identify_global_search_terms(orv_engine* e);
void automatic_search(orv_engine* e, token* t, trie* ac);
// Returns the token after the searched text's last piece. `hits` is working room a
// walk over many texts passes to each.
token* automatic_search_text(orv_engine* e, token* t, trie* ac);
token* automatic_search_text(orv_engine* e, token* t, trie* ac, std::vector<trie_match>& hits);
// The same search leaving the text whole: its terms are added to `marks`, in the
// text's order. The marks at [pairs_from, pairs_to) are pairs the text holds (see
// keeps_pair_in_text in lexer.re), which are skipped: the text is searched as the texts
// on either side of each would be. Returns the token after the text.
token* mark_search_text(orv_engine* e, token* t, trie* ac, std::vector<trie_match>& hits,
                        marked_terms& marks, size_t pairs_from = 0, size_t pairs_to = 0);

struct FootnoteDeleter {
    void operator()(footnote* note) const { footnote_free(note); }
};
using FootnotePtr = std::unique_ptr<footnote, FootnoteDeleter>;
