// SPDX-License-Identifier: MIT
// Escaping for the OpenDocument writer and its package: XML text, attribute values,
// smart typography, and the bytes of a note made safe for XML.
#include "processor/export.h"
#include "processor/token_types.h"
#include "processor/writer_opendocument.h"

#include <cstring>

namespace {

// Turns the bytes of a note into XML that can stand in an OpenDocument body, a package member or
// an attribute value. The string functions share one scanner, put_escaped, which copies plain runs
// whole, puts U+FFFD where XML cannot carry a byte, and asks a callback how to write the remaining
// ASCII bytes. The callbacks are what sets text, attribute and raw output apart. The functions for
// a single character and for smart typography write straight to the output without the scanner.
inline void put(DString* out, std::string_view s) {
    d_string_append_c_array(out, s.data(), s.size());
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

// Length of the well-formed UTF-8 sequence at `s` (at most `n` bytes) that XML may
// carry, 0 when there is none.
size_t xml_char_length(const unsigned char* s, size_t n) {
    // Needs n of at least 1, since the first byte is read before any length check.
    const unsigned char b = s[0];
    if (b < 0x80) return (b >= 0x20 || b == '\t' || b == '\n' || b == '\r') ? 1 : 0;
    size_t length;
    unsigned char low = 0x80, high = 0xBF; // range of the second byte
    // C0 and C1 are left out because they could only start overlong forms, and a continuation byte
    // (80 to BF) cannot start a sequence, so both end in the final else.
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        if (b == 0xE0) low = 0xA0;  // no overlong form
        if (b == 0xED) high = 0x9F; // no surrogate
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F; // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    // The length is tested first, so a sequence cut off by the end of the text is refused before
    // s[1] is read.
    if (n < length || s[1] < low || s[1] > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if ((s[i] & 0xC0) != 0x80) return 0;
    // U+FFFE and U+FFFF are no XML characters.
    if (b == 0xEF && s[1] == 0xBF && s[2] >= 0xBE) return 0;
    return length;
}

// Appends what XML may carry of `bytes`, each escape of `escape` (a function that
// appends an escape for one ASCII byte and returns true, or returns false to keep
// the byte) applied.
template <class Escape> void put_escaped(DString* out, std::string_view bytes, Escape&& escape) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t run = 0; // start of the bytes not yet appended
    size_t i = 0;
    while (i < n) {
        const unsigned char b = s[i];
        if (b >= 0x20 && b < 0x80 && b != '"' && b != '&' && b != '<' && b != '>') {
            ++i;
            continue;
        }
        const size_t length = xml_char_length(s + i, n - i);
        // A whole multi-byte character stays in the pending run. What gets past this point is a
        // refused byte or one of the ASCII bytes a callback may escape: quote, ampersand, angle
        // brackets, tab and line ends.
        if (length > 1) {
            i += length;
            continue;
        }
        if (i > run) d_string_append_c_array(out, bytes.data() + run, i - run);
        if (length == 0)
            put(out, kReplacement);
        else if (!escape(out, static_cast<char>(b)))
            d_string_append_c(out, static_cast<char>(b));
        // Moves on by one byte even after a refused sequence, so each bad byte gets its own
        // replacement: E2 82 61 gives U+FFFD twice and then "a".
        run = ++i;
    }
    if (n > run) d_string_append_c_array(out, bytes.data() + run, n - run);
}

bool escape_markup(DString* out, char c) {
    switch (c) {
    case '"':
        put(out, "&quot;");
        return true;
    case '&':
        put(out, "&amp;");
        return true;
    case '<':
        put(out, "&lt;");
        return true;
    case '>':
        put(out, "&gt;");
        return true;
    default:
        return false;
    }
}

} // namespace

void orv_print_char_opendocument(DString* out, char c, bool line_breaks) {
    if (!out) return;
    switch (c) {
    case '\t':
        put(out, "<text:tab/>");
        return;
    case '\n':
    case '\r':
        if (line_breaks)
            put(out, "<text:line-break/>\n");
        else
            d_string_append_c(out, c);
        return;
    default:
        if (!escape_markup(out, c)) d_string_append_c(out, c);
    }
}

void orv_print_string_opendocument(DString* out, const char* text, bool line_breaks) {
    if (!out || !text) return;
    put_escaped(out, text, [line_breaks](DString* o, char c) {
        // The order of the tests matters: escape_markup appends as it tests, so when it returns
        // true the escape is already written and only a tab or line end still needs output.
        if (c == '\t' || c == '\n' || c == '\r' || escape_markup(o, c)) {
            if (c == '\t' || c == '\n' || c == '\r') orv_print_char_opendocument(o, c, line_breaks);
            return true;
        }
        return false;
    });
}

void odf_put_text(DString* out, std::string_view bytes) {
    if (!out) return;
    put_escaped(out, bytes, escape_markup);
}

void odf_put_attribute(DString* out, std::string_view value) {
    if (!out) return;
    // An XML parser turns a literal tab or line end in an attribute value into a space; a
    // character reference keeps it.
    put_escaped(out, value, [](DString* o, char c) {
        switch (c) {
        case '\t':
            put(o, "&#9;");
            return true;
        case '\n':
            put(o, "&#10;");
            return true;
        case '\r':
            put(o, "&#13;");
            return true;
        default:
            return escape_markup(o, c);
        }
    });
}

void odf_put_raw(DString* out, std::string_view bytes) {
    if (!out) return;
    // Keeps markup as it is, for bytes that are XML already; malformed UTF-8 and control
    // characters are still replaced by the scanner.
    put_escaped(out, bytes, [](DString*, char) { return false; });
}

void orv_print_localized_char_opendocument(DString* out, unsigned short code,
                                           const scratch_pad* scratch) {
    if (!out) return;
    // Without a scratch pad the style is 0, which falls through to the default of each quote
    // chain.
    const unsigned short style = scratch ? scratch->quote_style : 0;
    const char* written = nullptr;
    switch (code) {
    case DASH_M:
        written = "&#8212;";
        break;
    case DASH_N:
        written = "&#8211;";
        break;
    case ELLIPSIS:
        written = "&#8230;";
        break;
    case APOSTROPHE:
        written = "&#8217;";
        break;
    case QUOTE_LEFT_SINGLE:
        // Styles not named in a chain take its last value, and the left and right chains must be
        // changed together. Style 4 opens with 8250 and closes with 8249, while style 5 appears
        // only in the double chains and so has default single quotes.
        written = style == 2   ? "&#39;"
                  : style == 3 ? "&#8218;"
                  : style == 4 ? "&#8250;"
                  : style == 6 ? "&#8217;"
                               : "&#8216;";
        break;
    case QUOTE_RIGHT_SINGLE:
        written = style == 4 ? "&#8249;" : style == 3 ? "&#8216;" : "&#8217;";
        break;
    case QUOTE_LEFT_DOUBLE:
        written = (style == 1 || style == 3)   ? "&#8222;"
                  : (style == 2 || style == 5) ? "&#171;"
                  : style == 4                 ? "&#187;"
                  : style == 6                 ? "&#8221;"
                                               : "&#8220;";
        break;
    case QUOTE_RIGHT_DOUBLE:
        written = (style == 2 || style == 5) ? "&#187;"
                  : style == 3               ? "&#8220;"
                  : style == 4               ? "&#171;"
                                             : "&#8221;";
        break;
    default:
        // A code that is none of the cases writes nothing, so the caller has to print such a token
        // itself.
        return;
    }
    put(out, written);
}
