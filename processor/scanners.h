// SPDX-License-Identifier: MIT
// Pattern scanners: each one tells how many bytes of its pattern begin exactly at
// the given position of a NUL-terminated UTF-8 text (longest match), 0 for none.
// The automata are generated from scanners.re. They allocate nothing, keep no
// state and never read past the first NUL; when the NUL ends a pattern's final
// line end it counts as one byte of the length. A NULL text gives 0.
#pragma once

#include <cstddef>

// Attribute pieces
size_t scan_spnl(const char* c);       // blanks with at most one line end among them
size_t scan_key(const char* c);        // attribute name
size_t scan_value(const char* c);      // quoted (one line) or bare attribute value
size_t scan_attr(const char* c);       // leading blanks, key '=' blanks value
size_t scan_attributes(const char* c); // a run of attributes

// Addresses
size_t scan_email(const char* c);       // optional "mailto:", local part, '@', host
size_t scan_url(const char* c);         // scheme "://" rest, or an e-mail address
size_t scan_destination(const char* c); // a run of visible characters
size_t scan_title(const char* c);       // "..." '...' or (...) on one line

// Definition lines (up to three spaces or no-break spaces of indentation)
size_t scan_ref_link(const char* c); // "[label]:" and the rest of the line
size_t scan_ref_abbreviation(const char* c);
size_t scan_ref_citation(const char* c);
size_t scan_ref_foot(const char* c);
size_t scan_ref_glossary(const char* c);
size_t scan_ref_link_no_attributes(const char* c); // a whole definition, title optional
size_t scan_definition(const char* c);             // ':' blanks and one more character

// HTML
size_t scan_html(const char* c);         // inline tag or comment
size_t scan_html_comment(const char* c); // comment only
size_t scan_html_block(const char* c);   // block-level opening or closing tag
size_t scan_html_line(const char* c);    // tag or comment filling the rest of its line

// Block lines
size_t scan_fence_start(const char* c); // fence with an info string
size_t scan_fence_end(const char* c);   // bare fence
size_t scan_setext(const char* c);      // "--" or "==" underline
size_t scan_atx(const char* c);         // hashes, blanks and the first visible character
size_t scan_table_separator(const char* c);

// Alignment code of one separator cell, not a length: 1 colon on the left, 2 on
// the right, 4 on both sides, 0 none; plus 8 when a '+' follows. 0 when the cell
// does not match.
size_t scan_alignment_string(const char* c);

// Metadata
size_t scan_meta_line(const char* c);       // key ':' value, optionally after a "---" line
size_t scan_empty_meta_line(const char* c); // key ':' and nothing else
size_t scan_meta_key(const char* c);        // the key alone
