// SPDX-License-Identifier: MIT
// Smart Enter: continues lists, blockquotes, pipe tables and indentation, finishes ATX
// headers and carries a two-space line break on to the next line.
#include "processor/char.h"
#include "textengine/case_engine.h"
#include "textengine/glyphwork.h"
#include "textengine/heap_copy.h"
#include "textengine/hooks.h"
#include "textengine/line_scanners.h"
#include "textengine/selection.h"
#include "textengine/smart_typing.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using byte = unsigned char;

// Only a replacement that is exactly one line ending counts as Enter; longer text that merely
// contains newlines is passed over.
bool is_line_ending_text(const DString* n) {
    std::string_view s = d_string_view(n);
    return s == "\n" || s == "\r" || s == "\r\n";
}

// The NUL that closes the text counts too, so a last line without a line ending is handled like
// the others.
bool at_line_end(byte c) {
    return c == 0 || c == '\n' || c == '\r';
}

// One level of indentation at the line start: a tab, or up to four spaces.
uint64_t one_indent_level(const char* line) {
    if (line[0] == '\t') return 1;
    uint64_t k = 0;
    while (k < 4 && line[k] == ' ')
        ++k;
    return k;
}

// The old content is erased before the new is appended, so s must not point into n itself.
void set_text(DString* n, std::string_view s) {
    d_string_erase(n, 0, n->length);
    d_string_append_c_array(n, s.data(), s.size());
}

// The line being continued: its start and end, and the text.
struct Line {
    // Borrowed from the object, so the offsets hold only while its text is not edited. The
    // functions below just read it and express their change through r and n.
    const char* t;
    uint64_t start;
    uint64_t end;
};

// With the caret at 3 in "- a", n grows from "\n" to "\n- " and the caret returned is 3 + 3 = 6.
// The replaced range r is altered only for an empty item.
range continue_list(_Glyphwork* gw, const Line& line, range* r, DString* n) {
    const char* t = line.t;
    const uint64_t LS = line.start, L = r->location;
    const uint64_t options = gw->options;
    bool blank_between = options & GLYPH_ENTER_LIST_2X;
    // The spacing already in the list wins here: an empty line above asks for another one. For the
    // first item that gap only sets the list off from what precedes it, so GLYPH_ENTER_LIST_2X
    // decides instead.
    if (options & GLYPH_ENTER_LIST_SAME) {
        blank_between = false;
        if (LS >= 2 && t[LS - 2] == '\n')
            blank_between = offset_in_first_list_item(gw, LS) ? (options & GLYPH_ENTER_LIST_2X) : true;
    }
    if (blank_between) d_string_append_c(n, '\n');

    const uint64_t indent = scan_line_indent(t + LS);
    const uint64_t marker = LS + indent;
    uint64_t marker_length = 1;
    std::string prefix(t + LS, indent);
    if (scan_list_bullet(t + marker)) {
        prefix.push_back(t[marker]);
    } else {
        // The old marker is measured apart from the new one because their lengths can differ: "9."
        // is 2 bytes, its successor "10." is 3.
        marker_length = 0;
        while (char_is_digit(static_cast<byte>(t[marker + marker_length])))
            ++marker_length;
        ++marker_length; // the full stop
        char* next = increment_enum(t + marker);
        if (next) prefix.append(next);
        free(next);
    }
    uint64_t after_marker = marker + marker_length;
    uint64_t blanks = scan_line_indent(t + after_marker);
    prefix.append(t + after_marker, blanks);

    if (!at_line_end(static_cast<byte>(t[after_marker + blanks]))) {
        d_string_append_c_array(n, prefix.data(), prefix.size());
        return range{L + n->length, 0};
    }
    // An empty item: Enter ends the list, or takes one level of indentation off.
    d_string_erase(n, 0, n->length);
    // With no indentation left, the marker and its blanks are removed and the caret stays on the
    // emptied line. No newline is inserted, since n was just cleared.
    if (indent == 0) {
        *r = range{LS, after_marker + blanks - LS};
        return range{LS, 0};
    }
    uint64_t level = one_indent_level(t + LS);
    *r = range{LS, level};
    // The caret goes to the line's new end: an empty item "    - " from 10 to 16 loses four
    // spaces, giving 16 - 4 = 12.
    return range{line.end - level, 0};
}

// Rewrites the header from its line start up to the caret. With GLYPH_ENTER_HEADER_HASH alone, "##
// my title" at 0 with the caret at 11 becomes "## my title ##\n\n", 16 bytes, and the caret goes
// to 16.
range finish_header(_Glyphwork* gw, const Line& line, range* r, DString* n) {
    const char* t = line.t;
    const uint64_t LS = line.start, L = r->location;
    const uint64_t hashes = scan_atx_hash(t + LS);
    const uint64_t prefix_end = LS + hashes + scan_line_indent(t + LS + hashes);
    if (prefix_end >= line.end) { // an empty header loses its marks
        set_text(n, "");
        *r = range{LS, line.end - LS};
        return range{LS, 0};
    }
    // Enter within the marks or the blanks after them is a plain newline. Setting n afresh also
    // drops the two spaces that ext_replace_newlines may have put before it.
    if (L < prefix_end) {
        set_text(n, "\n");
        return RANGE_NOT_FOUND;
    }
    std::string rebuilt(t + LS, prefix_end - LS);
    const uint64_t options = gw->options;
    if (options & (GLYPH_ENTER_HEADER_TC | GLYPH_ENTER_HEADER_HASH)) {
        // Only the text before the caret is retitled. What follows the replaced range is untouched
        // and ends up below the header.
        char* title = title_case_header(t + prefix_end, L - prefix_end, options);
        if (title) rebuilt.append(title);
        free(title);
    } else {
        rebuilt.append(t + prefix_end, L - prefix_end);
    }
    if (options & GLYPH_ENTER_HEADER_HASH) {
        rebuilt.push_back(' ');
        rebuilt.append(hashes, '#');
    }
    rebuilt.append("\n\n");
    set_text(n, rebuilt);
    *r = range{LS, range_max(*r) - LS};
    return range{LS + n->length, 0};
}

// After a table's first row, n becomes a newline, the separator line, another newline and "| ";
// after later rows just the newline and "| ".
range continue_table(const Line& line, range* r, DString* n) {
    const char* t = line.t;
    const uint64_t LS = line.start;
    if (is_first_table_line(t, LS)) {
        char* separator = separator_line(t + LS, scan_table_line(t + LS));
        if (separator) d_string_append(n, separator);
        free(separator);
        d_string_append(n, "\n| ");
    } else if (scan_blank_line(t + LS + 1)) { // an empty row ends the table
        set_text(n, "");
        *r = range{LS, line.end - LS};
        return range{LS, 0};
    } else {
        d_string_append(n, "| ");
    }
    // The new row goes after the whole row, where the caret is put, so that Enter inside
    // a row never splits it.
    *r = range{line.end, 0};
    return range{line.end + n->length, 0};
}

// The whole prefix is repeated, indentation and nesting included. On a line with no text after the
// prefix, Enter removes marks instead of adding a line.
range continue_quote(const Line& line, range* r, DString* n) {
    const char* t = line.t;
    const uint64_t LS = line.start;
    const uint64_t indent = scan_line_indent(t + LS);
    const uint64_t run = scan_quote_run(t + LS + indent);
    const uint64_t prefix_end = LS + indent + run + scan_line_indent(t + LS + indent + run);
    if (!at_line_end(static_cast<byte>(t[prefix_end]))) {
        d_string_append_c_array(n, t + LS, prefix_end - LS);
        return range{r->location + n->length, 0};
    }
    set_text(n, "");
    const uint64_t from = LS + indent;
    const uint64_t first = scan_quote(t + from);
    uint64_t length = line.end - from;
    // When the run goes on past the first mark, only that mark and the blanks behind it go, so the
    // quote loses one level per Enter. Otherwise the rest of the line goes.
    if (run > first) length = first + scan_line_indent(t + from + first);
    *r = range{from, length};
    return range{line.end - length, 0};
}

range keep_indentation(const Line& line, range* r, DString* n) {
    const char* t = line.t;
    const uint64_t LS = line.start;
    const uint64_t blanks = scan_line_indent(t + LS);
    if (blanks == 0) return RANGE_NOT_FOUND;
    d_string_append_c_array(n, t + LS, blanks);
    // Not found here still leaves the copied blanks in n: the newline is indented, but no caret
    // position is given.
    if (!at_line_end(static_cast<byte>(t[LS + blanks]))) return RANGE_NOT_FOUND;
    set_text(n, "");
    uint64_t level = one_indent_level(t + LS);
    *r = range{LS, level};
    return range{line.end - level, 0};
}

} // namespace

// Turns a typed Enter into a richer edit by changing r (what is replaced) and n (what replaces it)
// in place. The result is the caret in the text after that edit, or RANGE_NOT_FOUND when none is
// chosen; n may have changed even then.
range ext_replace_newlines(_Glyphwork* gw, range* r, DString* n) {
    if (!is_line_ending_text(n)) return RANGE_NOT_FOUND;
    const char* t = gw_dstring(gw)->text;
    const uint64_t L = r->location;
    const Line line{t, find_begin_line(t, L), find_end_line(t, L)};
    // At the line start there is nothing to continue. Past this check L is at least 1, so the byte
    // before the caret can be read.
    if (L == line.start) return RANGE_NOT_FOUND;
    const uint64_t options = gw->options;

    // The line above ended in two spaces and this one does not yet, so the break is repeated: n
    // "\n" becomes "  \n". The bound on line.start keeps the reads behind it, and t[L - 2], inside
    // the text.
    if ((options & GLYPH_ENTER_LINEBREAK) && line.start >= 4 && t[line.start - 1] == '\n' &&
        t[line.start - 2] == ' ' && t[line.start - 3] == ' ' && !(t[L - 1] == ' ' && t[L - 2] == ' '))
        d_string_prepend(n, "  ");

    const char* at = t + line.start;
    // The first enabled kind that matches takes the line, so the order matters; indentation comes
    // last because it accepts lines of every kind.
    if ((options & GLYPH_ENTER_LIST) && scan_list_line(at)) return continue_list(gw, line, r, n);
    if ((options & GLYPH_ENTER_HEADER) && scan_atx_header_line(at))
        return finish_header(gw, line, r, n);
    if ((options & GLYPH_ENTER_TABLE) && scan_table_line_strict(at)) return continue_table(line, r, n);
    if ((options & GLYPH_ENTER_BLOCKQUOTE) && scan_quote_line(at)) return continue_quote(line, r, n);
    if (options & GLYPH_ENTER_INDENT) return keep_indentation(line, r, n);
    return RANGE_NOT_FOUND;
}

// Climbs over blank lines; the nearest line with content decides, and reaching the start of the
// text means first. In "- a\n\n- b", offset 5 skips the empty line, finds "- a" and gives false.
bool offset_in_first_list_item(const _Glyphwork* gw, uint64_t offset) {
    if (!gw || offset > gw_length(gw)) return false;
    const char* t = gw_dstring(gw)->text;
    uint64_t p = find_begin_line(t, offset);
    while (p > 0) {
        uint64_t q = p - 1; // the line ending before the line
        if (q > 0 && t[q] == '\n' && t[q - 1] == '\r') --q;
        uint64_t previous = find_begin_line(t, q);
        if (!scan_blank_line(t + previous)) return !scan_list_line(t + previous);
        p = previous;
    }
    return true;
}

char* title_case_header(const char* text, uint64_t length, uint64_t options) {
    if (!text) return nullptr;
    std::string_view given(text, strnlen(text, length));
    auto trim_blanks = [](std::string_view s) {
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
            s.remove_suffix(1);
        return s;
    };
    given = trim_blanks(given);
    // Closing marks are stripped because finish_header appends its own; "a ##" would otherwise end
    // up with two sets.
    if (options & GLYPH_ENTER_HEADER_HASH) {
        while (!given.empty() && given.back() == '#')
            given.remove_suffix(1);
        given = trim_blanks(given);
    }
    if (!(options & GLYPH_ENTER_HEADER_TC)) return heap_copy(given);
    char* titled = title_case_string_len(given.data(), given.size());
    if (!titled) return nullptr;
    // Link texts and references keep their case. Only where the title kept every byte
    // in place can the bracketed spans be copied back at the same offsets.
    if (strlen(titled) == given.size()) {
        for (size_t open = given.find('['); open != std::string_view::npos;
             open = given.find('[', open + 1)) {
            size_t close = given.find(']', open);
            // An unclosed bracket protects everything up to the end of the title.
            if (close == std::string_view::npos) close = given.size() - 1;
            memcpy(titled + open, given.data() + open, close - open + 1);
            open = close;
        }
    }
    return titled;
}

// A row counts as the first when it opens the text or follows a blank line; only then does
// continue_table add a separator.
bool is_first_table_line(const char* text, uint64_t line_start) {
    if (!text || line_start == 0) return true;
    uint64_t q = line_start - 1;
    if (q > 0 && text[q] == '\n' && text[q - 1] == '\r') --q;
    return scan_blank_line(text + find_begin_line(text, q)) != 0;
}

// The result has as many bytes as the row, with its pipes at the same offsets: "| a | b |" gives
// "|--\t| -\t|".
char* separator_line(const char* row, uint64_t length) {
    if (!row) return nullptr;
    const uint64_t n = strnlen(row, length);
    std::string out(n, '-');
    for (uint64_t i = 0; i < n; ++i)
        if (row[i] == '|') out[i] = '|';
    for (uint64_t i = 1; i < n; ++i) {
        // Starting at 1 leaves the opening pipe without a space after it, and a pipe directly
        // behind another is skipped so that no pipe is overwritten.
        if (row[i] != '|' || row[i - 1] == '|') continue;
        out[i - 1] = '\t';
        if (i + 1 < n && row[i + 1] != '|') out[i + 1] = ' ';
    }
    return heap_copy(out);
}

// Reads the leading digits and returns the next number with a full stop, to be freed by the
// caller: "9. x" gives "10.", and leading zeros are lost.
char* increment_enum(const char* p) {
    if (!p) return nullptr;
    uint64_t value = 0;
    // A number too large sticks at UINT64_MAX rather than wrapping; the limit leaves room for ten
    // times the value plus a digit of 9.
    for (; char_is_digit(static_cast<byte>(*p)); ++p)
        value = value > (UINT64_MAX - 9) / 10 ? UINT64_MAX : value * 10 + static_cast<uint64_t>(*p - '0');
    if (value != UINT64_MAX) ++value;
    char buffer[32];
    snprintf(buffer, sizeof buffer, "%" PRIu64 ".", value);
    buffer[9] = 0; // at most nine characters
    return heap_copy(buffer);
}
