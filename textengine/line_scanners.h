// SPDX-License-Identifier: MIT
// Recognisers for the shape of one line of Markdown text at a position: headers, blank
// lines, list items, metadata lines, table rows and blockquote markers. Each returns the
// byte length of its match starting at `p` (line end included where the pattern has
// one, a terminating NUL counting as one byte), 0 for no match. None reads past the
// first NUL, and a line that is not well-formed UTF-8 never matches a pattern that
// covers the rest of the line.
#pragma once

#include <cstddef>

size_t scan_atx_hash(const char* p);
size_t scan_atx_header_line(const char* p);
size_t scan_blank_line(const char* p);
size_t scan_line_remainder(const char* p);
size_t scan_list_line(const char* p);
size_t scan_list_bullet(const char* p);
size_t scan_list_enumerator(const char* p);
size_t scan_line_indent(const char* p);
size_t scan_metadata_line(const char* p);
size_t scan_metadata_key(const char* p);
size_t scan_non_indent_space(const char* p);
size_t scan_table_line(const char* p);
size_t scan_table_line_strict(const char* p);
size_t scan_quote(const char* p);
size_t scan_quote_run(const char* p);
size_t scan_quote_line(const char* p);
