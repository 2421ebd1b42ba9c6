// SPDX-License-Identifier: MIT
// OpenDocument writer: the body of an OpenDocument text (the elements inside
// "office:text"), formatted only through the fixed style names that the style
// sheet of the package defines. The document around it is opendocument.h.
#pragma once

#include "processor/d_string.h"
#include "processor/token.h"

#include <string_view>

struct scratch_pad;

// Escaping for XML text: '"', '&', '<', '>' as entity references, a tab as the tab
// element, a line end as the line-break element when `line_breaks` is set.
void orv_print_char_opendocument(DString* out, char c, bool line_breaks);
void orv_print_string_opendocument(DString* out, const char* text, bool line_breaks);
// A dash, ellipsis or quote (by the pad's quote style) as a character reference.
void orv_print_localized_char_opendocument(DString* out, unsigned short code,
                                           const scratch_pad* scratch);

// Bytes of the note copied into XML text: '"', '&', '<', '>' as entity references,
// tab and line ends kept, and what XML cannot carry (control characters other than
// tab and line ends, bytes that are no UTF-8, U+FFFE and U+FFFF) as U+FFFD. A note is
// outside input: one stray byte must not make the whole document unreadable.
void odf_put_text(DString* out, std::string_view bytes);
// A value inside an attribute (quoted with '"'): as text, with tab and line ends as
// character references, since no element can stand there.
void odf_put_attribute(DString* out, std::string_view value);
// Markup the note asks to pass through unchanged (a raw block or span for this
// format): only what XML cannot carry at all is replaced.
void odf_put_raw(DString* out, std::string_view bytes);

// The whole OpenDocument export as the dispatch calls it (flat and zipped alike):
// the body only; the package wraps it.
void orv_export_opendocument(DString* out, const char* source, const token* root,
                             scratch_pad* scratch);
