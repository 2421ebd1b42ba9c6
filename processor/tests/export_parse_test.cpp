// SPDX-License-Identifier: MIT
// Export preparation on notes parsed by the engine: definitions, header
// labels, note numbering, link resolution and automatic marking.
#include "processor/engine_state.h"
#include "processor/export.h"
#include "processor/links.h"
#include "processor/notes.h"
#include "processor/orvelle.h"
#include "processor/writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Parsed {
    OrvEnginePtr e;
    Parsed(const char* text, uint64_t extensions, bool link_headers = false)
        : e(orv_engine_create_with_string(text, extensions)) {
        if (link_headers) link_headers_while_parsing(e.get());
        orv_engine_parse_string(e.get());
    }
    ~Parsed() {
        if (e) d_string_free(e->source, true);
    }
    const char* source() const { return e->source->text; }
    ScratchPadPtr prepare() {
        process_definition_stack(e.get());
        process_header_stack(e.get());
        process_table_stack(e.get());
        return ScratchPadPtr(scratch_pad_new(e.get(), EXPORT_HTML));
    }
};

// Every token of the tree, depth first, in text order.
void each_token(token* t, const std::function<void(token*)>& f) {
    std::vector<token*> pending{t};
    while (!pending.empty()) {
        token* cur = pending.back();
        pending.pop_back();
        for (; cur; cur = cur->next) {
            f(cur);
            if (cur->child) {
                // finish this chain first: push the rest, then descend
                if (cur->next) pending.push_back(cur->next);
                pending.push_back(cur->child);
                break;
            }
        }
    }
}

std::string or_null(const char* s) {
    return s ? s : "(null)";
}

TEST(ParsedExport, LinkDefinitionsFromMarkdown) {
    Parsed p("[Ref]: <http://a.com> 'Title'\n"
             "[r2]: http://b.com\n"
             "    \"Next Line\"\n"
             "[img]: pic.png \"T\" width=40 height=\"30\"\n"
             "\n"
             "text\n",
             EXT_NOTES);
    ScratchPadPtr pad = p.prepare();
    ASSERT_NE(pad, nullptr);
    struct link* ref = extract_link_from_stack(pad.get(), "ref");
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(or_null(ref->url), "http://a.com");
    EXPECT_EQ(or_null(ref->title), "Title");
    struct link* r2 = extract_link_from_stack(pad.get(), "R2");
    ASSERT_NE(r2, nullptr);
    EXPECT_EQ(or_null(r2->url), "http://b.com");
    EXPECT_EQ(or_null(r2->title), "Next Line");
    struct link* img = extract_link_from_stack(pad.get(), "img");
    ASSERT_NE(img, nullptr);
    ASSERT_NE(img->attributes, nullptr);
    EXPECT_EQ(or_null(img->attributes->key), "width");
    EXPECT_EQ(or_null(img->attributes->value), "40");
    ASSERT_NE(img->attributes->next, nullptr);
    EXPECT_EQ(or_null(img->attributes->next->value), "30");
}

TEST(ParsedExport, HeaderLabelsFromMarkdown) {
    Parsed p("## Intro [start]\n\n## See [this][that]\n\nTitle Here\n=====\n", EXT_NOTES);
    ASSERT_EQ(p.e->header_stack->size, 3u);
    std::vector<std::string> labels;
    scratch_pad pad;
    for (size_t i = 0; i < p.e->header_stack->size; ++i) {
        CStringPtr l(
            label_from_header(p.source(), static_cast<token*>(p.e->header_stack->item[i]), &pad));
        labels.push_back(or_null(l.get()));
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"start", "seethisthat", "titlehere"}));
}

// For an engine that converts, the automatic links of headers are made while the
// parse finishes each block (a parse alone makes none) and taken over by the export: the same
// links, in the same order behind the link definitions (which win on shared keys), as when the
// export makes them all; the parse leaves the tree as it was (a manual label is only marked by the
// export); a second export and a new parse start from the headers again.
TEST(ParsedExport, HeaderLinksMadeDuringTheParseMatchThoseOfTheExport) {
    const char* text = "# Intro\n\n## Setup [start]\n\n- item\n\n    ### Nested\n\n"
                       "> # Quoted\n\nTitle\n=====\n\n# Intro\n\n[intro]: http://x.org\n";
    const auto dump = [](orv_engine* e) {
        std::vector<std::string> out;
        for (size_t i = 0; i < e->link_stack->size; ++i) {
            const auto* l = static_cast<const struct link*>(e->link_stack->item[i]);
            out.push_back(or_null(l->label_id) + "|" + or_null(l->clean_text) + "|" +
                          or_null(l->url) + "|" + std::to_string(l->flags) + "|" +
                          std::to_string(l->label ? l->label->start : 0));
        }
        return out;
    };
    const auto header_labels = [](orv_engine* e) {
        int n = 0;
        each_token(e->root, [&n](token* t) { n += t->type == HEADER_LABEL; });
        return n;
    };

    Parsed early(text, EXT_NOTES, true);
    ASSERT_EQ(early.e->header_stack->size, 6u);
    ASSERT_NE(early.e->header_links, nullptr);
    EXPECT_EQ(early.e->header_links->size, 6u);
    EXPECT_EQ(header_labels(early.e.get()), 0);

    Parsed late(text, EXT_NOTES); // a parse alone makes none: the export makes them all
    EXPECT_EQ(late.e->header_links, nullptr);

    ScratchPadPtr a = early.prepare();
    ScratchPadPtr b = late.prepare();
    const std::vector<std::string> links = dump(early.e.get());
    ASSERT_EQ(links.size(), 7u);
    EXPECT_EQ(links, dump(late.e.get()));
    EXPECT_EQ(links[0], "intro|intro|http://x.org|4|85");
    EXPECT_EQ(links[2], "start|start|#start|8|18");
    EXPECT_EQ(header_labels(early.e.get()), 1);
    EXPECT_EQ(header_labels(late.e.get()), 1);
    ASSERT_NE(a->link_table.find("intro"), nullptr);
    EXPECT_STREQ((*a->link_table.find("intro"))->url, "http://x.org");

    // A second export makes the header links again, as the first did.
    process_header_stack(early.e.get());
    EXPECT_EQ(early.e->link_stack->size, 13u);

    // A new parse starts over; without labels none are made.
    orv_engine_parse_string(early.e.get());
    EXPECT_EQ(early.e->header_links->size, 6u);
    early.e->extensions |= EXT_NO_LABELS;
    orv_engine_parse_string(early.e.get());
    EXPECT_EQ(early.e->header_links->size, 0u);
}

TEST(ParsedExport, ReferencesNumberNotesByFirstUse) {
    Parsed p(
        "A[^two] B[^one] C[^One] D[^two] E[^inline note].\n\n[^one]: First.\n\n[^two]: Second.\n",
        EXT_NOTES);
    ScratchPadPtr pad = p.prepare();
    std::vector<int64_t> numbers;
    each_token(p.e->root, [&](token* t) {
        if (t->type != PAIR_BRACKET_FOOTNOTE) return;
        int64_t n = 0;
        footnote_from_bracket(p.source(), pad.get(), t, &n);
        numbers.push_back(n);
    });
    EXPECT_EQ(numbers, (std::vector<int64_t>{1, 2, 2, 1, 3}));
    EXPECT_EQ(pad->used_footnotes->size, 3u);
    EXPECT_EQ(pad->inline_footnotes->size, 1u);
}

TEST(ParsedExport, ReferenceAndShortcutLinksResolve) {
    Parsed p("[a](http://x.com) [text][ref] [Ref] [none]\n\n[ref]: http://r.com\n", EXT_NOTES);
    ScratchPadPtr pad = p.prepare();
    std::vector<std::string> urls;
    // The brackets of the first paragraph, as a writer meets them (it would skip
    // the second bracket of a reference; here it is resolved on its own too).
    token* para = p.e->root->child;
    ASSERT_EQ(para->type, BLOCK_PARA);
    for (token* t = para->child; t; t = t->next) {
        if (t->type != PAIR_BRACKET) continue;
        struct link* l = nullptr;
        short skip = 0;
        bool free_it = false;
        parse_brackets(p.source(), pad.get(), t, &l, &skip, &free_it);
        urls.push_back(l ? or_null(l->url) : "none");
        if (free_it) link_free(l);
    }
    EXPECT_EQ(urls, (std::vector<std::string>{"http://x.com", "http://r.com", "http://r.com",
                                              "http://r.com", "none"}));
}

TEST(ParsedExport, AbbreviationsAreMarkedOutsideHeaders) {
    Parsed p("[>AB]: Alpha Beta\n\n# AB header\n\nCAB. AB and ABC\n", EXT_NOTES);
    DStringPtr out = make_d_string("");
    EXPECT_TRUE(orv_engine_export_token_tree(out.get(), p.e.get(), EXPORT_ORV_SOURCE));
    int in_headers = 0;
    int in_text = 0;
    each_token(p.e->root, [&](token* t) {
        if (t->type >= BLOCK_H1 && t->type <= BLOCK_H6) {
            each_token(t->child,
                       [&](token* c) { in_headers += c->type == PAIR_BRACKET_ABBREVIATION; });
        }
    });
    each_token(p.e->root, [&](token* t) { in_text += t->type == PAIR_BRACKET_ABBREVIATION; });
    // A paragraph's text keeps its terms beside the tree.
    const std::string_view text = p.source();
    const size_t paragraph = text.find("CAB.");
    const marked_terms::span beside = p.e->state->marked.within(0, text.size());
    for (const marked_term* m = beside.first; m != beside.last; ++m) {
        EXPECT_GE(m->start, paragraph);
        in_text += m->type(text.data()) == PAIR_BRACKET_ABBREVIATION;
    }
    EXPECT_EQ(in_headers, 0);
    EXPECT_EQ(in_text, 2); // 'CAB.' and 'AB', not 'ABC'
}

} // namespace
