// SPDX-License-Identifier: MIT
// What a conversion holds at its peak besides the document it makes, for notes of a
// megabyte that use one long definition from every few bytes, or nest footnotes in one
// another: no more than the tokens or marked terms of their uses. A document handed on
// as it is made is not held at all: a wide table, whose HTML is eighteen times the
// note, then takes less than the note, also when its cells hold emphasis or code, and a
// paragraph of references, images, glossary terms or abbreviations no more than its
// marks. A short note that writes a long document holds no more than ten times
// itself. Each is measured in a fresh process (this program run again for one shape), whose heap holds nothing an
// earlier test freed that the conversion could take without growing.
#include "processor/converter.h"
#include "processor/limits.h"
#include "processor/orvelle.h"
#include "processor/token.h"
#include "testsupport/process_status.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kShapeVariable = "ZEPHNOTE_PEAK_SHAPE";
constexpr size_t kNoteBytes = size_t{1} << 20;
// What the conversion holds apart from its uses, in bytes: the definition, the tables,
// the allocator's rounding, and the code pages first touched while converting, 300 to
// 550 KB, which move by a hundred KB from one build's layout of the code to another's
// (768 KB left the images' bound within 100 KB of its peak, passing or failing by build).
constexpr size_t kSlackBytes = size_t{1} << 20;

std::string repeat_to(size_t bytes, std::string_view unit, std::string s) {
    while (s.size() < bytes)
        s += unit;
    return s + "\n";
}

// For a note of some 10 KB, whose peak the code pages first touched would dwarf: what
// any conversion to a sink holds of its own, the stream's buffer (64 KiB), the token
// arena's first slab (32 KiB), the allocator's first blocks and the stack, about 100 KB.
constexpr size_t kSmallSlackBytes = size_t{160} << 10;

struct Shape {
    const char* name;
    std::string (*note)();
    // Bytes the conversion may hold for each byte of the note besides its document:
    // the tokens, or the marked terms, of the uses it holds.
    double held_per_byte;
    // Whether the document is handed on to a sink as it is made, and counted in the
    // peak: the bound is then for everything the conversion holds.
    bool streamed = false;
    // A note of some 10 KB: the bound is for the conversion's own memory, the peak less
    // the code pages it first touched, with kSmallSlackBytes.
    bool small = false;
};

std::string wide_table(std::string_view divider) {
    const std::string row = repeat_to(4000, "|x", "");
    return repeat_to(kNoteBytes, row, row + repeat_to(2000 * divider.size(), divider, ""));
}

std::string nested_footnotes() {
    std::string note;
    for (size_t level = 0; level < kNoteBytes / 3; ++level)
        note += "[^";
    return note + "x" + std::string(kNoteBytes / 3, ']') + "\n";
}

// A table at 10 KB, as the benchmark's: its head row and alignment row of a thousand
// columns each are most of it.
std::string small_wide_table(std::string_view divider) {
    const std::string row = repeat_to(2000, "|x", "");
    return repeat_to(10 << 10, row, row + repeat_to(1000 * divider.size(), divider, ""));
}

// The same with cells of emphasis or code, a thousand columns, so that a body row
// follows.
std::string small_wide_table_of(std::string_view cell) {
    const std::string row = repeat_to(1000 * (cell.size() + 1), "|" + std::string(cell), "");
    return repeat_to(10 << 10, row, row + repeat_to(2000, "|-", ""));
}

std::string wide_table_of(std::string_view cell) {
    const std::string row = repeat_to(4000, "|" + std::string(cell), "");
    return repeat_to(kNoteBytes, row, row + repeat_to(2000, "|-", ""));
}

// `text`, whose lines each end in a line end, with each of its lines quoted.
std::string quote_lines(std::string_view text) {
    std::string quote;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at) + 1;
        quote += "> ";
        quote += text.substr(at, end - at);
        at = end;
    }
    return quote;
}

// Lines of "- - - … a", 2 KB each, as the benchmark's.
std::string nested_marker_lines() {
    std::string line;
    while (line.size() < 2000)
        line += "- ";
    line += "a\n";
    std::string note;
    while (note.size() < (10 << 10))
        note += line;
    return note;
}

const Shape kShapes[] = {
    // A bracket every four bytes, kept in the text around it: one mark of eight bytes
    // beside the tree. As a token and the text after it, two tokens every four bytes.
    {"references",
     [] {
         return repeat_to(kNoteBytes, "[r] ",
                          "[r]: http://example.com/" + std::string(100000, 'a') + "\n\n");
     },
     8.0 / 4},
    {"references, handed on",
     [] {
         return repeat_to(kNoteBytes, "[r] ",
                          "[r]: http://example.com/" + std::string(100000, 'a') + "\n\n");
     },
     8.0 / 4, true},
    // An image and its reference every eight bytes, kept in the text around them: two
    // marks beside the tree. As tokens with the text after them, three tokens.
    {"images",
     [] {
         return repeat_to(kNoteBytes, "![a][r] ",
                          "[r]: http://example.com/" + std::string(100000, 'a') + "\n\n");
     },
     2 * 8.0 / 8},
    {"images, handed on",
     [] {
         return repeat_to(kNoteBytes, "![a][r] ",
                          "[r]: http://example.com/" + std::string(100000, 'a') + "\n\n");
     },
     2 * 8.0 / 8, true},
    // A glossary's bracket every five bytes, kept in the text around it though the note
    // is searched for its terms: one mark beside the tree. As a token and the text
    // after it, two tokens every five bytes. Besides the marks, the term of 100,000
    // bytes, which the notes and the writer copy for the export (its definition's text
    // and clean text, and the escaped term every use writes): 3.8 copies measured.
    {"glossary terms",
     [] {
         return repeat_to(kNoteBytes, "[?a] ", "[?a" + std::string(100000, '!') + "]: a term\n\n");
     },
     8.0 / 5 + 4 * 100000.0 / kNoteBytes},
    {"glossary terms, handed on",
     [] {
         return repeat_to(kNoteBytes, "[?a] ", "[?a" + std::string(100000, '!') + "]: a term\n\n");
     },
     8.0 / 5 + 4 * 100000.0 / kNoteBytes, true},
    // One marked term of eight bytes every three bytes, kept beside the tree.
    {"abbreviations",
     [] { return repeat_to(kNoteBytes, "AB ", "[>AB]: " + std::string(100000, 'a') + "\n\n"); },
     8.0 / 3},
    // Handed on as made, between the terms of the one paragraph they stand in, not only
    // after it: the paragraph's document would be nine times the note. With no document
    // held, the peak can fall where the terms' list grows, which holds the old list and
    // the new one's copy of it at once.
    {"abbreviations, handed on",
     [] { return repeat_to(kNoteBytes, "AB ", "[>AB]: " + std::string(100000, 'a') + "\n\n"); },
     2 * 8.0 / 3, true},
    // Footnotes nested in one another, three bytes a level: no more than the two
    // markers of each as tokens, besides the records of the notes written until the
    // allowance runs out and what the document's growth left behind. A pair that kept
    // its markers held three tokens a level besides those.
    {"nested footnotes", nested_footnotes, 3.0 * sizeof(token) / 3},
    // Handed on as made: the nest is folded into one pair, of which each level the
    // writer reaches is made a pair again, and a note's record, paragraph and level go
    // once its entry is written: what grows is the offsets of the open references while
    // the nest is scanned, four bytes a level of three bytes, with their vector's old
    // array beside the new as it grows. With a token for each marker it held 30 bytes
    // a byte; with each note written kept to the end, 6.4.
    {"nested footnotes, handed on", nested_footnotes, 3.0, true},
    // Rows of 2,000 cells, kept as their lines' text: a few tokens a row.
    {"wide table", [] { return wide_table("|-"); }, 1.0, true},
    {"wide table with three dashes", [] { return wide_table("|---"); }, 1.0, true},
    // Rows of 1,000 cells of emphasis or code, each five tokens once paired: fifty
    // bytes a byte as a tree. The writer makes each row's tokens again as it writes it,
    // so that one row's are held at a time.
    {"wide table of emphasis", [] { return wide_table_of("*x*"); }, 1.0, true},
    {"wide table of code", [] { return wide_table_of("`x`"); }, 1.0, true},
    // The emphasis table in a quote, whose lines wait for the quote to end.
    {"wide table of emphasis in a quote",
     [] { return quote_lines(wide_table_of("*x*")); },
     1.0, true},
    // Its first two lines' 4,000 tokens, 160 KB, held until the table was written.
    {"wide table at 10 KB", [] { return small_wide_table("|-"); }, 1.0, true, true},
    {"wide table with three dashes at 10 KB", [] { return small_wide_table("|---"); }, 1.0, true,
     true},
    // A row's 4,000 tokens as it was scanned, and its 6,000 with 2,000 mates as it was
    // written: 260-380 KB.
    {"wide table of emphasis at 10 KB", [] { return small_wide_table_of("*x*"); }, 1.0, true,
     true},
    {"wide table of code at 10 KB", [] { return small_wide_table_of("`x`"); }, 1.0, true, true},
    // Lines of 1,000 list markers, the last one's items each nested in the one before,
    // as deep as the parse goes: a line's tokens as lexed, two for each marker, which
    // become three tokens a level (its list, its item and its marker), and the writer's
    // frames through them, some 280 KB. Each level held a parser and the native frames
    // of its parse until the levels inside it were done, 650 KB; then the native frames
    // of the walks that pair, assign roles, make emphasis and join texts, 430 KB.
    {"lines of nested list markers at 10 KB", nested_marker_lines, 14.0, true, true},
};

// Short notes whose document runs to many times their size, or whose lines all wait for
// the block they make, handed on as it is made: the conversion's own memory (its peak
// less the code and tables it first touched, which are the program's, not the
// conversion's) stays within ten times the note.
struct ShortShape {
    const char* name;
    std::string (*note)(size_t bytes);
    size_t bytes;
    // Whether the document is more than the bound, which the shape is then about.
    bool long_document = true;
    // Bytes it may hold a byte of the note (kShortHeldPerByte when 0).
    double held_per_byte = 0;
};

// A long definition used from every few bytes writes some 350 KB for a note of 10 KB,
// up to the references' allowance (kExpansionFloor).
std::string reference_uses(size_t bytes) {
    return repeat_to(bytes, "[r] ", "[r]: http://example.com/" + std::string(bytes / 10, 'a') + "\n\n");
}
std::string image_uses(size_t bytes) {
    return repeat_to(bytes, "![a][r] ",
                     "[r]: http://example.com/" + std::string(bytes / 10, 'a') + "\n\n");
}
std::string abbreviation_uses(size_t bytes) {
    return repeat_to(bytes, "AB ", "[>AB]: " + std::string(bytes / 10, 'a') + "\n\n");
}

// A glossary term as long as a tenth of the note, used from every five bytes: the note
// is searched for its terms, each byte of them a node of the matcher.
std::string glossary_uses(size_t bytes) {
    return repeat_to(bytes, "[?a] ", "[?a" + std::string(bytes / 10, '!') + "]: a term\n\n");
}

// A term of a thousand bytes: a matcher of so few nodes is searched through a table of
// a kilobyte a node, which a short note's search does without.
std::string thousand_byte_term_uses(size_t bytes) {
    return repeat_to(bytes, "[?a] ", "[?a" + std::string(1000, '!') + "]: a term\n\n");
}

// Footnotes nested in one another write a note for each level until the allowance
// runs out, some 1,400 at 10 KB and 4,500 at 100 KB, and the rest of the nest as text.
std::string nested_footnotes_of(size_t bytes) {
    std::string note;
    for (size_t level = 0; level < bytes / 3; ++level)
        note += "[^";
    return note + "x" + std::string(bytes / 3, ']') + "\n";
}

// Lines of a transclusion marker each, naming files that are not there (a synced note
// whose files are elsewhere): one paragraph of lines of text, held whole until its end.
// Each line held its record, its text and its line end, seven times its bytes.
std::string missing_markers(size_t bytes) {
    std::string note;
    for (size_t i = 0; note.size() < bytes; ++i)
        note += "{{missing" + std::to_string(i) + ".md}}\n";
    return note;
}

// A table of a thousand columns of emphasis in a quote, each of its lines quoted, as the
// benchmark's: the quote's lines wait for its end, and then its rows for the quote's
// parse. Its first two lines' tokens, 6,000, were made and held as they were read, and
// made again once the quote was parsed (450 KB at 10 KB).
std::string quoted_table_of_emphasis(size_t bytes) {
    std::string row;
    while (row.size() < 4000)
        row += "|*x*";
    row += "|\n";
    std::string table = row;
    while (table.size() < row.size() + 2000)
        table += "|-";
    table += "|\n";
    while (table.size() < bytes)
        table += row;
    return quote_lines(table);
}

const ShortShape kShortShapes[] = {
    {"references", reference_uses, 10 << 10},
    // An image's slots, given back once it stays in the text, serve the next image's
    // tokens: some 60 KB of its own (88-104 when each image took fresh slots).
    {"images", image_uses, 10 << 10, true, 7.5},
    {"abbreviations", abbreviation_uses, 10 << 10},
    {"glossary terms", glossary_uses, 10 << 10},
    {"glossary terms", glossary_uses, 100 << 10},
    {"a glossary term of 1,000 bytes", thousand_byte_term_uses, 10 << 10},
    {"nested footnotes", nested_footnotes_of, 10 << 10},
    {"nested footnotes", nested_footnotes_of, 100 << 10},
    // The paragraph's text, one token, is handed on in pieces and its lines' slots are
    // taken again by the next lines: some 40 KB of its own, 70-100 KB at 100 KB (76 and
    // 168 when the text was written whole and every line took a fresh slot; 800 KB at
    // 100 KB held its lines).
    {"unresolved transclusion markers", missing_markers, 10 << 10, false, 6},
    {"unresolved transclusion markers", missing_markers, 100 << 10, false, 1.2},
    // Some 55 KB of its own at 10 KB and 70-90 at 100 KB since its rows' text is handed
    // on in pieces (80-88 and 120-128 before).
    {"a quoted table of emphasis", quoted_table_of_emphasis, 10 << 10, true, 7},
    {"a quoted table of emphasis", quoted_table_of_emphasis, 100 << 10, true, 1.1},
};
constexpr double kShortHeldPerByte = 10;

// The environment's value for a short shape: its index after this.
constexpr std::string_view kShortPrefix = "short:";

// Converts `note`, handing the document on to a counter when `streamed`, and prints
// "peak <KB the conversion added at its peak> <document bytes> <KB of code and tables
// first touched>".
void print_peak(const std::string& note, bool streamed) {
    orv::Converter converter;
    const PeakWatch watch;
    if (streamed) {
        size_t bytes = 0;
        const orv::Output out = converter.convert(
            note,
            [&bytes](std::string_view piece) {
                bytes += piece.size();
                return true;
            },
            EXT_NOTES | EXT_SMART, EXPORT_HTML);
        ASSERT_TRUE(out.ok);
        // The code pages it first touched last: only small notes' bounds leave them out.
        printf("peak %ld %zu %ld\n", watch.peak_kb(), bytes, watch.code_kb());
        return;
    }
    const orv::Output out = converter.convert(note, EXT_NOTES | EXT_SMART, EXPORT_HTML);
    ASSERT_TRUE(out.ok);
    printf("peak %ld %zu %ld\n", watch.peak_kb(), out.text().size(), watch.code_kb());
}

// What a child run for one shape printed.
struct ChildPeak {
    long peak_kb = -1;
    size_t document = 0;
    long code_kb = 0;
};

// Runs this program again for the shape named by `value` in the environment.
ChildPeak run_child(const std::string& value) {
    char self[4096] = {};
    EXPECT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string command = std::string(kShapeVariable) + "=" + value + " '" + self +
                                "' --gtest_filter=ConversionPeaks.OneShapeInAFreshProcess";
    ChildPeak result;
    FILE* child = popen(command.c_str(), "r");
    EXPECT_NE(child, nullptr);
    if (!child) return result;
    char line[512];
    while (fgets(line, sizeof line, child))
        if (strncmp(line, "peak ", 5) == 0)
            sscanf(line + 5, "%ld %zu %ld", &result.peak_kb, &result.document, &result.code_kb);
    EXPECT_EQ(pclose(child), 0) << value;
    return result;
}

// Run again by the tests below with the shape in the environment: converts that note.
TEST(ConversionPeaks, OneShapeInAFreshProcess) {
    const char* value = getenv(kShapeVariable.data());
    if (!value) GTEST_SKIP() << "run by ConversionPeaks.StayWithinWhatTheUsesHold";
    const std::string_view request = value;
    if (request.starts_with(kShortPrefix)) {
        const ShortShape& shape =
            kShortShapes[strtoul(value + kShortPrefix.size(), nullptr, 10)];
        print_peak(shape.note(shape.bytes), true);
        return;
    }
    const Shape& shape = kShapes[strtoul(value, nullptr, 10)];
    print_peak(shape.note(), shape.streamed);
}

TEST(ConversionPeaks, StayWithinWhatTheUsesHold) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator holds what the program frees";
#endif
    for (size_t i = 0; i < std::size(kShapes); ++i) {
        const Shape& shape = kShapes[i];
        const ChildPeak child = run_child(std::to_string(i));
        ASSERT_GT(child.peak_kb, 0) << shape.name;
        if (shape.small) {
            const double note = static_cast<double>(shape.note().size());
            const double own = static_cast<double>(child.peak_kb - child.code_kb) * 1024;
            EXPECT_LE(own, shape.held_per_byte * note + kSmallSlackBytes)
                << shape.name << ": " << own / 1024 << " KB of its own for " << note / 1024
                << " KB";
            continue;
        }
        const double held = static_cast<double>(child.peak_kb) * 1024 -
                            (shape.streamed ? 0.0 : static_cast<double>(child.document));
        EXPECT_LE(held, shape.held_per_byte * kNoteBytes + kSlackBytes)
            << shape.name << ": " << held / kNoteBytes << " bytes held a byte of the note";
    }
}

TEST(ConversionPeaks, ShortNotesHoldLittleOfTheirLongDocuments) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator holds what the program frees";
#endif
    for (size_t i = 0; i < std::size(kShortShapes); ++i) {
        const ShortShape& shape = kShortShapes[i];
        const ChildPeak child = run_child(std::string(kShortPrefix) + std::to_string(i));
        ASSERT_GT(child.peak_kb, 0) << shape.name;
        // The document is more than the bound, or the shape would show nothing.
        if (shape.long_document) {
            EXPECT_GT(child.document, kShortHeldPerByte * shape.bytes) << shape.name;
        }
        const long own_kb = child.peak_kb - child.code_kb;
        const double per_byte = shape.held_per_byte > 0 ? shape.held_per_byte : kShortHeldPerByte;
        EXPECT_LE(static_cast<double>(own_kb) * 1024, per_byte * static_cast<double>(shape.bytes))
            << shape.name << " of " << shape.bytes << " bytes: " << own_kb << " KB held";
    }
}

} // namespace
