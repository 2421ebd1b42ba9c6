// SPDX-License-Identifier: MIT
// The text builders of the block and paste commands: each walks a text line by line
// (a line ends at LF, CR LF, CR or the end of the text) and writes the new text once.
#include "textengine/block_commands.h"

#include "textengine/cleanup.h"
#include "textengine/cleanup_internal.h"
#include "textengine/glyphwork.h"
#include "textengine/line_scanners.h"
#include "textengine/smart_typing.h"

#include <string>
#include <string_view>

namespace {

// ATX headers have at most six levels.
constexpr size_t kMaxAtxLevel = 6;

// Both parts are views into the walked text, so they hold only while that text is unchanged.
struct Line {
    std::string_view content; // without its line end
    std::string_view end;     // "\n", "\r\n", "\r" or empty at the end of the text
};

// A line end at the very end of the text opens no further line: "a\r\nb\n" gives "a" and "b", and
// an empty text gives no visit at all.
template <typename Visit> void for_each_line(std::string_view text, Visit visit) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t e = text.find_first_of("\r\n", pos);
        if (e == std::string_view::npos) {
            visit(Line{text.substr(pos), {}});
            return;
        }
        // CR LF counts as one end of two characters; taken singly it would yield an extra empty
        // line between the two.
        const size_t n = text[e] == '\r' && e + 1 < text.size() && text[e + 1] == '\n' ? 2 : 1;
        visit(Line{text.substr(pos, e - pos), text.substr(e, n)});
        pos = e + n;
    }
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

size_t indentation(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && is_blank(s[i]))
        ++i;
    return i;
}

bool is_bullet(char c) {
    return c == '*' || c == '+' || c == '-';
}

// The text must not be a view into d itself: d is emptied before the copy, which would then read
// overwritten characters.
void set_text(DString* d, std::string_view text) {
    d->length = 0;
    d->text[0] = '\0';
    d_string_append_c_array(d, text.data(), text.size());
}

std::string_view view(const DString* d) {
    return std::string_view(d->text, d->length);
}

size_t hash_run(std::string_view s, size_t from) {
    size_t n = 0;
    while (from + n < s.size() && s[from + n] == '#')
        ++n;
    return n;
}

// The closing hashes of an ATX header line (given without its line end) set to its
// level; the search never reaches into the opening run.
void fix_closing_hashes(std::string& line) {
    // Lines arrive here without their end, so one is put back for the scanner, on a copy that
    // leaves the caller's line as it is.
    const std::string with_end = line + "\n";
    if (!scan_atx_header_line(with_end.c_str())) return;
    const size_t level = hash_run(line, 0);
    size_t e = line.size();
    while (e > 0 && is_blank(line[e - 1]))
        --e;
    // In a line of hashes alone, e is no greater than level, and the opening run must not be taken
    // for a closing one.
    if (e <= level || line[e - 1] != '#') return;
    size_t s = e - 1;
    while (s > level && line[s - 1] == '#')
        --s;
    // "## a ####" has level 2 and its last run at 5 to 9, so it becomes "## a ##"; blanks after
    // the run stay.
    line.replace(s, e - s, level, '#');
}

// The callback edits one line's content in place and never sees its line end, which is copied back
// unchanged, so a text with mixed line ends keeps them. The views into d stay valid because d is
// written only after the walk.
template <typename ChangeLine> void rewrite_lines(DString* d, ChangeLine change) {
    std::string out;
    out.reserve(d->length + d->length / 8 + 4);
    for_each_line(view(d), [&](const Line& line) {
        std::string content(line.content);
        change(content);
        out += content;
        out.append(line.end);
    });
    set_text(d, out);
}

// An empty text becomes a lone marker, ready to type after. A tab follows the marker only when the
// caller allows it and the option is set; without gw it is a space, and the cleanup at the end is
// skipped.
void add_list_markers(_Glyphwork* gw, DString* d, std::string_view marker, bool tab_allowed) {
    const char blank = tab_allowed && gw && (gw->options & GLYPH_ORV_TAB_LIST) ? '\t' : ' ';
    if (d->length == 0) {
        std::string only(marker);
        only += blank;
        set_text(d, only);
    } else {
        rewrite_lines(d, [&](std::string& line) {
            const size_t i = indentation(line);
            // Blank lines get no marker, or each would turn into an empty item.
            if (i == line.size()) return;
            // A bullet character alone proves nothing, as emphasis starts with a star too; the
            // scanner has to accept the line, without its indentation, as a list line.
            if (is_bullet(line[i]) && scan_list_line((line.substr(i) + "\n").c_str())) return;
            std::string m(marker);
            m += blank;
            line.insert(i, m);
        });
    }
    if (gw) orv_cleanup_list_dstring(gw, d);
}

} // namespace

// Minus wins when both options are set; the star is the fallback, also for a null gw.
char orv_list_bullet(const _Glyphwork* gw) {
    if (!gw) return '*';
    if (gw->options & GLYPH_ORV_MINUS_BULLET) return '-';
    if (gw->options & GLYPH_ORV_PLUS_BULLET) return '+';
    return '*';
}

void orv_add_list_bullets_to_dstring(_Glyphwork* gw, DString* d) {
    if (!d) return;
    const char bullet = orv_list_bullet(gw);
    add_list_markers(gw, d, std::string_view(&bullet, 1), true);
}

// Each marked line gets the same "1."; nothing is counted here.
void orv_add_list_enumerators_to_dstring(_Glyphwork* gw, DString* d) {
    if (!d) return;
    // An empty text always gets "1. ", with a space.
    add_list_markers(gw, d, "1.", d->length != 0);
}

void orv_add_blockquotes_to_dstring(_Glyphwork*, DString* d) {
    if (!d) return;
    if (d->length == 0) {
        set_text(d, "> ");
        return;
    }
    // Unlike list markers, the quote marker goes on blank lines too, so the quote runs on across
    // them. It follows the indentation: "  a" becomes "  > a".
    rewrite_lines(d, [](std::string& line) { line.insert(indentation(line), "> "); });
}

// Each use moves a line one level deeper and wraps round after six: "a" becomes "# a", "# a"
// becomes "## a", and "###### a" goes back to "# a". Blank lines stay as they are.
void orv_add_atx_markers_to_dstring(_Glyphwork* gw, DString* d) {
    if (!d) return;
    const bool closing = gw && (gw->options & GLYPH_ENTER_HEADER_HASH);
    if (d->length == 0) {
        set_text(d, "# ");
    } else {
        rewrite_lines(d, [&](std::string& line) {
            const size_t i = indentation(line);
            if (i == line.size()) return;
            const size_t hashes = hash_run(line, i);
            size_t level = 1;
            if (hashes == 0) {
                line.insert(i, "# ");
            } else if (hashes < kMaxAtxLevel) {
                line.insert(i, "#");
                level = hashes + 1;
            } else {
                // Six or more hashes shrink to a single one, which matches the level of 1 set
                // above.
                line.erase(i, hashes - 1);
            }
            if (!closing) return;
            size_t e = line.size();
            while (e > 0 && is_blank(line[e - 1]))
                --e;
            if (e > 0 && line[e - 1] == '#') {
                size_t s = e - 1;
                while (s > 0 && line[s - 1] == '#')
                    --s;
                // In a line of hashes alone this run is the opening one, already level long, so
                // the replacement changes nothing.
                line.replace(s, e - s, level, '#');
            } else {
                // Inserted before any trailing blanks: "a  " becomes "# a #  ".
                line.insert(e, " " + std::string(level, '#'));
            }
        });
    }
    if (gw) orv_cleanup_list_dstring(gw, d);
}

void orv_strip_list_markers_from_dstring(DString* d) {
    if (!d) return;
    rewrite_lines(d, [](std::string& line) {
        const size_t i = indentation(line);
        size_t j = i;
        if (j < line.size() && is_bullet(line[j])) {
            ++j;
            while (j < line.size() && is_blank(line[j]))
                ++j;
        }
        // The number is looked for after any bullet, so both go in one pass: "* 1. a" becomes "a".
        size_t k = j;
        while (k < line.size() && line[k] >= '0' && line[k] <= '9')
            ++k;
        // The dot must be followed by a blank or the end of the line, so text such as "3.14" keeps
        // its number.
        if (k > j && k < line.size() && line[k] == '.' &&
            (k + 1 == line.size() || is_blank(line[k + 1]))) {
            j = k + 1;
            while (j < line.size() && is_blank(line[j]))
                ++j;
        }
        line.erase(i, j - i);
    });
}

void orv_strip_blockquotes_from_dstring(DString* d) {
    if (!d) return;
    rewrite_lines(d, [](std::string& line) {
        size_t i = 0;
        // At most three spaces are skipped, because in Markdown a fourth makes the line indented
        // code rather than a quote.
        while (i < 3 && i < line.size() && line[i] == ' ')
            ++i;
        size_t run = scan_quote_run(line.c_str() + i);
        if (run == 0) return;
        size_t j = i + run;
        while (j < line.size() && line[j] == ' ')
            ++j;
        // Erasing from i keeps the spaces before the marker and drops those after it.
        line.erase(i, j - i);
    });
}

// List markers go first, so that a quote marker behind one, as in "* > a", leads its line when
// quotes are stripped. For CONVERT_BLOCKQUOTE the existing quote markers stay.
void orv_strip_markers_from_dstring(DString* d, int kind) {
    orv_strip_list_markers_from_dstring(d);
    if (kind != CONVERT_BLOCKQUOTE) orv_strip_blockquotes_from_dstring(d);
}

void orv_strip_headers_from_dstring(DString*) {}

void fix_line_endings(DString* d) {
    if (!d) return;
    std::string text(view(d));
    // CR LF has to go before the lone CR, or each pair would become two line ends.
    cleanup::replace_all(text, "\r\n", "\n");
    cleanup::replace_all(text, "\r", "\n");
    set_text(d, text);
}

// line_start is an offset into the text, taken as the start of a line; only that line changes. An
// offset equal to the length is accepted and finds an empty line.
void orv_fix_atx_line_in_dstring(void*, DString* d, uint64_t line_start) {
    if (!d || line_start > d->length) return;
    std::string_view rest = view(d).substr(line_start);
    const size_t e = rest.find_first_of("\r\n");
    std::string line(rest.substr(0, e == std::string_view::npos ? rest.size() : e));
    // The old length is kept because the fix may make the line longer or shorter, while the
    // replacement below must cover just what was there.
    const size_t old = line.size();
    fix_closing_hashes(line);
    std::string text(view(d));
    text.replace(line_start, old, line);
    set_text(d, text);
}

namespace {

// Lines the scanner doesn't take as headers are left alone. Levels stop at both ends: a
// sixth-level header isn't raised further, and a first-level one keeps its only hash.
void change_levels(DString* d, bool up) {
    if (!d) return;
    rewrite_lines(d, [up](std::string& line) {
        if (!scan_atx_header_line((line + "\n").c_str())) return;
        const size_t hashes = hash_run(line, 0);
        if (up && hashes < kMaxAtxLevel) line.insert(0, "#");
        if (!up && hashes >= 2) line.erase(0, 1);
        // Runs after the opening hashes have changed, since it takes the level from them: "## a
        // ##" going up is "### a ##" here and ends as "### a ###".
        fix_closing_hashes(line);
    });
}

} // namespace

void orv_increase_lines_in_dstring(void*, DString* d) {
    change_levels(d, true);
}

void orv_decrease_lines_in_dstring(void*, DString* d) {
    change_levels(d, false);
}

// Turns tab- or comma-separated lines into rows: "a,b" becomes "a\tb\n", then "a\t| b\t|  \n| ",
// and finally "| a\t| b\t|  \n". An empty text becomes "| ".
void orv_table_rows_from_dstring(_Glyphwork*, DString* d) {
    if (!d) return;
    std::string text(view(d));
    cleanup::replace_all(text, "\r\n", "\n");
    cleanup::replace_all(text, "\r", "\n");
    // Commas separate cells only when the text has no tab anywhere; otherwise they are part of the
    // cells.
    if (text.find('\t') == std::string::npos) cleanup::replace_all(text, ",", "\t");
    if (!text.empty() && text.back() != '\n') text += '\n';
    // Tabs are expanded before line ends, because the text put in for a line end holds a tab of
    // its own that must not gain a second pipe.
    cleanup::replace_all(text, "\t", "\t| ");
    cleanup::replace_all(text, "\n", "\t|  \n| ");
    // The last line end also opened a row with nothing in it; its "| " is cut off again.
    if (text.size() >= 3 && text.ends_with("\n| ")) text.resize(text.size() - 2);
    text.insert(0, "| ");
    set_text(d, text);
}

// Builds the rows first, then puts a separator line under the first one, which so becomes the
// table's header.
void orv_table_from_dstring(_Glyphwork* gw, DString* d) {
    if (!d) return;
    orv_table_rows_from_dstring(gw, d);
    std::string text(view(d));
    size_t row_end = text.find('\n');
    const size_t after_row = row_end == std::string::npos ? text.size() : row_end + 1;
    size_t end = row_end == std::string::npos ? text.size() : row_end;
    // The rows end in two spaces, so the end is moved back to just after the closing pipe before
    // the separator is made from the row.
    while (end > 0 && (is_blank(text[end - 1]) || text[end - 1] == '\r'))
        --end;
    CStringPtr separator(separator_line(text.c_str(), end));
    // Without a separator the rows already written to d stay as they are.
    if (!separator) return;
    // The cell after the row's opening pipe starts with a space, as every other does.
    if (end > 1 && text[0] == '|' && text[1] != '|') separator.get()[1] = ' ';
    // Only an empty input leaves a row with no line end, and the separator then needs one before
    // it to stand on its own line.
    std::string insert = row_end == std::string::npos ? "\n" : "";
    insert += separator.get();
    insert += "  \n";
    text.insert(after_row, insert);
    set_text(d, text);
}
