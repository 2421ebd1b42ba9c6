// SPDX-License-Identifier: MIT
#include "textengine/inline_commands.h"

#include "processor/token.h"
#include "processor/token_types.h"
#include "textengine/tests/command_table.h"

#include <gtest/gtest.h>

#include "testsupport/notes.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kOptions = GLYPH_COMMANDS | GLYPH_UNDO;

struct Case {
    void (*command)(_Glyphwork*);
    const char* before;
    const char* after;
    uint64_t extra_options = 0;
};

void bold(_Glyphwork* gw) {
    orv_add_strong_to_selections(gw);
}
void italic(_Glyphwork* gw) {
    orv_add_emphasis_to_selections(gw);
}
void link(_Glyphwork* gw) {
    orv_make_link_from_selections(gw);
}

TEST(InlineCommands, Table) {
    const Case cases[] = {
        {bold, "«some text»", "**«some text»**"},
        {bold, "**«some text»**", "«some text»"},
        {italic, "«**bold**»", "*«**bold**»*"},
        {italic, "**«bold»**", "*«**bold**»*"},
        {bold, "«***bold***»", "«*bold*»"},
        {italic, "«***bold***»", "«**bold**»"},
        {bold, "abc ‸", "abc **‸**"},
        {bold, "**‸**", "‸"},
        {bold, "***‸***", "*‸*"},
        {italic, "***‸***", "**‸**"},
        {italic, "*‸*", "‸"},
        {bold, "ab‸** c", "ab**‸ c"},
        {italic, "ab‸* c", "ab*‸ c"},
        // One pair per paragraph, never around the blank line between them.
        {bold, "«one\n\ntwo»", "**«one**\n\n**two»**"},
        // Around the item's words, not its marker; inside a header's closing hashes.
        {bold, "«- item»\n", "- **«item»**\n"},
        {bold, "«# Title #»\n", "# **«Title»** #\n"},
        {bold, "«> quoted»\n", "> **«quoted»**\n"},
        // An inner strong span is dissolved and the whole prose wrapped once.
        {bold, "«a **b** c»", "**«a b c»**"},
        // Blanks and line ends at the edges stay outside.
        {bold, "x« word \n»y", "x **«word»** \ny"},
        {italic, "«word»", "_«word»_", GLYPH_ORV_EMPH_UNDER},
        {bold, "«word»", "__«word»__", GLYPH_ORV_STRONG_UNDER},
        {link, "«here»", "[here](‸)"},
        {link, "go ‸", "go [‸]()"},
        {link, "go ‸", "go [‸](%|)", GLYPH_PLACEHOLDERS},
        // Several selections: each gets its markers, later ones move.
        {bold, "«a» and «b»", "**«a»** and **«b»**"},
        {link, "«a» ‸", "[a](‸) [‸]()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        GwPtr gw = make_marked_gw(c.before, kOptions | c.extra_options);
        const std::string before = gw_text(gw.get());
        c.command(gw.get());
        EXPECT_EQ(marked_state(gw.get()), c.after);
        // Edits made: the replaced and inserted ranges cover them.
        if (gw_text(gw.get()) != before) {
            EXPECT_FALSE(range_is_not_found(gw->replaced_range));
            EXPECT_FALSE(range_is_not_found(gw->inserted_range));
        }
        while (gw_undo(gw.get())) {
        }
        EXPECT_EQ(gw_text(gw.get()), before);
    }
}

TEST(InlineCommands, RefusedWithoutCommandsOption) {
    for (auto command : {bold, italic, link}) {
        GwPtr gw = make_marked_gw("«text»", GLYPH_UNDO);
        command(gw.get());
        EXPECT_EQ(gw_text(gw.get()), "text");
        EXPECT_TRUE(range_is_not_found(gw->selection));
        EXPECT_TRUE(range_is_not_found(gw->replaced_range));
        EXPECT_TRUE(range_is_not_found(gw->inserted_range));
    }
}

// An edit at an earlier range that takes away text reaching into a later one leaves the
// later range inside the text, never before its start.
TEST(InlineCommands, LaterRangesStayInsideTheText) {
    const char* cases[] = {"‸**«x»", "‸*«x»", "‸__«x»", "«**»«x»"};
    for (const char* marked : cases) {
        SCOPED_TRACE(marked);
        for (auto command : {bold, italic}) {
            GwPtr gw = make_marked_gw(marked, kOptions);
            command(gw.get());
            const uint64_t size = gw_length(gw.get());
            for (uint64_t i = 0; i < gw->selections->count; ++i) {
                const range r = gw->selections->items[i];
                EXPECT_LE(r.location, size);
                EXPECT_LE(r.length, size - std::min(r.location, size));
            }
        }
    }
}

TEST(InlineCommands, MergedModificationRanges) {
    GwPtr gw = make_marked_gw("«a» and «b»", kOptions);
    bold(gw.get());
    // Replaced in the old text's coordinates, inserted in the new one's.
    EXPECT_TRUE(same_range(gw->replaced_range, range{0, 7}));
    EXPECT_TRUE(same_range(gw->inserted_range, range{0, 15}));
}

TEST(Fragments, ProseOfEachBlock) {
    struct FragCase {
        const char* text;
        uint64_t location, length;
        std::vector<std::string> prose; // "" for a fragment with no prose in the range
    };
    const FragCase cases[] = {
        {"one\n\ntwo\n", 0, 9, {"one", "two"}},
        {"- a\n- b\n", 0, 8, {"a", "b"}},
        {"- a\n", 0, 1, {}}, // the item's paragraph starts after its marker
        {"- a\n", 1, 2, {"a"}},
        {"## Head ##\n", 0, 11, {"Head"}},
        {"> q1\n> q2\n", 0, 10, {"q1\n> q2"}},
        {"|a|b|\n|-|-|\n|c|d|\n", 0, 18, {"a", "b", "c", "d"}},
        {"```\ncode\n```\n\npara\n", 0, 20, {"para"}},
        {"one two\n", 4, 3, {"two"}},
    };
    for (const FragCase& c : cases) {
        SCOPED_TRACE(c.text);
        DStringPtr d = make_d_string(c.text);
        OrvEnginePtr e(orv_engine_create_with_dstring(d.get(), 0));
        stack* fragments = orv_fragments_in_range(e.get(), c.location, c.length);
        ASSERT_NE(fragments, nullptr);
        std::vector<std::string> prose;
        for (size_t i = 0; i < fragments->size; ++i) {
            auto* f = static_cast<token*>(fragments->item[i]);
            prose.push_back(fragment_is_empty(f) ? "" : std::string(c.text + f->start, f->len));
            EXPECT_NE(f->child, nullptr);
        }
        orv_fragment_stack_free(fragments);
        EXPECT_EQ(prose, c.prose);
    }
}

TEST(Fragments, IntersectionOfSplitRanges) {
    uint64_t l = 0, n = 0;
    EXPECT_FALSE(intersection_of_split_ranges(0, 5, 3, 5, &l, &n));
    EXPECT_EQ(l, 3u);
    EXPECT_EQ(n, 2u);
    EXPECT_TRUE(intersection_of_split_ranges(5, 2, 0, 5, &l, &n));
    EXPECT_EQ(l, UINT64_MAX);
    EXPECT_EQ(n, 0u);
    // A caret inside a span meets it.
    EXPECT_FALSE(intersection_of_split_ranges(0, 5, 2, 0, &l, &n));
    EXPECT_EQ(l, 2u);
    EXPECT_EQ(n, 0u);
}

// A note parsed whole, whose first block the strip functions are given.
class ParsedParagraph {
  public:
    explicit ParsedParagraph(const char* text)
        : text_(make_d_string(text)), engine_(orv_engine_create_with_dstring(text_.get(), 0)) {
        orv_engine_parse_string(engine_.get());
    }
    token* paragraph() const { return engine_->root->child; }

  private:
    DStringPtr text_; // the engine reads it: made first, freed last
    OrvEnginePtr engine_;
};

// A strong span that starts before the range: only its closing delimiter is in the
// range's text, and what follows keeps its place.
TEST(Fragments, StripSpanStartingBeforeRange) {
    const ParsedParagraph parsed("a **bold text** b *c*\n");
    token* para = parsed.paragraph();
    ASSERT_EQ(para->type, BLOCK_PARA);
    DStringPtr part = make_d_string("text** b *c*");
    strip_strong(part.get(), para, 9, 12);
    EXPECT_EQ(d_string_view(part.get()), "text b *c*");
    DStringPtr part2 = make_d_string("text** b *c*");
    int64_t offset = 0;
    // Emphasis after the span: positions account only for the removed closing marker.
    strip_marker(part2.get(), para->child, PAIR_STRONG, &offset, 9, 12);
    EXPECT_EQ(offset, -2);
}

// Spans that begin at the range's last byte meet it and lose what of their markers lies
// in it; those that begin right after it, or end right before it, are left alone.
TEST(Fragments, StripSpansAtTheRangesEdges) {
    const char* text = "x **bold** y *em* z\n";
    const ParsedParagraph parsed(text);
    token* para = parsed.paragraph();
    ASSERT_EQ(para->type, BLOCK_PARA);
    struct StripCase {
        void (*strip)(DString*, token*, uint64_t, uint64_t);
        uint64_t location, length;
        const char* after;
    } cases[] = {
        {strip_strong, 0, 3, "x "},             // the opening's first byte is the range's last
        {strip_strong, 0, 2, "x "},             // the span begins right after the range
        {strip_strong, 0, 5, "x b"},            // the whole opening and a letter
        {strip_strong, 10, 3, " y "},           // the span ends right before the range
        {strip_emph, 11, 3, "y "},              // the same, for emphasis
        {strip_emph, 11, 8, "y em z"},
        {strip_emph, 0, 14, "x **bold** y "},   // strong spans are not emphasis
    };
    for (const StripCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.location) + "+" + std::to_string(c.length));
        DStringPtr part = make_d_string(std::string(text + c.location, c.length).c_str());
        c.strip(part.get(), para, c.location, c.length);
        EXPECT_EQ(d_string_view(part.get()), c.after);
    }
}

// Hostile text: deep nesting and long marker runs finish and keep the text sound.
TEST(InlineCommands, HostileText) {
    std::string deep;
    for (int i = 0; i < 5000; ++i)
        deep += "> ";
    deep += "*a* **b** ***c***";
    std::string stars(100000, '*');
    for (const std::string& text : {deep, stars, std::string("_*_*_*") + stars}) {
        GwPtr gw = make_gw(text, kOptions);
        range all{0, text.size()};
        gw_set_selections(gw.get(), &all, 1);
        bold(gw.get());
        italic(gw.get());
        EXPECT_LE(range_max(gw->selection), gw_length(gw.get()));
    }
}

} // namespace

namespace {

// The text after a toggle over every marked range equals that of toggling each range on
// its own, from the last to the first, each on a fresh parse of the text as it then is.
TEST(InlineCommands, SeveralRangesGiveWhatOneRangeAtATimeGives) {
    const char* notes[] = {
        "«one» two\n\n«three» four\n\n* «item» a\n* «item» b\n\nend «here»",
        "«a» and «b» and **«c»** in one paragraph",
        "«x» *«y»* «z»\n\n«w»",
        "# «Head» line\n\n> «quoted» text «more»\n\n«tail»",
        "«ab»«cd» touching, «e»\n«f» next line",
        // A later range's markers pair with a lone one before an earlier range.
        "a ** b «c» d «e» f\n\ng «h» **i «j»",
        // Ranges in the items of one list, in a table and after a quote's lazy line.
        "- «one» x «two»\n- «three»\n  «four» y\n\n|«a»|«b»|\n|-|-|\n|«c»|d|\n\n> «q» r\n«lazy» s\n",
        // Carets whose markers make a line of stars, words in code spans and around a fence.
        "x\n‸\n\nword ‸ and ‸\n\n`«co» de` «w»\n\n```\n«in» fence\n```\n«after» it",
        // Ranges over the blank line between paragraphs, and from an item into the next.
        "one «two\n\nthree» four «five\n\nsix» seven\n\n- «a\n- b» c «d»\n",
        // Enough ranges to be edited as one batch, several to a block, so that ranges read
        // blocks that held edits after them changed, with characters of two bytes between.
        "«é» «b» «ça» «d»\n«e» ü «f» «g»\n\n«h» «i» «ñ» **«j»**\n\n- «k» «l»\n- «m» ö «n»",
    };
    for (const char* note : notes) {
        for (auto [command, type] : {std::pair{&bold, PAIR_STRONG}, std::pair{&italic, PAIR_EMPHASIS}}) {
            SCOPED_TRACE(note);
            GwPtr all = make_marked_gw(note, kOptions);
            GwPtr each = make_marked_gw(note, kOptions);
            std::vector<range> ranges(each->selections->items, each->selections->items + each->selections->count);
            command(all.get());
            for (auto r = ranges.rbegin(); r != ranges.rend(); ++r)
                add_orv_markup_to_byte_range(each.get(), type, r->location, r->length);
            EXPECT_EQ(std::string(gw_dstring(all.get())->text), std::string(gw_dstring(each.get())->text));
        }
    }
}

// Words a few lines apart, so that many paragraphs hold several ranges, each toggled
// as a whole command and one range at a time: the same text, in real notes.
TEST(InlineCommands, ManyRangesInRealNotesGiveWhatOneRangeAtATimeGives) {
    std::vector<std::string> texts;
    for (const auto& path : own_notes()) {
        std::ifstream in(path, std::ios::binary);
        texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string joined;
    for (const auto& path : corpus_notes()) {
        std::ifstream in(path, std::ios::binary);
        joined.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        joined += "\n\n";
        if (joined.size() > 10000) {
            texts.push_back(std::move(joined));
            joined.clear();
            if (texts.size() >= own_notes().size() + 4) break;
        }
    }
    for (const std::string& text : texts) {
        std::vector<range> ranges;
        for (uint64_t at = 0; at + 1 < text.size(); at += 90) {
            while (at + 1 < text.size() && !(text[at] == ' ' && std::isalpha(static_cast<unsigned char>(text[at + 1]))))
                ++at;
            uint64_t end = ++at;
            while (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end])))
                ++end;
            if (end > at && end < text.size() && (ranges.empty() || at > range_max(ranges.back())))
                ranges.push_back({at, end - at});
        }
        if (ranges.size() < 8) continue;
        for (auto [command, type] : {std::pair{&bold, PAIR_STRONG}, std::pair{&italic, PAIR_EMPHASIS}}) {
            SCOPED_TRACE(text.substr(0, 60));
            GwPtr all = make_gw(text, kOptions);
            GwPtr each = make_gw(text, kOptions);
            gw_set_selections(all.get(), ranges.data(), ranges.size());
            command(all.get());
            for (auto r = ranges.rbegin(); r != ranges.rend(); ++r)
                add_orv_markup_to_byte_range(each.get(), type, r->location, r->length);
            ASSERT_EQ(gw_text(all.get()), gw_text(each.get()));
        }
    }
}

} // namespace
