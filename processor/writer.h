// SPDX-License-Identifier: MIT
// Small operations that every writer and the export preparation share: labels
// and clean text of tokens, the text inside a bracketed token, raw token
// output, blank-line management, headers, tables, fenced code and raw-output
// filters. Every text they return is a new heap string that the caller frees.
#pragma once

#include "processor/d_string.h"
#include "processor/token.h"

#include <cstddef>

struct scratch_pad;

// Labels and clean text (source = the note's NUL-terminated text)
char* label_from_token(const char* source, const token* t);
char* label_from_header(const char* source, token* header, scratch_pad* scratch);
token* manual_label_from_header(token* header, const char* source);
// The token manual_label_from_header returns, without marking it as a label.
token* find_manual_label(token* header, const char* source);
const token* find_manual_label(const token* header, const char* source);
// The label label_from_header returns, without marking a manual label: for writers,
// which read a tree whose parse marked them.
char* label_of_header(const char* source, const token* header, scratch_pad* scratch);
// Whether a header's text label ends where its setext underline starts (its last child
// is the underline), and so is not the label of its whole span.
bool header_text_ends_at_underline(const token* header);

// A label as a writer puts it out: one the engine keeps from the parse (see
// header_labels.h), or one made for this use and freed with this.
class label_text {
  public:
    label_text() = default;
    explicit label_text(char* made) : made_(made), text_(made) {}
    static label_text kept(const char* text) {
        label_text t;
        t.text_ = text;
        return t;
    }
    const char* get() const { return text_; }
    explicit operator bool() const { return text_ != nullptr; }

  private:
    CStringPtr made_;
    const char* text_ = nullptr;
};
// label_of_header's label, the one the parse kept where it is the same.
label_text header_label(const char* source, const token* header, scratch_pad* scratch);
// The label of the header's link: of its manual label when it has one, else of its
// whole span (random labels aside), as the parse kept it where it could.
label_text header_link_label(const char* source, const token* header, scratch_pad* scratch);
char* clean_string_from_range(const char* source, size_t start, size_t len, bool lowercase);
char* clean_string_from_token(const char* source, const token* t, bool lowercase);
char* clean_inside_pair(const char* source, const token* t, bool lowercase);
char* text_inside_pair(const char* source, const token* pair);
// The range of text_inside_pair without the copy: false without markers; an empty
// range when the markers overlap.
bool text_range_inside_pair(const char* source, const token* pair, size_t* start, size_t* len);

// A bracket pair, "[a]", "![a]" or "[?a]", with only a text inside, which the tokenizer
// of a tree for one HTML export makes one token without children (see
// tokenizer_keeps_plain_brackets_whole): its markers and its text lie in its span. A
// glossary term the automatic search marked in a text is a token of the glossary pair's
// type without children too, but never starts with a bracket, which is a token of its
// own wherever it stands.
inline bool whole_bracket_pair(const token* t, const char* source) {
    if (t->child) return false;
    return t->type == PAIR_BRACKET || t->type == PAIR_BRACKET_IMAGE ||
           (t->type == PAIR_BRACKET_GLOSSARY && t->len > 2 && source[t->start] == '[');
}

// Such a pair spelled out in place, for a rule that reads a pair's markers and text: a
// copy of it whose children are its opening marker, its text and its closing marker,
// the markers each other's mates. Nothing of the tree's memory; the copy keeps the
// pair's neighbours, and a rule that records a range or compares tokens is given the
// pair itself.
struct spelled_bracket_pair {
    token pair, open, text, close;
    explicit spelled_bracket_pair(const token* whole);
    spelled_bracket_pair(const spelled_bracket_pair&) = delete;
    spelled_bracket_pair& operator=(const spelled_bracket_pair&) = delete;
};
// The same in the tree: the pair's markers and text made its children, from where the
// pair came from, as the inline stages would have left them. False, with the pair as
// it was, when memory ran out.
bool spell_out_bracket_pair(token* whole, const char* source);
// A footnote pair that a tree for one HTML export keeps without markers (see
// orv_bracket_pairings_for_parse): its children are what lies between "[^" and "]",
// the first of which starts past the pair's own start. A pair of a marker and its
// mate always starts with the marker.
inline bool footnote_pair_without_markers(const token* t) {
    return t->type == PAIR_BRACKET_FOOTNOTE && t->child && t->child->start != t->start;
}
// A footnote pair the tokenizer folded a nest into (see footnote_nests.h): the levels
// it stands for besides its outermost, each "[^" and "]" around the next with nothing
// else between, its children the innermost level's; 0 for a pair of one level, whose
// children start right after its "[^".
inline size_t folded_footnote_levels(const token* t, const char* source) {
    if (!footnote_pair_without_markers(t) || t->child->start <= size_t{t->start} + 2) return 0;
    const size_t gap = t->child->start - t->start - 2;
    const size_t end = size_t{t->start} + t->len;
    if (gap % 2 != 0 || t->len < gap + 2 + gap / 2 + 1) return 0;
    const char* at = source + t->start + 2;
    return at[0] == '[' && at[1] == '^' && source[end - 2] == ']' ? gap / 2 : 0;
}
// A folded pair's outermost level made a pair of its own again, as the inline stages
// would have left it: its only child is then a pair (folded too, if more levels are
// left) of the levels inside it, holding the children the pair held. Each level a
// writer reaches so costs a token then, and one it never reaches nothing. True for a
// pair of one level; false, with the pair as it was, when memory ran out.
bool unfold_footnote_pair(token* pair, const char* source);
// Such a pair's markers made its first and last children again, from where the pair
// came from, paired as a graft leaves them: for the rules that read them, which a
// note's reference and its text are. False, with the pair as it was, when memory ran
// out.
bool spell_out_footnote_markers(token* pair);

// The same texts less the text of every note or variable reference nested in the
// token (at any depth): a note's own text, which is what its key and expansion are
// made of. No label holds a bracket, and reading every nested reference's text
// again at each level of nesting would cost the square of the depth.
char* own_text_of_token(const char* source, const token* t);
char* own_text_inside_pair(const char* source, const token* pair);
// source[start, start + len) less the references nested in `t`.
char* own_text_in_range(const char* source, const token* t, size_t start, size_t len);
char* writer_strndup(const char* text, size_t n);
char* html_strdup(const char* text);

// Output
// What print_token_raw writes for a token: its source bytes, its children in its
// place, or nothing (the markers it passes over).
enum class raw_writing { source, children, nothing };
raw_writing raw_writing_of(unsigned short type);
void print_token_raw(DString* out, const char* source, const token* t);
void print_token_tree_raw(DString* out, const char* source, const token* t);
void trim_trailing_whitespace_d_string(DString* out);

// Headers, tables and code
short raw_level_for_header(const token* header);
void header_clean_trailing_whitespace(token* first, const char* source);
// A table's first part, whose last row holds the column alignments: its first child,
// unless the table is a list item's first block, which holds the item's marker (or the
// blank taken for it) before its parts.
const token* table_first_part(const token* table);
void read_table_column_alignments(const char* source, const token* table, scratch_pad* scratch);
// The alignment letter of a column; 'n' for columns beyond the stored ones.
char table_column_alignment(const scratch_pad* scratch, int column);
char* get_fence_language_specifier(const token* fence, const char* source);
void whitespace_fix(token* first, const char* source);
void whitespace_accept(token** cursor);
void strip_leading_whitespace(token* first, const char* source);
bool raw_filter_text_matches(const char* text, unsigned short format);
bool raw_filter_matches(const token* t, const char* source, unsigned short format);
