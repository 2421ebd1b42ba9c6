// SPDX-License-Identifier: MIT
// LaTeX writers: the article writer with its escaping, smart typography and
// the raw (verbatim) and typewriter (code span) sub-writers; links, images and
// note references; the document frame with glossary declarations and the
// bibliography; and the Beamer and Memoir writers, which handle a few block
// types themselves and hand every other token to the article writer.
//
// Every function appends to `out` and works on the export state of one
// export. Writing changes the token tree (consumed markers become skipped
// tokens), so a parse is written once. Numbers are written with std::to_chars,
// never through the C library's locale.
#pragma once

#include "processor/d_string.h"
#include "processor/links.h"
#include "processor/token.h"

#include <string_view>

struct scratch_pad;
struct link;

// The LaTeX family's own state for one export, beside the state all formats share.
struct latex_pad {
    explicit latex_pad(scratch_pad& shared) : shared(shared) {}
    scratch_pad& shared;
    short pending_newlines = 2;      // line ends the output currently ends with
    short skip_count = 0;            // following tokens the chain writers pass over
    short recursion_depth = 0;       // chain nesting, limited to MAX_RECURSION_DEPTH
    short tight_list = 0;            // saved and restored around lists; no effect on LaTeX
    short close_paragraph = 1;       // 0 after an image became a figure
    short in_table_head = 0;         // 1 while a table's header rows are written
    short table_column_index = 0;    // the column the next cell starts in
    short note_paragraphs_left = -1; // paragraphs of the note being written
    autolink_scan autolinks;         // what the angle-bracket pairs so far showed of the text
};

// Line ends until the output ends with `n` of them.
void pad(DString* out, short n, latex_pad* scratch);

// Escaping and typography
void orv_print_char_latex(DString* out, char c);
void orv_print_string_latex(DString* out, const char* text);
// As orv_print_string_latex, '_' unescaped: labels and reference targets.
void orv_print_label_latex(DString* out, const char* text);
void orv_print_localized_char_latex(DString* out, unsigned short code, const latex_pad* scratch);

// Token writers
void orv_export_token_tree_latex(DString* out, const char* source, token* t, latex_pad* scratch);
void orv_export_token_latex(DString* out, const char* source, token* t, latex_pad* scratch);
void orv_export_token_tree_latex_raw(DString* out, const char* source, token* t,
                                     latex_pad* scratch);
void orv_export_token_latex_raw(DString* out, const char* source, token* t, latex_pad* scratch);
void orv_export_token_tree_latex_tt(DString* out, const char* source, token* t,
                                    latex_pad* scratch);
void orv_export_token_latex_tt(DString* out, const char* source, token* t, latex_pad* scratch);

// Links, images and note references
void orv_export_link_latex(DString* out, const char* source, token* text, struct link* l,
                           latex_pad* scratch);
void orv_export_image_latex(DString* out, const char* source, token* text, struct link* l,
                            latex_pad* scratch, bool figure);
// A new lower-cased copy with a trailing "px" made "pt"; NULL for NULL.
char* latex_dimension_px_to_pt(const char* text);
// Rules the token writer hands over: brackets and images (107, 112) and the
// note references (108-111); `locator` is the bracket before a citation.
void latex_write_bracket(DString* out, const char* source, token* t, latex_pad* scratch);
void latex_write_note(DString* out, const char* source, token* t, latex_pad* scratch,
                      token* locator);
// A note's text: its paragraph and what follows it; an inline note's paragraph
// without the bracket's markers and the blanks before its text.
void latex_write_note_content(DString* out, const char* source, const struct footnote* note,
                              latex_pad* scratch);
// "[%key]": the metadata value escaped, or the reference as text.
void latex_write_variable(DString* out, const char* source, token* t, latex_pad* scratch);

// Shared pieces of the LaTeX family
// Appends n in decimal, whatever the locale.
void latex_put_int(DString* out, long n);
// Appends the target of an internal reference for \\autoref: LaTeX builds a
// name from it, so it is copied without the characters TeX reads as commands
// or parameters (a label never holds them).
void latex_put_reference(DString* out, const char* target);
// Appends a URL for the argument of \href or \includegraphics: '%' and '#' escaped,
// which would otherwise end the line or break the argument of an enclosing command.
void latex_put_url(DString* out, const char* url);
// Appends a header's written title with \protect before the commands that break in
// a sectioning command's argument, which LaTeX also writes to the contents and the
// PDF outline.
void latex_put_protected(DString* out, std::string_view title);
// The fenced code block of the article and Beamer writers.
// `frame_open`/`frame_close` surround a listing (not a raw block), as Memoir indents one.
void latex_write_fenced_code(DString* out, const char* source, token* t, latex_pad* scratch,
                             std::string_view frame_open = {}, std::string_view frame_close = {});
// Copies a raw block's text when its filter names the export's format; false
// when the info string is no raw filter.
bool latex_write_raw_block(DString* out, const char* source, token* t, const char* info,
                           latex_pad* scratch);

// Document frame, glossary declarations and bibliography
void orv_start_complete_latex(DString* out, const char* source, latex_pad* scratch);
void orv_end_complete_latex(DString* out, const char* source, latex_pad* scratch);
void orv_define_glossaries_latex(DString* out, const char* source, latex_pad* scratch);
void orv_export_citation_list_latex(DString* out, const char* source, latex_pad* scratch);
void orv_export_toc_latex(DString* out, const char* source, latex_pad* scratch);
void orv_export_toc_entry_latex(DString* out, const char* source, latex_pad* scratch,
                                int* position, short min_level);

// Beamer
void orv_export_token_tree_beamer(DString* out, const char* source, token* t,
                                  latex_pad* scratch);
void orv_export_token_beamer(DString* out, const char* source, token* t, latex_pad* scratch);
void orv_outline_add_beamer(DString* out, token* header, latex_pad* scratch);
void orv_export_citation_list_beamer(DString* out, const char* source, latex_pad* scratch);
void orv_end_complete_beamer(DString* out, const char* source, latex_pad* scratch);

// Memoir
void orv_export_token_tree_memoir(DString* out, const char* source, token* t,
                                  latex_pad* scratch);
void orv_export_token_memoir(DString* out, const char* source, token* t, latex_pad* scratch);

// The whole exports as the dispatch calls them: document start when complete,
// body, bibliography, document end when complete. Like the HTML writer until it
// moves to the writer driver, these writers still mark the tokens they consume
// in the tree (see processor/writer_driver.h for the read-only walk).
void orv_export_latex(DString* out, const char* source, const token* root, scratch_pad* scratch);
void orv_export_beamer(DString* out, const char* source, const token* root, scratch_pad* scratch);
void orv_export_memoir(DString* out, const char* source, const token* root, scratch_pad* scratch);
