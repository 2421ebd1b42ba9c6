// SPDX-License-Identifier: MIT
// Notes made to hurt: shapes that once took time or memory out of all proportion
// to their size. Each converts, and what it gives stays within a bound that a
// size-proportional conversion keeps (the time each takes is measured by the
// benchmarks, not here).
#include "processor/d_string.h"
#include "processor/engine_state.h"
#include "processor/limits.h"
#include "processor/orvelle.h"
#include "processor/token_arena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr uint64_t kNotes = EXT_NOTES | EXT_SMART;

std::string to_html(const std::string& text, uint64_t extensions = kNotes) {
    DStringPtr out(orv_string_convert_to_data(text.c_str(), extensions, EXPORT_HTML, 0, nullptr));
    return out ? std::string(d_string_view(out.get())) : std::string();
}

size_t count(std::string_view text, std::string_view what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

std::string repeat(std::string_view unit, size_t times) {
    std::string s;
    s.reserve(unit.size() * times);
    for (size_t i = 0; i < times; ++i)
        s += unit;
    return s;
}

// Parses `text` into a tree for one HTML export whose tokens `tokens` holds, as the
// preview's conversion does, and hands back whether it has a root. The engine goes
// before the arena its tokens live in.
bool parse_for_one_html_export(const std::string& text, token_arena& tokens) {
    OrvEnginePtr e(orv_engine_create_with_string(text.c_str(), kNotes));
    e->tokens = &tokens;
    e->state->tree_for_one_export = true;
    e->state->one_export_is_html = true;
    orv_engine_parse_string(e.get());
    const bool parsed = e->root != nullptr;
    d_string_free(e->source, true);
    return parsed;
}

// A paragraph of words long enough for the note it ends to be allowed `bytes` of
// references: nested references of a test may then all be written, whatever the floor.
std::string prose_allowing(size_t bytes) {
    constexpr std::string_view kWord = "word ";
    const size_t beyond_floor = bytes > kExpansionFloor ? bytes - kExpansionFloor : 0;
    return repeat(kWord, beyond_floor / kExpansionPerSourceByte / kWord.size() + 1) + "\n";
}

TEST(HostileNotes, LongRunsOfSpacesInsideALine) {
    for (const std::string unit : {" ", "\xC2\xA0"}) {
        const std::string text = "a" + repeat(unit, 100000) + "b\n";
        const std::string html = to_html(text);
        EXPECT_EQ(html.front(), '<');
        EXPECT_NE(html.find('b'), std::string::npos);
        EXPECT_LE(html.size(), text.size() + 64);
    }
}

TEST(HostileNotes, NestedFootnoteReferences) {
    // Every level is a footnote of its own, written once as a reference and once
    // in the list: about 220 bytes, which the prose after them lets the note write.
    const size_t depth = 5000;
    const std::string nested = repeat("[^", depth) + "x" + repeat("]", depth) + "\n";
    const std::string prose = prose_allowing(240 * depth);
    const std::string html = to_html(nested + "\n" + prose);
    EXPECT_EQ(count(html, "<li id=\"fn:"), depth);
    EXPECT_LE(html.size(), 80 * nested.size() + 2 * prose.size());
}

// OpenDocument cannot hold a note inside a note: each nested one is written once,
// after the outermost. A level writes about 320 bytes; the prose after them lets the
// note's references write that much.
TEST(HostileNotes, NestedFootnoteReferencesInOpenDocument) {
    const size_t depth = 5000;
    const std::string nested = repeat("[^", depth) + "x" + repeat("]", depth) + "\n";
    const std::string prose = prose_allowing(400 * depth);
    const std::string text = nested + "\n" + prose;
    DStringPtr out(orv_string_convert_to_data(text.c_str(), kNotes, EXPORT_FODT, 0, nullptr));
    ASSERT_TRUE(out);
    const std::string_view fodt = d_string_view(out.get());
    EXPECT_EQ(count(fodt, "<text:note text:id="), depth);
    EXPECT_LE(fodt.size(), 400 * nested.size() + 2 * prose.size());
}

TEST(HostileNotes, ListsIndentedEverDeeper) {
    // Each line two spaces deeper than the one before: one list nested in the item
    // above it every second line, down to the nesting limit, where the rest stays
    // the text of its item.
    std::string text;
    for (size_t i = 0; i < 1200; ++i)
        text += std::string(2 * i, ' ') + "- a\n";
    const std::string html = to_html(text);
    EXPECT_GE(count(html, "<ul>"), 500u);
    EXPECT_EQ(count(html, "<ul>"), count(html, "</ul>"));
    EXPECT_LE(html.size(), text.size());
}

TEST(HostileNotes, WideTablesWithTinyCells) {
    const std::string row = repeat("|x", 1000) + "|\n";
    const std::string text = row + repeat("|-", 1000) + "|\n" + repeat(row, 49);
    const std::string html = to_html(text);
    EXPECT_EQ(count(html, "<td"), 49000u);
    // A cell of two bytes becomes a line of markup with its alignment: about 18 bytes
    // a byte, and no more.
    EXPECT_LE(html.size(), 20 * text.size());
}

// Cells that hold emphasis or a code span: each cell's span is its own, and a row's
// pairs wait for their emphasis while that row passes the inline stages, so the mate
// table of the parse has room for a row's markers, not the whole table's (which, looked
// up all over tens of megabytes, made a large table's time grow faster than its size);
// the same in a quote and in a list item.
TEST(HostileNotes, WideTablesWithMarkedCells) {
    constexpr size_t kColumns = 1000;
    constexpr size_t kRows = 40;
    const struct {
        const char* cell;
        const char* tag;
        size_t markers; // paired tokens of a cell while its pairs wait
    } cases[] = {{"*x*", "<em>", 2}, {"`x`", "<code>", 2}, {"**x**", "<strong>", 4}};
    const struct {
        const char* first; // before the table's first line
        const char* rest;  // before each of its other lines
    } places[] = {{"", ""}, {"> ", "> "}, {"- a\n\n    ", "    "}};
    for (const auto& place : places)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.cell) + " after \"" + place.first + "\"");
            const std::string row = repeat(std::string("|") + c.cell, kColumns) + "|\n";
            const std::string text = place.first + row + place.rest + repeat("|-", kColumns) +
                                     "|\n" + repeat(place.rest + row, kRows);
            const std::string html = to_html(text);
            EXPECT_EQ(count(html, c.tag), (kRows + 1) * kColumns);
            EXPECT_LE(html.size(), 20 * text.size());

            std::unique_ptr<token_arena> tokens = token_arena::for_tree();
            ASSERT_TRUE(parse_for_one_html_export(text, *tokens));
            // The markers of one row's cells, the table at most three quarters full and its
            // room a power of two: under three entries a marker.
            EXPECT_LE(tokens->mates.capacity(), 3 * c.markers * kColumns);
        }
}

TEST(HostileNotes, DeepDashLines) {
    const std::string text = repeat(repeat("- ", 1000) + "a\n", 20);
    const std::string html = to_html(text);
    EXPECT_NE(html.find("<ul>"), std::string::npos);
    EXPECT_LE(html.size(), 2 * text.size());
}

// The slabs of tokens a tree for one HTML export takes while a list of many items of
// list marks is parsed: each item already read keeps its few texts, not a token for every
// two bytes (forty times the text), so the tree's tokens stay a small multiple of the
// text. The text stays below the size for which the arena readies room ahead.
TEST(HostileNotes, DashLinesHoldFewTokensWhileParsed) {
    // Numbered and plus items of the same shape too.
    for (const char* mark : {"- ", "1. ", "+ "}) {
        const std::string text = repeat(repeat(mark, 1000) + "a\n", 100 / strlen(mark));
        std::unique_ptr<token_arena> tokens = token_arena::for_tree();
        ASSERT_TRUE(parse_for_one_html_export(text, *tokens)) << mark;
        EXPECT_LE(tokens->reserved_bytes(), 8 * text.size()) << mark;
    }
}

// Markers nested on one line: each item holds the next, down to the nesting limit,
// and the line's rest is still written.
TEST(HostileNotes, ListMarkersNestedOnOneLine) {
    for (const char* mark : {"- ", "* "}) {
        const std::string text = repeat(mark, 20000) + "a\n";
        const std::string html = to_html(text);
        EXPECT_GE(count(html, "<ul>"), 500u) << mark;
        EXPECT_EQ(count(html, "<ul>"), count(html, "</ul>")) << mark;
        EXPECT_LE(html.size(), 2 * text.size()) << mark;
    }
    // A line of marks alone is still a rule, after items or not.
    EXPECT_EQ(to_html("- - - - -\n"), "<hr />\n");
    EXPECT_NE(to_html("- - - - a\n- - - - -\n").find("<hr />"), std::string::npos);
}

// Angle brackets nested deep: the brackets are written as text, except the pair
// around an address (or one more pair around that) and a tag at the bottom; past
// the writers' nesting limit nothing more is written.
TEST(HostileNotes, NestedAngleBrackets) {
    const struct {
        const char* inner;
        size_t address_or_tag; // pairs not written as text
    } cases[] = {{"a b", 0}, {"a", 1}, {"http://x.org", 2}};
    for (const auto& c : cases) {
        for (const size_t depth : {900, 50000}) {
            const std::string text = repeat("<", depth) + c.inner + repeat(">", depth) + "\n";
            const std::string html = to_html(text);
            const size_t as_text = std::min<size_t>(depth - c.address_or_tag, 997);
            EXPECT_EQ(count(html, "&lt;"), as_text) << c.inner << " " << depth;
            EXPECT_EQ(count(html, "&gt;"), as_text) << c.inner << " " << depth;
            EXPECT_LE(html.size(), 5 * text.size()) << c.inner;
        }
    }
    EXPECT_EQ(to_html("<<http://x.org>>\n"), "<p><a href=\"http://x.org\">http://x.org</a></p>\n");
}

// Short references to long definitions: what they write is bounded by a multiple of
// the note, and the output says where expansion stopped.
TEST(HostileNotes, ReferencesToLongDefinitions) {
    const std::string url = "http://example.com/" + std::string(20000, 'a');
    std::string headers;
    for (int i = 0; i < 2000; ++i)
        headers += "# Header " + std::to_string(i) + "\n";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"links", "[r]: " + url + "\n\n" + repeat("[r] ", 50000) + "\n"},
        {"images", "[r]: " + url + "\n\n" + repeat("![a][r] ", 30000) + "\n"},
        {"abbreviations", "[>AB]: " + std::string(20000, 'x') + "\n\n" + repeat("AB ", 60000) + "\n"},
        {"glossary", "[?a" + std::string(20000, '!') + "]: a term\n\n" + repeat("[?a] ", 40000) + "\n"},
        {"tables of contents", headers + repeat("{{TOC}}\n\n", 2000)},
    };
    for (const auto& c : cases) {
        const std::string html = to_html(c.text);
        // The allowance, the rest of the note's own markup, and one last reference.
        const size_t bound = kExpansionFloor + 16 * c.text.size();
        EXPECT_LE(html.size(), bound) << c.name;
        EXPECT_EQ(count(html, "References are not expanded from here on"), 1u) << c.name;
    }
    // A note with a few references is written whole.
    const std::string few = "[r]: " + url + "\n\n" + repeat("[r] ", 20) + "\n";
    EXPECT_EQ(count(to_html(few), url), 20u);
}

// The list entry of a footnote: its number, and the number its back link names.
struct note_entry {
    long id;
    long back;
};

std::vector<note_entry> footnote_entries(std::string_view html) {
    std::vector<note_entry> entries;
    constexpr std::string_view kEntry = "<li id=\"fn:";
    constexpr std::string_view kBack = "<a href=\"#fnref:";
    for (size_t at = html.find(kEntry); at != std::string_view::npos;
         at = html.find(kEntry, at + 1)) {
        const size_t end = html.find("</li>", at);
        const size_t back = html.find(kBack, at);
        entries.push_back({std::atol(html.data() + at + kEntry.size()),
                           back < end ? std::atol(html.data() + back + kBack.size()) : 0});
    }
    return entries;
}

// Footnotes past the allowance: a reference of a few bytes makes a list entry of a few
// hundred, so the references and their entries count against it too. Every reference
// written before the cut keeps its entry, each entry links back to its own number (also
// past 32,767 notes), and the output stays within a few times the allowance.
TEST(HostileNotes, FootnotesPastTheAllowance) {
    const struct {
        const char* name;
        std::string text;
        size_t at_least; // entries written
    } cases[] = {
        {"nested", repeat("[^", 40000) + "x" + repeat("]", 40000) + "\n", 5000},
        {"side by side", repeat("[^x] ", 80000) + "\n", 32768},
    };
    for (const auto& c : cases) {
        const std::string html = to_html(c.text);
        const size_t allowance = kExpansionFloor + kExpansionPerSourceByte * c.text.size();
        EXPECT_LE(html.size(), 3 * allowance) << c.name;
        EXPECT_EQ(count(html, "References are not expanded from here on"), 1u) << c.name;
        const std::vector<note_entry> entries = footnote_entries(html);
        EXPECT_GE(entries.size(), c.at_least) << c.name;
        for (size_t i = 0; i < entries.size(); ++i) {
            ASSERT_EQ(entries[i].id, static_cast<long>(i + 1)) << c.name;
            ASSERT_EQ(entries[i].back, entries[i].id) << c.name;
        }
        // No reference names a note that has no entry.
        const std::string past = "href=\"#fn:" + std::to_string(entries.size() + 1) + "\"";
        EXPECT_EQ(html.find(past), std::string::npos) << c.name;
    }
}

// The notes of a flat OpenDocument text: each note's number, in the order written, and
// the numbers the references inside notes name.
struct odf_notes {
    std::vector<long> written;
    std::vector<long> named;
};

odf_notes footnotes_in_odf(std::string_view fodt) {
    odf_notes notes;
    constexpr std::string_view kNote = "<text:note text:id=\"fn";
    constexpr std::string_view kRef = "text:ref-name=\"fn";
    for (size_t at = fodt.find(kNote); at != std::string_view::npos; at = fodt.find(kNote, at + 1))
        notes.written.push_back(std::atol(fodt.data() + at + kNote.size()));
    for (size_t at = fodt.find(kRef); at != std::string_view::npos; at = fodt.find(kRef, at + 1))
        notes.named.push_back(std::atol(fodt.data() + at + kRef.size()));
    return notes;
}

// OpenDocument writes a note referenced inside a note after the outermost one, so each
// note counts against the allowance as it is written: nested notes stop within it. The
// notes referenced from one note follow all of that note's references, as the list
// entries of HTML do, so those may write up to about twice the allowance. Either way
// every note referenced before the cut is written once, in order, and the message
// appears once.
TEST(HostileNotes, FootnotesPastTheAllowanceInOpenDocument) {
    const struct {
        const char* name;
        std::string text;
        double allowances; // the output's bound, in allowances
    } cases[] = {
        {"nested", repeat("[^", 40000) + "x" + repeat("]", 40000) + "\n", 1.05},
        {"side by side", repeat("[^x] ", 24000) + "\n", 1.05},
        {"held by one note", "[^" + repeat("[^x] ", 24000) + "]\n", 2.0},
    };
    for (const auto& c : cases) {
        DStringPtr out(orv_string_convert_to_data(c.text.c_str(), kNotes, EXPORT_FODT, 0, nullptr));
        ASSERT_TRUE(out) << c.name;
        const std::string_view fodt = d_string_view(out.get());
        const size_t allowance = kExpansionFloor + kExpansionPerSourceByte * c.text.size();
        // The allowance, and the references after the cut written as their own text.
        EXPECT_LE(static_cast<double>(fodt.size()),
                  c.allowances * static_cast<double>(allowance) + 2.0 * c.text.size())
            << c.name;
        EXPECT_EQ(count(fodt, "References are not expanded from here on"), 1u) << c.name;
        const odf_notes notes = footnotes_in_odf(fodt);
        ASSERT_FALSE(notes.written.empty()) << c.name;
        for (size_t i = 0; i < notes.written.size(); ++i)
            ASSERT_EQ(notes.written[i], static_cast<long>(i + 1)) << c.name;
        for (long n : notes.named)
            ASSERT_TRUE(n >= 1 && n <= static_cast<long>(notes.written.size())) << c.name << n;
    }
}

// Once the allowance is spent, every later reference is written as its own text:
// terms the search marked in the text, in emphasis and before punctuation, and
// references in brackets, each in its place.
TEST(HostileNotes, ReferencesAfterTheCutAreTheirText) {
    const std::string definitions =
        "[>AB]: " + std::string(5000, 'x') + "\n\n[?gt]: " + std::string(5000, 'y') + "\n\n";
    const std::string tail = "AB gt *AB* (AB) gt. [>AB] [?gt] [>(CD) See Dee] AB\n";
    const std::string text = definitions + repeat("AB gt ", 1000) + "\n\n" + tail;
    const std::string html = to_html(text);
    ASSERT_EQ(count(html, "References are not expanded from here on"), 1u);
    EXPECT_EQ(count(html, "<p>AB gt <em>AB</em> (AB) gt. [>AB] [?gt] [>(CD) See Dee] AB</p>\n"),
              1u);
    // Before the cut, the same terms expand.
    EXPECT_GT(count(html, "<abbr title=\"" + std::string(5000, 'x') + "\">AB</abbr>"), 10u);
}

} // namespace
