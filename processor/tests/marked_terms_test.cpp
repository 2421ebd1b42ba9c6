// SPDX-License-Identifier: MIT
// Terms kept beside a paragraph's text: found again for each text in any order of
// asking, and written by every format as the tokens of a split text would be.
#include "processor/d_string.h"
#include "processor/engine_state.h"
#include "processor/export.h"
#include "processor/marked_terms.h"
#include "processor/orvelle.h"
#include "processor/token.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(MarkedTerms, EachTextFindsItsTermsInAnyOrderOfAsking) {
    marked_terms marks;
    // Added out of text order, as the search adds a container's children after its
    // later siblings.
    for (auto [start, len] : std::vector<std::pair<size_t, size_t>>{
             {40, 2}, {44, 3}, {2, 2}, {6, 2}, {10, 5}, {90, 2}})
        marks.add(start, len, PAIR_BRACKET_ABBREVIATION);
    marks.settle();
    const auto starts = [&](size_t start, size_t len) {
        std::vector<uint32_t> found;
        const marked_terms::span s = marks.within(start, len);
        for (const marked_term* m = s.first; m != s.last; ++m)
            found.push_back(m->start);
        return found;
    };
    struct Ask {
        size_t start, len;
        std::vector<uint32_t> found;
    } asks[] = {
        {0, 9, {2, 6}},   // in text order
        {9, 1, {}},       // a text between terms
        {10, 20, {10}},
        {40, 10, {40, 44}},
        {2, 7, {2, 6}},   // back: a text written a second time
        {50, 30, {}},     // a gap after a jump back
        {41, 6, {44}},    // a term starting before the text is not its
        {90, 2, {90}},
        {0, 100, {2, 6, 10, 40, 44, 90}},
        {95, 5, {}},      // past the last term
        {6, 2, {6}},
    };
    for (const Ask& a : asks)
        EXPECT_EQ(starts(a.start, a.len), a.found) << a.start << "+" << a.len;
}

// A text holding many terms, as a note using one abbreviation all through does: its
// span ends at the right term whatever their number, when the text's end falls on a
// term's start, inside one or between two, and the next text starts from there.
TEST(MarkedTerms, ATextOfManyTermsEndsItsSpanAtItsLastTerm) {
    constexpr size_t kTerms = 1000;
    marked_terms marks;
    for (size_t i = 0; i < kTerms; ++i)
        marks.add(3 * i, 2, PAIR_BRACKET_ABBREVIATION); // "AB " over and over
    marks.settle();
    for (size_t count : {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 255, 256, 257, 999, 1000})
        for (size_t first : {0, 1, 37}) {
            if (first + count > kTerms) continue;
            // The text ends inside its last term, right after it, or on the next one's start.
            for (size_t slack : {0, 1, 2}) {
                const size_t start = 3 * first;
                const size_t end = count ? 3 * (first + count - 1) + 1 + slack : start;
                const marked_terms::span s = marks.within(start, end - start);
                const size_t found = static_cast<size_t>(s.last - s.first);
                ASSERT_EQ(found, count) << first << "+" << count << " slack " << slack;
                if (count) EXPECT_EQ(s.first->start, start);
                // The text after it finds the term after its last.
                const marked_terms::span next = marks.within(end, 1);
                EXPECT_EQ(next.first, s.last);
            }
        }
}

std::string convert(orv_engine* e, short format) {
    DStringPtr out = make_d_string("");
    orv_engine_export_token_tree(out.get(), e, format);
    return std::string(d_string_view(out.get()));
}

// Splits every text that holds kept terms as the search splits texts elsewhere, and
// forgets the terms: the tree then says with tokens what the terms said beside it.
void split_kept_terms(orv_engine* e) {
    marked_terms& marks = e->state->marked;
    std::vector<token*> pending{e->root};
    std::vector<token*> texts;
    while (!pending.empty()) {
        token* t = pending.back();
        pending.pop_back();
        for (; t; t = t->next) {
            if (t->type == TEXT) texts.push_back(t);
            if (t->child) pending.push_back(t->child);
        }
    }
    for (token* t : texts) {
        const marked_terms::span s = marks.within(t->start, t->len);
        // From the last term back, so that t keeps the text before each.
        for (const marked_term* m = s.last; m != s.first;) {
            --m;
            token_split(t, m->start, m->len, m->type(e->source->text));
        }
    }
    marks.clear();
}

TEST(MarkedTerms, EveryFormatWritesKeptTermsAsASplitText) {
    const std::string defs = "[>AB]: Alpha & Beta\n\n[>XY]: " + std::string(300, 'x') +
                             "\n\n[?gloss]: a <term>\n\n";
    const std::string many = [] {
        std::string s;
        for (int i = 0; i < 4000; ++i)
            s += "XY ";
        return s + "AB gloss.\n";
    }();
    const std::string notes[] = {
        "AB at the start, AB, gloss and AB\n",
        "at the end AB\n",
        "a gloss! then (AB) and AB's; CAB ABC AB\nnext line AB\n",
        "*AB* AB **gloss** AB [link AB](http://x.com) AB\n",
        "- item AB\n- item gloss\n\n> AB quoted gloss\n",
        "| AB | gloss |\n|----|----|\n| AB x | y gloss |\n\nAB after the table\n",
        "# AB header\n\nAB [^note AB] gloss[^n]\n\n[^n]: The note, AB.\n",
        many, // past the allowance, terms are their own text
    };
    for (const std::string& note : notes) {
        const std::string text = defs + note;
        for (short format : {EXPORT_HTML, EXPORT_LATEX, EXPORT_BEAMER, EXPORT_FODT}) {
            OrvEnginePtr kept(orv_engine_create_with_string(text.c_str(), EXT_NOTES | EXT_SMART));
            OrvEnginePtr split(orv_engine_create_with_string(text.c_str(), EXT_NOTES | EXT_SMART));
            orv_engine_parse_string(kept.get());
            orv_engine_parse_string(split.get());
            orv_engine_finish_parse(split.get());
            EXPECT_FALSE(split->state->marked.empty()) << note.substr(0, 60);
            split_kept_terms(split.get());
            EXPECT_EQ(convert(kept.get(), format), convert(split.get(), format))
                << note.substr(0, 60) << " in format " << format;
            d_string_free(kept->source, true);
            d_string_free(split->source, true);
        }
    }
}

} // namespace
