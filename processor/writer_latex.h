// SPDX-License-Identifier: MIT
// LaTeX writers: the article writer with its escaping, smart typography and
// the raw (verbatim) and typewriter (code span) sub-writers; links, images and
// note references; the document frame with glossary declarations and the
// bibliography; and the Beamer and Memoir writers, which handle a few block
// types of the document's top level themselves and leave every other token to
// the article writer's rules.
//
// The writers go through the writer driver and only read the tree: a parse can
// be written twice, or after another format, with the same output. Numbers are
// written with std::to_chars, never through the C library's locale.
#pragma once

#include "processor/d_string.h"
#include "processor/links.h"
#include "processor/token.h"
#include "processor/writer_driver.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

struct scratch_pad;
struct link;
struct footnote;
struct latex_writer;
using latex_driver = writer_driver<latex_writer>;

// The sub-writers a rule may choose for its children.
enum latex_mode : uint8_t {
    kLatexText = 0, // the token writer
    kLatexRaw = 1,  // verbatim and listings: the source as it stands
    kLatexTt = 2,   // code spans: the source with TeX's special characters escaped
    kLatexTop = 3,  // the document's top level, where Beamer and Memoir have rules of their own
};

enum class latex_format : uint8_t { article, beamer, memoir };

// The environments LaTeX builds as lists, open around what is being written:
// quotes, descriptions, bullets and numbers all count towards `lists`; bullets
// and numbers also have counts of their own.
struct latex_nesting {
    uint8_t lists = 0;
    uint8_t itemize = 0;
    uint8_t enumerate = 0;
};

// The LaTeX family's own state for one export, beside the state all formats share.
struct latex_writer {
    scratch_pad* scratch;
    latex_format format;
    latex_driver* d = nullptr;    // the walk writing with these rules
    short table_column_index = 0; // the column the next cell starts in
    latex_nesting nesting;        // the list environments open where the walk is
    autolink_scan autolinks;      // what the angle-bracket pairs so far showed of the text
    // Footnotes and glossary definitions being written around the walk: their text
    // is a command's argument, where LaTeX takes no float and no verbatim text, so
    // figures, tables and code blocks are written otherwise there.
    short argument_depth = 0;
    // Footnotes being written around the walk, within one another.
    short notes_open = 0;
    // The paragraph of an inline note being written: its bracket's markers, and the
    // blanks its text starts with, are not the note's.
    const token* inline_note = nullptr;
    // The code span being written: its closing marker and a blank token before it,
    // which write nothing (an escaped blank right before them is dropped too).
    const token* code_closer = nullptr;
    const token* code_trailing_blank = nullptr;
    // Beamer: the headers whose frame or article-mode group is open, outermost first;
    // where content outside any of them began (SIZE_MAX: none), and whether such
    // content was put in a frame of its own, still open.
    std::vector<const token*> open_outline;
    size_t frameless_from = SIZE_MAX;
    bool own_frame = false;

    latex_writer(scratch_pad* s, latex_format f) : scratch(s), format(f) {}

    visit enter(latex_driver& d, const token* t, uint8_t mode);
    void exit(latex_driver& d, const token* t, uint8_t mode);
};

// The walk is made once, beside the rules, so that they are inlined into its loop.
extern template class writer_driver<latex_writer>;

// A writer with its walk, for one export or one piece of one.
struct latex_export {
    latex_writer writer;
    latex_driver driver;
    latex_export(DString* out, const char* source, scratch_pad* scratch,
                 latex_format format = latex_format::article);
};

// Escaping and typography
void orv_print_char_latex(DString* out, char c);
void orv_print_string_latex(DString* out, const char* text);
// As orv_print_string_latex, '_' unescaped: labels and reference targets.
void orv_print_label_latex(DString* out, const char* text);
void orv_print_localized_char_latex(DString* out, unsigned short code, const scratch_pad* scratch);

// Token writers, each with a walk of its own: a chain, or one token with its
// descendants; the raw and typewriter forms write as inside a code block or span.
void orv_export_token_tree_latex(DString* out, const char* source, const token* t,
                                 scratch_pad* scratch);
void orv_export_token_latex(DString* out, const char* source, const token* t, scratch_pad* scratch);
void orv_export_token_tree_latex_raw(DString* out, const char* source, const token* t,
                                     scratch_pad* scratch);
void orv_export_token_latex_raw(DString* out, const char* source, const token* t,
                                scratch_pad* scratch);
void orv_export_token_tree_latex_tt(DString* out, const char* source, const token* t,
                                    scratch_pad* scratch);
void orv_export_token_latex_tt(DString* out, const char* source, const token* t,
                               scratch_pad* scratch);

// Links, images and note references (latex_links.cpp)
void orv_export_link_latex(latex_writer& w, const token* text, struct link* l);
void orv_export_image_latex(latex_writer& w, const token* text, struct link* l, bool figure);
// A new lower-cased copy with a trailing "px" made "pt"; NULL for NULL.
char* latex_dimension_px_to_pt(const char* text);
// Rules the token writer hands over: brackets and images, and the note
// references; `locator` is the bracket before a citation. Both return
// visit::children when the reference stays text: its children are written, and
// the rule's exit (latex_close_reference) closes the brace.
visit latex_write_bracket(latex_writer& w, const token* t);
visit latex_write_note(latex_writer& w, const token* t, const token* locator);
visit latex_write_variable(latex_writer& w, const token* t);
void latex_close_reference(latex_writer& w, const token* t);
// The word a rule sets for latex_close_reference when it wrote "{" before the
// reference's children.
constexpr int64_t kLatexCloseBrace = 1;
// A note's text: its paragraph and what follows it; an inline note's paragraph
// without the bracket's markers and the blanks before its text.
void latex_write_note_content(latex_writer& w, const struct footnote* note);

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
// A header's title was written since `title_start`: trims its trailing blanks and
// writes it again protected (see latex_put_protected).
void latex_protect_title(DString* out, size_t title_start);
// The fenced code block: enter writes what precedes the code and returns
// visit::done for a raw block written whole; latex_end_fenced_code is its exit.
// Memoir surrounds a listing (not a raw block) with an indenting frame.
visit latex_begin_fenced_code(latex_writer& w, const token* t, bool framed);
void latex_end_fenced_code(latex_writer& w, const token* t);
// A code block inside a command's argument: what verbatim would show, in typewriter type with
// TeX's special characters escaped, its blanks kept and its lines ended by "\\".
// The begin returns where the code starts, for the end.
size_t latex_begin_code_in_argument(latex_driver& d);
void latex_end_code_in_argument(latex_driver& d, size_t code_start);

// Document frame, glossary declarations and bibliography (latex_document.cpp)
void orv_start_complete_latex(latex_writer& w);
void orv_end_complete_latex(latex_writer& w);
void orv_define_glossaries_latex(latex_writer& w);
void orv_export_citation_list_latex(latex_writer& w);
void orv_export_toc_latex(latex_writer& w);
void orv_export_toc_entry_latex(latex_writer& w, int* position, short min_level);

// Beamer (beamer_writer.cpp)
// Closes the open frames and groups at the header's outline level or deeper, and
// opens the header's own; NULL closes them all.
void orv_outline_add_beamer(latex_writer& w, const token* header);
// Before a token of the document's top level other than a header: content outside
// every frame goes into a frame of its own, which the next header or the end closes.
void latex_beamer_content(latex_writer& w);
visit latex_beamer_header(latex_writer& w, const token* t);
void latex_beamer_header_end(latex_writer& w, const token* t);
void orv_export_citation_list_beamer(latex_writer& w);
void orv_end_complete_beamer(latex_writer& w);

// The whole exports as the dispatch calls them: document start when complete,
// body, bibliography, document end when complete.
void orv_export_latex(DString* out, const char* source, const token* root, scratch_pad* scratch);
void orv_export_beamer(DString* out, const char* source, const token* root, scratch_pad* scratch);
void orv_export_memoir(DString* out, const char* source, const token* root, scratch_pad* scratch);
