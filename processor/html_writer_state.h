// SPDX-License-Identifier: MIT
// The HTML writer's own state and rules, shared by its three files (the token
// writer, links and notes, the document frame). Not for other formats.
#pragma once

#include "processor/links.h"
#include "processor/writer_driver.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

struct scratch_pad;
struct html_writer;
using html_driver = writer_driver<html_writer>;

// The sub-writers a rule may choose for its children.
enum html_mode : uint8_t {
    kHtmlText = 0, // the token writer
    kHtmlRaw = 1,  // code: every character as it stands, escaped
    kHtmlMath = 2, // math: the delimiters MathJax reads
};

// Long texts written again and again (an abbreviation's expansion at each of its
// uses), escaped for HTML once per export: a note may use one a hundred thousand
// times. Known by address, and checked against the text at that address before
// the escaped form is used again.
class escaped_texts {
  public:
    // Texts shorter than this are escaped where they are written.
    static constexpr size_t kShortest = 64;
    // `text` escaped (as orv_print_string_html writes it), appended to `out`.
    void put(DString* out, const char* text);
    // The same for a text that stays as it is for the whole export, known by what owns
    // it (an abbreviation's expansion by its note, a defined link's destination by the
    // link, which the export neither changes nor frees): escaped at its first use, and
    // copied at every later one without a look at the text, whatever its length. An
    // owner's text is always written with the same `line_breaks`.
    void put_owned(DString* out, const void* owner, const char* text, bool line_breaks = false);

  private:
    struct entry {
        std::string text;
        std::string html;
    };
    std::unordered_map<const char*, entry> known_;
    std::unordered_map<const void*, std::string> owned_;
};

struct html_writer {
    scratch_pad* scratch;
    html_driver* d = nullptr; // the walk writing with these rules

    short tight_list = 0;            // 1 while paragraphs get no paragraph tags
    short close_paragraph = 1;       // 0 after an image became a figure
    short note_paragraphs_left = -1; // paragraphs of the note being written not yet closed
    short in_table_head = 0;
    short table_column_index = 0;
    // The paragraph of an inline note being listed: its bracket's markers, and the
    // blanks its text starts with, are not the note's.
    const token* inline_note = nullptr;
    // Whether that note's text is a level of a folded nest that the note's record frees
    // (footnote::owns_level), and whether it is written only there (written_once).
    bool inline_note_is_a_level = false;
    bool inline_note_written_once = false;
    bool writing_contents = false; // while a table of contents writes its headers again
    autolink_scan autolinks; // what the angle-bracket pairs so far showed of the text
    escaped_texts expansions;

    explicit html_writer(scratch_pad* s) : scratch(s) {}

    visit enter(html_driver& d, const token* t, uint8_t mode);
    void exit(html_driver& d, const token* t, uint8_t mode);
    // For a text holding marked terms (writer_driver::write_marked_text): whether a
    // text piece is written as its own bytes, and whether the terms are too.
    bool text_is_its_bytes(uint8_t mode) const { return mode == kHtmlText; }
    bool terms_are_their_bytes(uint8_t mode) const;
};

// The walk is made once, beside the rules, so that they are inlined into its loop.
extern template class writer_driver<html_writer>;

// A writer with its walk, for one export or one piece of one.
struct html_export {
    html_writer writer;
    html_driver driver;
    html_export(DString* out, const char* source, scratch_pad* scratch);
};

// Rules the token writer hands over: brackets and images, note references and the
// table of contents (html_links.cpp).
visit html_write_bracket(html_writer& w, const token* t);
visit html_write_note(html_writer& w, const token* t, const char* locator);
void html_write_toc(html_writer& w, const token* t);
// `kept`: the link outlives the export (a definition or an automatic target, not an
// inline link freed after its one use), so its long texts are escaped once.
void orv_export_link_html(html_writer& w, const token* text, struct link* l, bool kept = false);
void orv_export_image_html(html_writer& w, const token* text, struct link* l, bool figure,
                           bool kept = false);
void orv_export_toc_html(html_writer& w, short min_level, short max_level);
void orv_export_toc_entry_html(html_writer& w, int* header_index, short current_level,
                           short min_level, short max_level);
// The lists of the notes the body used (html_document.cpp).
void orv_export_footnote_list_html(html_writer& w);
void orv_export_glossary_list_html(html_writer& w);
void orv_export_citation_list_html(html_writer& w);
