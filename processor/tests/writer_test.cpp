// SPDX-License-Identifier: MIT
#include "processor/asset.h"
#include "processor/export.h"
#include "processor/orvelle.h"
#include "processor/tests/tree_builder.h"
#include "processor/writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Exercises the writers' helpers on small token trees built by hand: header labels, text inside
// pairs, raw filters, fence languages, table alignments, whitespace clean-up and stored assets.
// Each tree goes with the source string its tokens hold offsets into, so helper and checks must be
// given that same source. A test calls one helper, then compares the text it returned or the
// tokens it changed in place. Returned C strings go through take(), which takes ownership, copies
// the text and shows a null pointer as "(null)". A scratch_pad carries settings and results from
// call to call, so tests use a fresh one wherever earlier state would disturb the result.
std::string take(char* text) {
    CStringPtr owned(text);
    return owned ? std::string(owned.get()) : std::string("(null)");
}

// One header and the label expected for it. The tree comes from a function rather than being
// stored ready-made, because it needs the TreeBuilder that the loop creates from source.
struct HeaderCase {
    const char* name;
    const char* source;
    std::function<token*(const TreeBuilder&)> build;
    const char* label;
    bool manual; // a bracket was taken as the manual label
};

TEST(HeaderLabels, ManualTextAndSetextLabels) {
    const std::vector<HeaderCase> cases = {
        {"manual label at the end", "## Intro [start]\n",
         [](const TreeBuilder& b) {
             return b.tok(BLOCK_H2, b.src,
                          {b.tok(MARKER_H2, "## "), b.tok(TEXT, "Intro "),
                           b.bracket(PAIR_BRACKET, "[start]"), b.tok(NEWLINE, "\n")});
         },
         "start", true},
        {"second half of a reference is no label", "## See [this][that]\n",
         [](const TreeBuilder& b) {
             // With no manual label the label is made from the header's text: "See [this][that]"
             // loses its blanks and brackets and is lowered to "seethisthat".
             return b.tok(BLOCK_H2, b.src,
                          {b.tok(MARKER_H2, "## "), b.tok(TEXT, "See "),
                           b.bracket(PAIR_BRACKET, "[this]"), b.bracket(PAIR_BRACKET, "[that]"),
                           b.tok(NEWLINE, "\n")});
         },
         "seethisthat", false},
        {"a bracket after two brackets is a label", "# Odd [a][b][c]\n",
         [](const TreeBuilder& b) {
             // The bracket directly before [c] does not make it the second half of a reference
             // here, since [a] and [b] already form one. The previous case has a single bracket in
             // front and gives the opposite answer.
             return b.tok(BLOCK_H1, b.src,
                          {b.tok(MARKER_H1, "# "), b.tok(TEXT, "Odd "),
                           b.bracket(PAIR_BRACKET, "[a]"), b.bracket(PAIR_BRACKET, "[b]"),
                           b.bracket(PAIR_BRACKET, "[c]"), b.tok(NEWLINE, "\n")});
         },
         "c", true},
        {"closing hashes and blanks are passed", "# Closed [x] ##\n",
         [](const TreeBuilder& b) {
             // Three tokens follow the bracket: the blank, the closing "##" and the newline. The
             // search for a label at the header's end has to pass all of them to reach [x].
             return b.tok(BLOCK_H1, b.src,
                          {b.tok(MARKER_H1, "# "), b.tok(TEXT, "Closed "),
                           b.bracket(PAIR_BRACKET, "[x]"), b.tok(NON_INDENT_SPACE, " ", {}, 2),
                           b.tok(MARKER_H1, "##"), b.tok(NEWLINE, "\n")});
         },
         "x", true},
        {"setext text ends at the underline", "Title Here\n=====\n",
         [](const TreeBuilder& b) {
             // The underline is a child of the block like the title, so the label must stop before
             // it; "Title Here" alone gives "titlehere".
             return b.tok(BLOCK_SETEXT_1, b.src,
                          {b.tok(TEXT, "Title Here"), b.tok(NEWLINE, "\n"),
                           b.tok(MARKER_SETEXT_1, "=====\n")});
         },
         "titlehere", false},
        {"markup is dropped from a text label", "### Über *Größe* 2!\n",
         [](const TreeBuilder& b) {
             // Asterisks, blanks and the exclamation mark drop out, while the bytes of the
             // non-ASCII letters are kept. Lowering touches ASCII only: the G becomes g, but the Ü
             // stays a capital.
             return b.tok(
                 BLOCK_H3, b.src,
                 {b.tok(MARKER_H3, "### "), b.tok(TEXT, "Über *Größe* 2!"), b.tok(NEWLINE, "\n")});
         },
         "Übergröße2", false},
    };
    for (const auto& c : cases) {
        TreeBuilder b(c.source);
        TokenPtr header(c.build(b));
        scratch_pad pad;
        EXPECT_EQ(take(label_from_header(b.source(), header.get(), &pad)), c.label) << c.name;
        // The label text alone does not show where it came from, so the manual lookup is also
        // asked directly; a null result means that the text was used.
        token* manual = manual_label_from_header(header.get(), b.source());
        EXPECT_EQ(manual != nullptr, c.manual) << c.name;
        if (manual) {
            // The token found belongs to the header's own tree. It was built as PAIR_BRACKET and
            // has been retyped in place, so code that walks the tree afterwards meets a
            // HEADER_LABEL.
            EXPECT_EQ(manual->type, HEADER_LABEL) << c.name;
        }
    }
}

// Random labels must be repeatable: the same seed and the same counter have to give the same
// number, or links to a header would miss it.
TEST(HeaderLabels, RandomLabelsRepeatWithTheSameSeed) {
    const char* titles[] = {"# One\n", "# Two\n", "# Three\n"};
    // The two vectors run in step: the offsets in headers[i] are only meaningful in the source of
    // builders[i].
    std::vector<TreeBuilder> builders;
    std::vector<TokenPtr> headers;
    for (const char* t : titles)
        builders.emplace_back(t);
    // The text token leaves out the two bytes of "# " and the final newline: "# One\n" has 6
    // bytes, so substr(2, 3) gives "One".
    for (auto& b : builders)
        headers.emplace_back(
            b.tok(BLOCK_H1, b.src,
                  {b.tok(MARKER_H1, "# "), b.tok(TEXT, b.src.substr(2, b.src.size() - 3))}));

    // Labels all three headers with a new pad, so that each call starts from the same counter and
    // depends on nothing but the seed.
    auto labels_for_seed = [&](int seed) {
        scratch_pad pad;
        pad.extensions = EXT_RANDOM_LABELS;
        pad.label_seed = seed;
        std::vector<std::string> out;
        for (size_t i = 0; i < headers.size(); ++i)
            out.push_back(take(label_from_header(builders[i].source(), headers[i].get(), &pad)));
        // Each header labelled takes one counter step, so three headers leave it at 3.
        EXPECT_EQ(pad.label_counter, 3);
        return out;
    };
    const auto first = labels_for_seed(4242);
    EXPECT_EQ(labels_for_seed(4242), first);
    for (const auto& l : first) {
        // std::stoi throws when the label does not start with a number, which fails the test as
        // well; the bounds 1 and 32000 are both allowed values.
        const int n = std::stoi(l);
        EXPECT_GE(n, 1);
        EXPECT_LE(n, 32000);
    }
    // A table of contents sets the counter to the header's index and gets the body's label.
    scratch_pad pad;
    pad.extensions = EXT_RANDOM_LABELS;
    pad.label_seed = 4242;
    // This pad has handed out no label yet, but starting at 1 it gives the second header the
    // number it got in the full run. The number follows from seed and counter, not from the calls
    // made before.
    pad.label_counter = 1;
    EXPECT_EQ(take(label_from_header(builders[1].source(), headers[1].get(), &pad)), first[1]);

    // A manual label wins over a random number and uses no counter step.
    TreeBuilder m("# Named [here]\n");
    TokenPtr named(
        m.tok(BLOCK_H1, m.src,
              {m.tok(MARKER_H1, "# "), m.tok(TEXT, "Named "), m.bracket(PAIR_BRACKET, "[here]")}));
    // Random labels are still switched on in this pad; resetting the counter makes a step taken by
    // mistake visible as 1.
    pad.label_counter = 0;
    EXPECT_EQ(take(label_from_header(m.source(), named.get(), &pad)), "here");
    EXPECT_EQ(pad.label_counter, 0);
}

// The text between a pair's delimiters is cut by length. For "[^note]" one byte comes off each end
// of the 7, so the caret stays and "^note" is left, although the opener is 2 bytes long.
TEST(WriterText, TextInsidePair) {
    struct Case {
        const char* source;
        size_t open_len;
        bool mated;
        const char* inside;
    } cases[] = {
        {"[^note]", 2, true, "^note"}, // the closer's length comes off at both ends
        {"[text]", 1, true, "text"},
        {"[]", 1, true, ""},
        {"[^ab", 2, false, "a"}, // unmatched: the opener at the start, one byte at the end
    };
    for (const auto& c : cases) {
        TreeBuilder b(c.source);
        TokenPtr t(TreeBuilder::pair(PAIR_BRACKET_FOOTNOTE, 0, b.src.size(), BRACKET_FOOTNOTE_LEFT,
                                     c.open_len, BRACKET_RIGHT, 1));
        if (!c.mated) {
            // The closer is reached through the opener's mate, so its link has to be cleared
            // first; after the next line that path is gone.
            t->child->mate()->set_mate(nullptr);
            t->child->set_mate(nullptr);
        }
        EXPECT_EQ(take(text_inside_pair(b.source(), t.get())), c.inside) << c.source;
    }
    // A token without children has no opener to measure, so the answer is null and not an empty
    // string. "[]" above gives the empty string instead.
    TokenPtr bare(token_new(TEXT, 0, 3));
    EXPECT_EQ(text_inside_pair("abc", bare.get()), nullptr);
    EXPECT_EQ(text_inside_pair(nullptr, bare.get()), nullptr);
}

// A filter name covers a family of formats: "latex" matches memoir and beamer too, yet "html" does
// not match EPUB. The comparison heeds case, "*" takes every format tried here, and the name may
// come with its braces still on.
TEST(WriterText, RawFilters) {
    struct Case {
        const char* filter;
        unsigned short format;
        bool matches;
    } cases[] = {
        {"html5", EXPORT_HTML_ASSETS, true}, {"html", EXPORT_EPUB, false},
        {"epub", EXPORT_EPUB, true},         {"latex", EXPORT_MEMOIR, true},
        {"latex", EXPORT_BEAMER, true},      {"odt", EXPORT_FODT, true},
        {"odt", EXPORT_OPML, false},         {"*", EXPORT_OPML, true},
        {"{=*}", EXPORT_ITMZ, true},         {"HTML", EXPORT_HTML, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(raw_filter_text_matches(c.filter, c.format), c.matches)
            << c.filter << " " << c.format;
    EXPECT_FALSE(raw_filter_text_matches(nullptr, EXPORT_HTML));

    TreeBuilder b("x{=latex}y");
    // The pair starts at byte 1, after the x, and "{=latex}" is 8 bytes long, with a 2-byte opener
    // and a 1-byte closer.
    TokenPtr filter(TreeBuilder::pair(PAIR_RAW_FILTER, 1, 8, RAW_FILTER_LEFT, 2, BRACE_RIGHT, 1));
    EXPECT_TRUE(raw_filter_matches(filter.get(), b.source(), EXPORT_LATEX));
    EXPECT_FALSE(raw_filter_matches(filter.get(), b.source(), EXPORT_HTML));
    // Span and children stay the same and only the type changes, which shows that the type is
    // checked before the text counts.
    filter->type = PAIR_BRACE;
    EXPECT_FALSE(raw_filter_matches(filter.get(), b.source(), EXPORT_LATEX));
}

TEST(WriterText, FenceLanguage) {
    struct Case {
        const char* source;
        const char* language;
    } cases[] = {
        {"``` diagram extra\n", "diagram"}, {"```{=html}\n", "{=html}"}, {"```\n", "(null)"},
        {"```   \t\n", "(null)"},           {"```\tc++", "c++"},
    };
    for (const auto& c : cases) {
        // The token covers just the three backticks; the language is read from the source behind
        // it. Leading blanks are passed and the word ends at the next blank, the newline or the
        // string's end, so "``` diagram extra" gives "diagram" and blanks alone give null.
        TokenPtr fence(token_new(CODE_FENCE, 0, 3));
        EXPECT_EQ(take(get_fence_language_specifier(fence.get(), c.source)), c.language)
            << c.source;
    }
}

// A table whose separator row has the given cells.
token* table_with_separator(const std::string& src, size_t row_start) {
    token* sep = token_new(TABLE_ROW, row_start, src.size() - row_start);
    size_t pos = row_start + 1; // after the leading '|'
    // Each cell must be closed by a '|'. For "|:--|--:|" the offsets from the row's start are:
    // cell at 1 with length 3, divider at 4, cell at 5 with length 3, divider at 8.
    while (pos < src.size() && src[pos] != '\n') {
        size_t bar = src.find('|', pos);
        token_append_child(sep, token_new(TABLE_CELL, pos, bar - pos));
        token_append_child(sep, token_new(TABLE_DIVIDER, bar, 1));
        pos = bar + 1;
    }
    // The first row gets no cells, as the alignments are read from the separator, the last row of
    // the header section.
    token* header_row = token_new(TABLE_ROW, 0, row_start);
    token* section = token_new(BLOCK_TABLE_HEADER, 0, src.size());
    token_append_child(section, header_row);
    token_append_child(section, sep);
    token* table = token_new(BLOCK_TABLE, 0, src.size());
    token_append_child(table, section);
    return table;
}

// A colon at the left, the right or both ends gives l, r or c, and no colon gives n. A trailing
// '+' turns the letter into a capital, so ":-+" is L and ":-:+" is C.
TEST(WriterTables, ColumnAlignmentsAndTheBufferLimit) {
    const std::string src = "|a|b|c|d|e|f|\n|:--|--:|:-:|---|:-+|:-:+|\n";
    TokenPtr table(table_with_separator(src, src.find('\n') + 1));
    scratch_pad pad;
    read_table_column_alignments(src.c_str(), table.get(), &pad);
    EXPECT_STREQ(pad.column_alignments, "lrcnLC");
    EXPECT_EQ(pad.table_column_count, 6);
    // The separator row is left as it is: the writers pass over it.
    EXPECT_EQ(table->child->child->next->type, TABLE_ROW);
    // Columns count from 0, so 6 is already one past the last of six. An index outside the stored
    // columns gets 'n' rather than a read beyond the letters.
    EXPECT_EQ(table_column_alignment(&pad, 1), 'r');
    EXPECT_EQ(table_column_alignment(&pad, 6), 'n');
    EXPECT_EQ(table_column_alignment(&pad, -1), 'n');

    // 60 columns: the letters stop at the buffer's 47 and nothing after it is touched.
    std::string wide = "|" + std::string(60 * 2, 'x') + "\n|";
    for (int i = 0; i < 60; ++i)
        wide += "--:|";
    wide += "\n";
    TokenPtr wide_table(table_with_separator(wide, wide.find('\n') + 1));
    scratch_pad wide_pad;
    read_table_column_alignments(wide.c_str(), wide_table.get(), &wide_pad);
    // One place of the buffer is kept for the terminating NUL, and the column count is cut to the
    // letters stored, not left at 60.
    EXPECT_EQ(wide_pad.table_column_count, TABLE_ALIGNMENT_CAPACITY - 1);
    EXPECT_EQ(std::string(wide_pad.column_alignments), std::string(47, 'r'));
    // Nothing in this test sets the field, so the value a new pad starts with must have come
    // through the call unchanged.
    EXPECT_EQ(wide_pad.odf_paragraph_type, 77);
    EXPECT_EQ(table_column_alignment(&wide_pad, 50), 'n');
}

TEST(WriterOutput, TrimsTrailingBlanks) {
    DStringPtr trailing = make_d_string("a \t \t");
    // Blanks and tabs alternate, so a trim that removed only one kind would stop early and leave
    // more than "a".
    trim_trailing_whitespace_d_string(trailing.get());
    EXPECT_EQ(d_string_view(trailing.get()), "a");
}

TEST(WriterOutput, PrintTokenRawSkipsMarkers) {
    TreeBuilder b("a *b* c");
    token* emph = b.tok(PAIR_EMPHASIS, "*b*",
                        {b.tok(EMPH_START, "*"), b.tok(TEXT, "b"), b.tok(EMPH_STOP, "*", {}, 1)});
    TokenPtr chain(TreeBuilder::chain({b.tok(TEXT, "a "), emph, b.tok(TEXT, " c")}));
    DStringPtr out = make_d_string("");
    // The walk goes down into the emphasis pair and prints its text, but not the two delimiter
    // tokens, so "a *b* c" becomes "a b c".
    print_token_tree_raw(out.get(), b.source(), chain.get());
    EXPECT_EQ(d_string_view(out.get()), "a b c");
}

TEST(WriterOutput, HeaderTrailingWhitespaceIsTrimmed) {
    TreeBuilder b("# Title  \n");
    TokenPtr chain(
        TreeBuilder::chain({b.tok(MARKER_H1, "# "), b.tok(TEXT, "Title  "), b.tok(NEWLINE, "\n")}));
    header_clean_trailing_whitespace(chain.get(), b.source());
    DStringPtr out = make_d_string("");
    // Printing starts at the text token. "Title" shows that the newline after it no longer prints
    // and that the text itself lost its two trailing blanks.
    print_token_tree_raw(out.get(), b.source(), chain->next);
    EXPECT_EQ(d_string_view(out.get()), "Title");
}

TEST(WriterOutput, StripLeadingWhitespace) {
    TreeBuilder b("x:  \t text");
    TokenPtr chain(TreeBuilder::chain(
        {b.tok(NON_INDENT_SPACE, " "), b.tok(INDENT_TAB, "\t"), b.tok(TEXT, " text")}));
    strip_leading_whitespace(chain.get(), b.source());
    // Whitespace tokens stay in the chain and are only retyped, so pointers to them remain valid.
    // The text token keeps its type; its start moves past the blank and its length shrinks to 4.
    EXPECT_EQ(chain->type, SKIPPED);
    EXPECT_EQ(chain->next->type, SKIPPED);
    EXPECT_EQ(std::string(b.source() + chain->next->next->start, chain->next->next->len), "text");
}

// Every single-space text of a chain is retyped as a blank, at every depth, however
// many chains wait to be walked.
TEST(WriterOutput, WhitespaceFixReachesEveryDepth) {
    struct Shape {
        const char* name;
        int siblings; // parents in the first chain
        int depth;    // parents nested in each
    };
    const Shape shapes[] = {
        {"texts alone", 0, 0},
        {"one nest, deep", 1, 40},
        {"many chains waiting at once", 40, 2},
        {"many chains, each deep", 20, 20},
    };
    // All tokens share these two bytes: offset 0 is the blank and offset 1 the 'x', so a token's
    // start tells which of the two it was built as.
    const char* source = " x";
    // A nest of `depth` parents, each holding a blank, the next parent and an 'x'.
    const std::function<token*(int)> nest = [&](int depth) -> token* {
        token* parent = TreeBuilder::span(PAIR_BRACKET, 0, 2);
        token_append_child(parent, TreeBuilder::span(TEXT, 0, 1));
        if (depth > 1) token_append_child(parent, nest(depth - 1));
        token_append_child(parent, TreeBuilder::span(TEXT, 1, 1));
        return parent;
    };
    for (const Shape& s : shapes) {
        TokenPtr first(TreeBuilder::chain({TreeBuilder::span(TEXT, 0, 1)}));
        for (int i = 0; i < s.siblings; ++i)
            token_chain_append(first.get(), nest(s.depth));
        whitespace_fix(first.get(), source);
        int blanks = 0;
        int texts = 0;
        // The recursion visits each token once. A TEXT still starting at offset 0 is a blank that
        // the walk failed to reach.
        const std::function<void(const token*)> count = [&](const token* t) {
            for (; t; t = t->next) {
                blanks += t->type == NON_INDENT_SPACE && t->start == 0;
                texts += t->type == TEXT;
                EXPECT_FALSE(t->type == TEXT && t->start == 0) << s.name;
                count(t->child);
            }
        };
        count(first.get());
        // Each parent holds one blank and one 'x', and the first chain adds one blank. Forty
        // siblings of depth 2 thus give 81 blanks and 80 texts.
        EXPECT_EQ(blanks, 1 + s.siblings * s.depth) << s.name;
        EXPECT_EQ(texts, s.siblings * s.depth) << s.name;
    }
}

TEST(WriterAssets, FirstStoreKeepsItsName) {
    scratch_pad pad;
    store_asset(&pad, "img/a.png");
    asset* first = extract_asset(&pad, "img/a.png");
    ASSERT_NE(first, nullptr);
    // The name is copied before the second store, so that a name changed in place would show up in
    // the later comparison.
    const std::string name = first->asset_path;
    EXPECT_EQ(name.size(), 36u);
    store_asset(&pad, "img/a.png");
    store_asset(&pad, "img/b.png");
    EXPECT_EQ(pad.asset_table.size(), 2u);
    EXPECT_EQ(extract_asset(&pad, "img/a.png")->asset_path, name);
    // Paths are compared with regard to case, and the table keeps the order of first storing,
    // which puts b.png at index 1.
    EXPECT_EQ(extract_asset(&pad, "img/A.png"), nullptr);
    EXPECT_EQ(pad.asset_table.at_index(1).key, "img/b.png");
}

} // namespace
