// SPDX-License-Identifier: MIT
// LaTeX escaping and smart typography, and the small pieces every writer of the
// LaTeX family writes with: integers in the C locale, URLs, reference targets and
// protected header titles.
#include "processor/export.h"
#include "processor/orvelle.h"
#include "processor/writer.h"
#include "processor/writer_latex.h"

#include <cctype>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

namespace {

inline void put(DString* out, std::string_view s) {
    d_string_append_bytes(out, s.data(), s.size());
}

} // namespace

// std::to_chars ignores the locale, so no grouping marks can slip into a number. A 64-bit long
// needs at most 20 characters with its sign, so the 24-byte buffer can't run out and the error
// code is not checked.
void latex_put_int(DString* out, long n) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    d_string_append_bytes(out, digits, static_cast<size_t>(end - digits));
}

// Drops the listed characters instead of escaping them, so "a#b{c}_d" becomes "abc_d". Targets
// that differ only in dropped characters therefore end up equal.
void latex_put_reference(DString* out, const char* target) {
    if (!out || !target) return;
    for (; *target; ++target) {
        if (!strchr("#$%&~^\\{}", *target)) d_string_append_c(out, *target);
    }
}

// Escapes only '%' and '#': "a%20b#c" becomes "a\%20b\#c", while '_', '&' and '~' pass unchanged.
void latex_put_url(DString* out, const char* url) {
    if (!out || !url) return;
    while (*url) {
        const size_t run = strcspn(url, "%#");
        d_string_append_bytes(out, url, run);
        url += run;
        // strcspn also stops at the terminator. Without this exit a stray backslash would be
        // written and the pointer would step past the end of the string.
        if (!*url) break;
        d_string_append_c(out, '\\');
        d_string_append_c(out, *url++);
    }
}

// Commands the writers use that break when a sectioning command's argument is
// expanded for the contents or the PDF outline.
constexpr std::string_view kFragileCommands[] = {
    "\\href{",       "\\footnote{", "\\includegraphics[",
    "\\autoref{",    "\\gls{",      "\\citep",
    "\\citet",       "\\nocite{",   "\\sout{",
    "\\hl{",         "\\cmnote{",   "\\newglossaryentry{",
    "\\newacronym{", "\\underline{"};

// `copied` marks the first byte of the title not yet written, and text goes out only when a
// command is found or the title ends. For "See \href{u}{t}" the match at 4 writes "See " and
// "\protect", and the tail follows from 4. The view must not point into `out`, which grows while
// the title is read.
void latex_put_protected(DString* out, std::string_view title) {
    size_t copied = 0;
    for (size_t i = 0; i < title.size(); ++i) {
        if (title[i] != '\\') continue;
        const std::string_view rest = title.substr(i);
        for (std::string_view command : kFragileCommands) {
            if (rest.substr(0, command.size()) != command) continue;
            d_string_append_bytes(out, title.data() + copied, i - copied);
            put(out, "\\protect");
            // Stays at the backslash, not after the command, so the command itself goes out with
            // the next piece. The scan carries on inside its arguments, so nested commands are
            // protected too.
            copied = i;
            break;
        }
        // An escaped character, or a line break "\\\\", is no command.
        if (i + 1 < title.size() && !isalpha(static_cast<unsigned char>(title[i + 1]))) ++i;
    }
    d_string_append_bytes(out, title.data() + copied, title.size() - copied);
}

// Call this once the title is already in `out`; `title_start` is the offset where it begins, and
// everything from there to the end is rewritten without its trailing blanks.
void latex_protect_title(DString* out, size_t title_start) {
    if (!out || title_start > out->length) return;
    size_t end = out->length;
    while (end > title_start && (out->text[end - 1] == ' ' || out->text[end - 1] == '\t'))
        --end;
    // A copy is needed because the erase below removes the very bytes being read.
    const std::string title(out->text + title_start, end - title_start);
    d_string_erase(out, title_start, out->length - title_start);
    latex_put_protected(out, title);
}

// Works on single bytes; those of a multibyte UTF-8 character match no case and pass through
// unchanged.
void orv_print_char_latex(DString* out, char c) {
    if (!out) return;
    switch (c) {
    case '\n':
    case '\r':
        put(out, "\\\\");
        d_string_append_c(out, c);
        break;
    case '#':
    case '$':
    case '%':
    case '&':
    case '_':
    case '{':
    case '}':
        d_string_append_c(out, '\\');
        d_string_append_c(out, c);
        break;
    case '<':
    case '>':
        d_string_append_c(out, '$');
        d_string_append_c(out, c);
        d_string_append_c(out, '$');
        break;
    case '\\':
        // The empty group ends the command name, so a following letter doesn't join it and a
        // following space isn't swallowed.
        put(out, "\\textbackslash{}");
        break;
    case '^':
        // A bare "\^" would set the accent on the next letter; the empty group gives it nothing to
        // sit on.
        put(out, "\\^{}");
        break;
    case '|':
        put(out, "\\textbar{}");
        break;
    case '~':
        put(out, "\\ensuremath{\\sim}");
        break;
    case '/':
        put(out, "\\slash{}");
        break;
    default:
        d_string_append_c(out, c);
    }
}

void orv_print_string_latex(DString* out, const char* text) {
    if (!out || !text) return;
    // Runs of bytes that need no escaping go out in one piece.
    while (*text) {
        // This set must name each character with its own case in orv_print_char_latex, since one
        // left out here would be written unescaped.
        const size_t run = strcspn(text, "\n\r#$%&_{}<>\\^|~/");
        if (run) d_string_append_bytes(out, text, run);
        text += run;
        if (*text) orv_print_char_latex(out, *text++);
    }
}

// Leaves '_' bare, as latex_put_reference does, so "fig_1" reads the same in both.
void orv_print_label_latex(DString* out, const char* text) {
    if (!out || !text) return;
    for (; *text; ++text) {
        if (*text == '_')
            d_string_append_c(out, '_');
        else
            orv_print_char_latex(out, *text);
    }
}

// Unknown codes write nothing, and styles a switch doesn't list get TeX's own quote ligatures.
void orv_print_localized_char_latex(DString* out, unsigned short code, const scratch_pad* scratch) {
    const unsigned short style = scratch ? scratch->quote_style : 0;
    switch (code) {
    case DASH_M:
        put(out, "---");
        break;
    case DASH_N:
        put(out, "--");
        break;
    case ELLIPSIS:
        put(out, "{\\ldots}");
        break;
    case APOSTROPHE:
        put(out, "'");
        break;
    case QUOTE_LEFT_SINGLE:
        switch (style) {
        case QUOTES_FRENCH:
        case QUOTES_SWEDISH:
            put(out, "'");
            break;
        case QUOTES_GERMAN:
            put(out, "\u201a");
            break;
        case QUOTES_GERMAN_GUILL:
            put(out, "\u203a");
            break;
        default:
            put(out, "`");
        }
        break;
    case QUOTE_RIGHT_SINGLE:
        switch (style) {
        case QUOTES_GERMAN_GUILL:
            put(out, "\u2039");
            break;
        case QUOTES_GERMAN:
            // TeX prints a backquote as the raised, left-shaped mark, which is the closing quote
            // in German.
            put(out, "`");
            break;
        default:
            put(out, "'");
        }
        break;
    case QUOTE_LEFT_DOUBLE:
        switch (style) {
        case QUOTES_DUTCH:
        case QUOTES_GERMAN:
            put(out, "\u201e");
            break;
        case QUOTES_FRENCH:
        case QUOTES_SPANISH:
            put(out, "\u00ab");
            break;
        case QUOTES_GERMAN_GUILL:
            put(out, "\u00bb");
            break;
        case QUOTES_SWEDISH:
            put(out, "''");
            break;
        default:
            put(out, "``");
        }
        break;
    case QUOTE_RIGHT_DOUBLE:
        switch (style) {
        case QUOTES_FRENCH:
        case QUOTES_SPANISH:
            put(out, "\u00bb");
            break;
        case QUOTES_GERMAN:
            put(out, "``");
            break;
        case QUOTES_GERMAN_GUILL:
            put(out, "\u00ab");
            break;
        default:
            put(out, "''");
        }
        break;
    default:
        break;
    }
}
