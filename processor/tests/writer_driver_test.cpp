// SPDX-License-Identifier: MIT
#include "processor/writer_driver.h"

#include "processor/tests/tree_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

// A writer that shows the walk: "(" and ")" around a token with children, its source
// for a leaf, and the mode its parent chose when it is not 0. A test's hooks add to
// the rules.
struct TraceWriter {
    using driver = writer_driver<TraceWriter>;
    std::function<void(driver&, const token*)> on_enter;
    std::function<void(driver&, const token*)> on_exit;
    unsigned exits = 0;

    visit enter(driver& d, const token* t, uint8_t mode) {
        if (on_enter) on_enter(d, t);
        if (mode) d_string_append_printf(d.out, "%u:", mode);
        if (!t->child) {
            d_string_append_bytes(d.out, d.source + t->start, t->len);
            return visit::done;
        }
        d_string_append_c(d.out, '(');
        return visit::children;
    }
    void exit(driver& d, const token* t, uint8_t) {
        ++exits;
        if (on_exit) on_exit(d, t);
        d_string_append_c(d.out, ')');
    }
};

std::string run(TraceWriter& w, const char* source, const token* root, output_ranges* ranges) {
    DStringPtr out(d_string_new(""));
    writer_driver<TraceWriter> d(w, out.get(), source, ranges);
    d.write_chain(root);
    return std::string(d_string_view(out.get()));
}

std::string range_text(const std::string& out, output_ranges& ranges, const token* t) {
    const output_range* r = ranges.find(t);
    if (!r) return "<none>";
    return out.substr(r->start, r->len);
}

// "a *b* c" as a paragraph: TEXT, an emphasis pair with its markers, TEXT.
struct Sample {
    TreeBuilder b{"a *b* c\nd"};
    token* emph = TreeBuilder::pair(PAIR_EMPHASIS, 2, 3, STAR, 1, STAR, 1);
    token* para = b.tok(BLOCK_PARA, "a *b* c", {b.tok(TEXT, "a "), emph, b.tok(TEXT, " c")});
    token* root = b.tok(DOCUMENT, "a *b* c\nd", {para, b.tok(BLOCK_PARA, "d")});
    TokenPtr owner{root};
};

TEST(WriterDriver, WalksInOrderAndRecordsEachTokensOutput) {
    Sample s;
    TraceWriter w;
    output_ranges ranges;
    const std::string out = run(w, s.b.source(), s.root, &ranges);
    EXPECT_EQ(out, "((a (*b*) c)d)");
    EXPECT_EQ(w.exits, 3u); // document, paragraph, emphasis
    EXPECT_EQ(range_text(out, ranges, s.emph), "(*b*)");
    EXPECT_EQ(range_text(out, ranges, s.para), "(a (*b*) c)");
    EXPECT_EQ(range_text(out, ranges, s.root), out);
    EXPECT_EQ(range_text(out, ranges, s.emph->child->next), "b");
    EXPECT_EQ(ranges.all().size(), 9u);
    EXPECT_EQ(ranges.all().front().t, s.root); // in the order the walk entered them

    // Written again, by the same writer, and without ranges: the same output.
    output_ranges again;
    EXPECT_EQ(run(w, s.b.source(), s.root, &again), out);
    EXPECT_EQ(run(w, s.b.source(), s.root, nullptr), out);
    ASSERT_EQ(again.all().size(), ranges.all().size());
    for (size_t i = 0; i < ranges.all().size(); ++i) {
        EXPECT_EQ(again.all()[i].start, ranges.all()[i].start);
        EXPECT_EQ(again.all()[i].len, ranges.all()[i].len);
    }
}

TEST(WriterDriver, HiddenMarkersTakenSiblingsModesAndWords) {
    Sample s;
    token* second = s.root->child->next;
    TraceWriter w;
    w.on_enter = [&](writer_driver<TraceWriter>& d, const token* t) {
        if (t->type == PAIR_EMPHASIS) {
            d.hide_markers(t);
            d.children_mode(7);
            d.word() = 42;
        }
        if (t == s.para) {
            // The paragraph takes the next one: it writes it itself, in brackets.
            const size_t start = d.out->length;
            d_string_append_c(d.out, '[');
            d.write_token(second);
            d_string_append_c(d.out, ']');
            d.record(second, start, d.out->length - start);
            d.take_next(1);
        }
    };
    std::vector<int64_t> words;
    w.on_exit = [&](writer_driver<TraceWriter>& d, const token* t) {
        if (t->type == PAIR_EMPHASIS) words.push_back(d.word());
    };
    output_ranges ranges;
    const std::string out = run(w, s.b.source(), s.root, &ranges);
    EXPECT_EQ(out, "([d](a (7:b) c))");
    EXPECT_EQ(words, std::vector<int64_t>{42});
    const output_range* opener = ranges.find(s.emph->child);
    ASSERT_NE(opener, nullptr);
    EXPECT_TRUE(opener->hidden);
    EXPECT_EQ(opener->len, 0u);
    EXPECT_EQ(range_text(out, ranges, second), "[d]");
    EXPECT_EQ(ranges.find(nullptr), nullptr);
}

TEST(WriterDriver, ARuleMayWriteAnotherChainAndKeepItsRequests) {
    Sample s;
    TraceWriter w;
    w.on_enter = [&](writer_driver<TraceWriter>& d, const token* t) {
        if (t->type != PAIR_EMPHASIS) return;
        d.hide_markers(t);
        d.write_chain(s.root->child->next, 3); // the second paragraph, as a caption
        d.take_next(1);                        // and the text after the emphasis
    };
    EXPECT_EQ(run(w, s.b.source(), s.root, nullptr), "((a 3:d(b))d)");
}

TEST(WriterDriver, TakingMoreSiblingsThanTheChainHasEndsOnlyThatChain) {
    Sample s;
    TraceWriter w;
    w.on_enter = [&](writer_driver<TraceWriter>& d, const token* t) {
        if (t->type == PAIR_EMPHASIS) d.take_next(5);
    };
    EXPECT_EQ(run(w, s.b.source(), s.root, nullptr), "((a (*b*))d)");
}

TEST(WriterDriver, DeepTreesAreWalkedWithoutRecursionAndCutAtTheDepthLimit) {
    // Far deeper than a native stack takes one frame per level for.
    constexpr int kDepth = 200000;
    TreeBuilder b("x");
    token* root = TreeBuilder::span(DOCUMENT, 0, 1);
    token* deepest = root;
    for (int i = 0; i < kDepth; ++i) {
        token* t = TreeBuilder::span(BLOCK_BLOCKQUOTE, 0, 1);
        token_append_child(deepest, t);
        deepest = t;
    }
    token_append_child(deepest, TreeBuilder::span(TEXT, 0, 1));
    TraceWriter w;
    const std::string out = run(w, b.source(), root, nullptr);
    const size_t opened = std::count(out.begin(), out.end(), '(');
    EXPECT_EQ(opened, static_cast<size_t>(MAX_RECURSION_DEPTH));
    EXPECT_EQ(std::count(out.begin(), out.end(), ')'), static_cast<long>(opened));
    EXPECT_EQ(out.find('x'), std::string::npos); // the text lies below the limit
    EXPECT_EQ(w.exits, opened);
    token_tree_free(root);
}

TEST(WriterDriver, PadAddsOnlyMissingLineEnds) {
    TraceWriter w;
    DStringPtr out = make_d_string("text");
    writer_driver<TraceWriter> d(w, out.get(), "");
    d.pending_newlines = 0;
    d.pad(2);
    EXPECT_EQ(d_string_view(out.get()), "text\n\n");
    d.pad(1);
    d.pad(2);
    EXPECT_EQ(d_string_view(out.get()), "text\n\n");
    d.pending_newlines = 1;
    d.pad(2);
    EXPECT_EQ(d_string_view(out.get()), "text\n\n\n");
}

TEST(WriterDriver, PadKeepsTheBlankLineState) {
    Sample s;
    TraceWriter w;
    w.on_enter = [&](writer_driver<TraceWriter>& d, const token* t) {
        if (t->type == BLOCK_PARA) {
            d.pad(2);
            d.pending_newlines = 0;
        }
    };
    EXPECT_EQ(run(w, s.b.source(), s.root, nullptr), "((a (*b*) c)\n\nd)");
}

} // namespace

namespace {

// Leaves of 40 bytes: a rule's edit of 60 bytes back reaches past the last one and
// what a cut leaves behind it.
struct LongLeaves {
    TreeBuilder b{std::string(40, 'a') + std::string(40, 'b') + std::string(40, 'c')};
    token* first = b.tok(TEXT, std::string(40, 'a'));
    token* second = b.tok(TEXT, std::string(40, 'b'));
    token* third = b.tok(TEXT, std::string(40, 'c'));
    token* para = b.tok(BLOCK_PARA, b.src, {first, second, third});
    TokenPtr owner{para};
};

std::string pieces_text(std::vector<std::string>& pieces) {
    std::string s;
    for (const std::string& p : pieces)
        s += p;
    return s;
}

} // namespace

// Handed on at every token, the output is what the walk writes when it keeps it whole;
// what was handed on counts in position(); a rule that edits what it wrote through a
// walk of its own keeps it from being handed on meanwhile by a hold.
TEST(WriterDriver, HandsItsOutputOnBetweenTokensAndKeepsWhatAHoldKeeps) {
    for (bool edits : {false, true}) {
        LongLeaves s;
        TraceWriter w;
        size_t measured = 0;
        w.on_enter = [&](writer_driver<TraceWriter>& d, const token* t) {
            if (t != s.first) return;
            // The first leaf writes the other two again; with `edits`, it then takes 60
            // bytes back.
            const size_t before = d.position();
            if (edits) {
                const auto hold = d.hold_output();
                d.write_range(s.second, nullptr);
                d.out->length -= std::min<size_t>(60, d.out->length);
                d.out->text[d.out->length] = '\0';
            } else {
                d.write_range(s.second, nullptr);
            }
            measured = d.position() - before;
        };
        const std::string whole = run(w, s.b.source(), s.para, nullptr);
        EXPECT_EQ(measured, edits ? 20u : 80u);

        std::vector<std::string> pieces;
        output_stream stream({[](void* c, const char* bytes, size_t n) {
                                  static_cast<std::vector<std::string>*>(c)->emplace_back(bytes, n);
                                  return true;
                              },
                              &pieces},
                             1);
        DStringPtr out(d_string_new(""));
        writer_driver<TraceWriter> d(w, out.get(), s.b.source());
        d.stream_to(&stream);
        d.write_chain(s.para);
        EXPECT_TRUE(stream.finish(out.get()));
        EXPECT_EQ(pieces_text(pieces), whole) << edits;
        EXPECT_GE(pieces.size(), 3u) << edits;
        EXPECT_EQ(measured, edits ? 20u : 80u);
    }
}
