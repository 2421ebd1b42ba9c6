// SPDX-License-Identifier: MIT
#include "tools/orv-convert/options.h"

#include "processor/orvelle.h"

#include <cerrno>
#include <cstdlib>

// Turns the words given for an output format, an extension set or a language into the processor's
// codes, and builds the help text from the same tables. Each of the three name parsers tries
// parse_number first and falls back to a lookup that ignores case, so a table name that reads as a
// number could not be reached. A word that fits neither yields nullopt with no message, leaving
// the report to the caller. Because help_text walks the same tables, a new row is both accepted
// and listed, except a further spelling of a format, which is only accepted.
const uint64_t kApplicationExtensions = EXT_SMART | EXT_NOTES | EXT_CRITIC;

namespace {

// Rows sharing a code must stay next to each other in kFormats, because help_text spots a further
// spelling only by comparing with the row before it.
struct FormatName {
    std::string_view name;
    unsigned short code;
};

// The first name of each code is the one --help shows; the others are accepted too.
constexpr FormatName kFormats[] = {
    {"html", EXPORT_HTML},
    {"epub", EXPORT_EPUB},
    {"latex", EXPORT_LATEX},
    {"beamer", EXPORT_BEAMER},
    {"memoir", EXPORT_MEMOIR},
    {"fodt", EXPORT_FODT},
    {"odt", EXPORT_ODT},
    {"textbundle", EXPORT_TEXTBUNDLE},
    {"textbundlezip", EXPORT_TEXTBUNDLE_ZIP},
    {"textbundle_zip", EXPORT_TEXTBUNDLE_ZIP},
    {"opml", EXPORT_OPML},
    {"itmz", EXPORT_ITMZ},
    {"source", EXPORT_ORV_SOURCE},
    {"markdown", EXPORT_ORV_SOURCE},
    {"htmlassets", EXPORT_HTML_ASSETS},
    {"html_assets", EXPORT_HTML_ASSETS},
};

struct ExtensionName {
    std::string_view name;
    uint64_t bit;
    std::string_view effect;
};

// A name here must not contain a comma, since parse_extensions splits its text at commas before
// looking names up.
constexpr ExtensionName kExtensions[] = {
    {"compatibility", EXT_COMPATIBILITY, "plain Markdown: no metadata, tables, notes, math"},
    {"complete", EXT_COMPLETE, "a complete document with head and foot"},
    {"snippet", EXT_SNIPPET, "metadata never makes the document complete"},
    {"smart", EXT_SMART, "smart typography"},
    {"notes", EXT_NOTES, "footnotes, citations, glossary, abbreviations"},
    {"no-labels", EXT_NO_LABELS, "no header ids"},
    {"skip-metadata", EXT_SKIP_METADATA, "no metadata block is read"},
    {"critic", EXT_CRITIC, "CriticMarkup"},
    {"critic-accept", EXT_CRITIC_ACCEPT, "show CriticMarkup changes accepted"},
    {"critic-reject", EXT_CRITIC_REJECT, "show CriticMarkup changes rejected"},
    {"random-foot", EXT_RANDOM_FOOT, "random note anchor numbers"},
    {"transclude", EXT_TRANSCLUDE, "include {{file}} markers, found beside FILE"},
    {"source-opml", EXT_SOURCE_OPML, "the input is OPML"},
    {"source-itmz", EXT_SOURCE_ITMZ, "the input is ITMZ data"},
    {"random-labels", EXT_RANDOM_LABELS, "random header labels"},
};

struct LanguageName {
    std::string_view name;
    std::string_view code;
    unsigned short language;
};

constexpr LanguageName kLanguages[] = {
    {"english", "en", LANG_ENGLISH}, {"spanish", "es", LANG_SPANISH},
    {"german", "de", LANG_GERMAN},   {"french", "fr", LANG_FRENCH},
    {"dutch", "nl", LANG_DUTCH},     {"swedish", "sv", LANG_SWEDISH},
    {"hebrew", "he", LANG_HEBREW},
};

// Folds only ASCII letters, whatever the locale; other bytes must match exactly. The size check
// keeps b[i] in range and stops a prefix such as "note" from matching "notes".
bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::string hex(uint64_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string digits;
    // Digits come out lowest first, so each goes in at the front: 24 gives "8", then "18". The
    // test at the end of the loop lets zero still produce one digit.
    do {
        digits.insert(digits.begin(), kDigits[value % 16]);
        value /= 16;
    } while (value);
    return "0x" + digits;
}

// Adds an item to a paragraph of items separated by commas, wrapped before 80 columns.
void add_to_paragraph(std::string& text, std::string& line, const std::string& item) {
    if (line.empty()) {
        line = "  " + item;
        return;
    }
    // The 2 is the ", " that would join the item. A 70-character line takes a 7-character item
    // (79) but not one of 8 (80), which starts the next line. An item is never split, however
    // long.
    if (line.size() + 2 + item.size() >= 80) {
        text += line + ",\n";
        line = "  " + item;
        return;
    }
    line += ", " + item;
}

// Text already at or past the column still gets one space, so it never runs into what follows: 19
// characters padded to 25 get 6 spaces, 25 or more get 1.
void pad_to(std::string& line, size_t column) {
    line.append(line.size() < column ? column - line.size() : 1, ' ');
}

} // namespace

std::optional<uint64_t> parse_number(std::string_view text, uint64_t max) {
    int base = 10;
    // A bare "0x" is too short to count as hexadecimal, so it is read as decimal and refused at
    // the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (const char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        // Signs, spaces and other non-digits leave digit at -1 and refuse the whole text. Refusing
        // a digit above max also keeps the subtraction in the next test from wrapping round.
        if (digit < 0 || static_cast<uint64_t>(digit) > max) return std::nullopt;
        // Tests before multiplying, so value never overflows, even with max at UINT64_MAX. With
        // max 12, "13" reaches value 1 and digit 3; (12 - 3) / 10 is 0, and 1 > 0 refuses it.
        if (value > (max - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base))
            return std::nullopt;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    }
    return value;
}

std::optional<unsigned short> parse_format(std::string_view text) {
    // A number above the last code comes back empty too, then matches no name below, so it is
    // refused like an unknown word.
    if (const auto code = parse_number(text, EXPORT_HTML_ASSETS))
        return static_cast<unsigned short>(*code);
    for (const FormatName& f : kFormats)
        if (same_ignoring_case(text, f.name)) return f.code;
    return std::nullopt;
}

std::optional<uint64_t> parse_extensions(std::string_view text) {
    // A number is taken as it stands, with no check that its bits belong to known extensions. It
    // must be the whole text: "notes,16" is read as names and refused at "16".
    if (const auto bits = parse_number(text, UINT64_MAX)) return bits;
    uint64_t bits = 0;
    while (true) {
        const size_t comma = text.find(',');
        const std::string_view name = text.substr(0, comma);
        const ExtensionName* found = nullptr;
        for (const ExtensionName& e : kExtensions)
            if (same_ignoring_case(name, e.name)) found = &e;
        // One unknown name refuses the whole list. An empty name matches nothing, so empty text,
        // "notes,," and a trailing comma are refused as well.
        if (!found) return std::nullopt;
        // Bits are merged with OR, so order and repeated names make no difference.
        bits |= found->bit;
        if (comma == std::string_view::npos) return bits;
        text.remove_prefix(comma + 1);
    }
}

std::optional<unsigned short> parse_language(std::string_view text) {
    // Codes run from zero, so the highest one accepted is the count less one.
    if (const auto code = parse_number(text, ORV_LANGUAGE_COUNT - 1))
        return static_cast<unsigned short>(*code);
    for (const LanguageName& l : kLanguages)
        if (same_ignoring_case(text, l.name) || same_ignoring_case(text, l.code)) return l.language;
    return std::nullopt;
}

std::string help_text() {
    std::string help =
        "Usage: orv-convert [OPTION]... [FILE]\n"
        "Convert a Markdown note written in the Orvelle dialect and write exactly the\n"
        "converted bytes to standard output.\n"
        "\n"
        "With no FILE, or when FILE is -, read standard input. A byte-order mark at the\n"
        "start is dropped; NUL bytes and invalid UTF-8 are converted with a warning.\n"
        "\n"
        "  -t, --format=FORMAT      output format, by name or code (default: html)\n"
        "  -x, --extensions=BITS    extension bits: a number (decimal, or hexadecimal\n"
        "                           after 0x) or names joined with commas (default:\n"
        "                           smart,notes,critic, as the application's preview;\n"
        "                           -x 0 turns every extension off)\n"
        "  -l, --language=LANGUAGE  language of quotes and labels, by name, two-letter\n"
        "                           code or number 0-6 (default: english)\n"
        "  -h, --help               display this help and exit\n"
        "  -V, --version            output version information and exit\n"
        "\n"
        "Names of formats, extensions and languages may be written in any case.\n"
        "\n"
        "Formats, by name or code:\n";
    // Holds the row still being filled. add_to_paragraph moves it into help only when the next
    // item does not fit, so the last row has to be appended after each loop.
    std::string line;
    // A start value that matches no code in the table, so the first format is not skipped.
    unsigned short last = 0xFFFF;
    for (const FormatName& f : kFormats) {
        if (f.code == last) continue; // other spellings of the same format
        last = f.code;
        add_to_paragraph(help, line, std::string(f.name) + " " + std::to_string(f.code));
    }
    help += line + "\n"
                   "A format that this build cannot write is refused with exit status 1.\n"
                   "\n"
                   "Extensions, by name or bit:\n";
    for (const ExtensionName& e : kExtensions) {
        std::string entry = "  " + std::string(e.name) + " " + hex(e.bit);
        pad_to(entry, 25);
        help += entry + std::string(e.effect) + "\n";
    }
    help += "\n"
            "Languages, by name, two-letter code or number:\n";
    // Without this the last row of formats would be printed again at the head of the languages.
    line.clear();
    for (const LanguageName& l : kLanguages)
        add_to_paragraph(help, line,
                         std::string(l.name) + " " + std::string(l.code) + " " +
                             std::to_string(l.language));
    help += line + "\n";
    help += "\n"
            "Exit status:\n"
            "  0     the note was converted\n"
            "  1     the input could not be read or converted, or the output not written\n"
            "  2     the command line was wrong\n";
    return help;
}
