// SPDX-License-Identifier: MIT
// Writers put out the labels the parse kept with the headers' links instead of making
// them again: the ids, bookmarks and \label{}s must be those made anew from the tree,
// in every format, for headers of every shape, wherever they stand and whatever order
// the writer meets them in.
#include "processor/engine_state.h"
#include "processor/export.h"
#include "processor/label.h"
#include "processor/links.h"
#include "processor/orvelle.h"
#include "processor/writer.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

// Headers of every shape; each note's header ids (HTML, EXT_NOTES) in the order the
// body writes them.
struct IdCase {
    const char* name;
    const char* note;
    std::vector<std::string> ids;
};

const std::vector<IdCase>& id_cases() {
    static const std::vector<IdCase> cases = {
        {"duplicates keep one label", "# Dup\n\n## Dup\n\nDup\n---\n", {"dup", "dup", "dup"}},
        {"markup is dropped, the link's target text kept",
         "## *Em* and `code` [link](#x)\n",
         {"emandcodelinkx"}},
        {"multi-byte characters are kept as they are", "# Über Größe 日本\n", {"Übergröße日本"}},
        {"nothing left to label", "# !!!\n\n# ?\n", {"", ""}},
        {"a setext label ends at the underline",
         "Title Here\n----\n\nOther\n===\n",
         {"titlehere", "other"}},
        {"manual labels",
         "## Intro [start]\n\n## See [this][that]\n\nSetext [lab]\n---\n",
         {"start", "seethisthat", "lab"}},
        {"inside a list and a quote",
         "- # In list\n\n> ## Quoted\n>\n> > ### Deeper\n",
         {"inlist", "quoted", "deeper"}},
        {"referenced by links",
         "# Target\n\nSee [Target][] and [x](#target).\n\n[other]: #y\n",
         {"target"}},
        {"inside a note, written at its end",
         "# Top\n\nText[^n].\n\n[^n]: Para.\n\n    # Foot head\n\n# End\n",
         {"top", "end", "foothead"}},
        {"behind a table of contents",
         "{{TOC}}\n\n# One\n\n## Two [second]\n\nThree\n---\n",
         {"one", "second", "three"}},
    };
    return cases;
}

std::vector<std::string> ids_in(const std::string& html) {
    static const std::regex id(R"(<h[1-6] id="([^"]*)\")");
    std::vector<std::string> out;
    for (std::sregex_iterator it(html.begin(), html.end(), id), end; it != end; ++it)
        out.push_back((*it)[1]);
    return out;
}

// How an export comes by its tree.
enum class parse_way {
    export_makes_links, // the parse alone, the export's last step makes the header links
    parse_makes_links,  // as a conversion parses: links made as each block is finished
    labels_made_anew,   // nothing kept: every writer makes each label from the tree
};

std::string exported(const std::string& note, uint64_t extensions, short format, parse_way way,
                     size_t* kept = nullptr) {
    OrvEnginePtr e(orv_engine_create_with_string(note.c_str(), extensions));
    if (!e) return "(no engine)";
    if (way == parse_way::parse_makes_links) link_headers_while_parsing(e.get());
    orv_engine_parse_string(e.get());
    orv_engine_finish_parse(e.get());
    if (way == parse_way::labels_made_anew) e->state->headers.clear();
    if (kept) *kept = e->state->headers.size();
    DStringPtr out = make_d_string();
    const bool written = orv_engine_export_token_tree(out.get(), e.get(), format);
    std::string text = written ? std::string(out->text, out->length) : "(not written)";
    d_string_free(e->source, true);
    return text;
}

TEST(HeaderLabelsKept, IdsOfHeadersOfEveryShape) {
    for (const IdCase& c : id_cases()) {
        for (parse_way way : {parse_way::export_makes_links, parse_way::parse_makes_links}) {
            size_t kept = 0;
            const std::string html = exported(c.note, EXT_NOTES, EXPORT_HTML, way, &kept);
            EXPECT_EQ(ids_in(html), c.ids) << c.name << "\n" << html;
            // Every header's label was kept, so the writer made none of them again.
            EXPECT_EQ(kept, c.ids.size()) << c.name;
        }
        CStringPtr converted(orv_string_convert(c.note, EXT_NOTES, EXPORT_HTML, 0));
        ASSERT_TRUE(converted) << c.name;
        EXPECT_EQ(ids_in(converted.get()), c.ids) << c.name;
    }
}

// The table of contents links to the ids the body gives the headers, also with
// random labels, where a header with a manual label keeps it and the others draw.
TEST(HeaderLabelsKept, TableOfContentsLinksToTheBodysIds) {
    const char* note = "{{TOC}}\n\n# One\n\n## Two [second]\n\nThree\n---\n\n# One\n";
    static const std::regex href(R"(<a href="#([^"]*)\")");
    for (uint64_t extensions : {uint64_t{EXT_NOTES}, uint64_t{EXT_NOTES | EXT_RANDOM_LABELS}}) {
        const std::string html =
            exported(note, extensions, EXPORT_HTML, parse_way::parse_makes_links);
        std::vector<std::string> linked;
        for (std::sregex_iterator it(html.begin(), html.end(), href), end; it != end; ++it)
            linked.push_back((*it)[1]);
        const std::vector<std::string> ids = ids_in(html);
        EXPECT_EQ(linked, ids) << html;
        ASSERT_EQ(ids.size(), 4u) << html;
        EXPECT_EQ(ids[1], "second");
        if (extensions & EXT_RANDOM_LABELS) {
            for (size_t i : {0u, 2u, 3u})
                EXPECT_TRUE(std::regex_match(ids[i], std::regex("[0-9]{1,5}"))) << ids[i];
        } else {
            EXPECT_EQ(ids, (std::vector<std::string>{"one", "second", "three", "one"}));
        }
    }
}

// LaTeX labels a header as its id; Beamer as its link, whose label is the whole
// header's, a setext underline included, and never draws a random one.
TEST(HeaderLabelsKept, BeamerLabelsHeadersAsTheirLinks) {
    const char* note = "Title Here\n----\n\n## Intro [start]\n\n# Plain\n";
    static const std::regex label(R"(\\label\{([^}]*)\})");
    const auto labels = [&](short format, uint64_t extensions) {
        const std::string out = exported(note, extensions, format, parse_way::parse_makes_links);
        std::vector<std::string> found;
        for (std::sregex_iterator it(out.begin(), out.end(), label), end; it != end; ++it)
            found.push_back((*it)[1]);
        return found;
    };
    using labels_list = std::vector<std::string>;
    EXPECT_EQ(labels(EXPORT_LATEX, EXT_NOTES), (labels_list{"titlehere", "start", "plain"}));
    for (uint64_t extensions : {uint64_t{EXT_NOTES}, uint64_t{EXT_NOTES | EXT_RANDOM_LABELS}})
        EXPECT_EQ(labels(EXPORT_BEAMER, extensions),
                  (labels_list{"titlehere----", "start", "plain"}));
}

// Each format's labels, with and without random labels and a complete document, are
// those made anew from the tree.
TEST(HeaderLabelsKept, EveryFormatWritesTheLabelsMadeAnew) {
    const short formats[] = {EXPORT_HTML, EXPORT_LATEX, EXPORT_BEAMER, EXPORT_MEMOIR, EXPORT_FODT};
    const uint64_t extension_sets[] = {EXT_NOTES, EXT_NOTES | EXT_RANDOM_LABELS,
                                       EXT_NOTES | EXT_COMPLETE, EXT_NOTES | EXT_NO_LABELS};
    for (const IdCase& c : id_cases()) {
        for (short format : formats) {
            for (uint64_t extensions : extension_sets) {
                const std::string anew =
                    exported(c.note, extensions, format, parse_way::labels_made_anew);
                for (parse_way way :
                     {parse_way::export_makes_links, parse_way::parse_makes_links}) {
                    EXPECT_EQ(exported(c.note, extensions, format, way), anew)
                        << c.name << ", format " << format << ", extensions " << extensions;
                }
            }
        }
    }
}

// A link holds its texts in its own block: a header's and a definition's label and
// clean text are those made on their own from its label token, and a header's target
// is '#' and that label.
TEST(HeaderLabelsKept, LinksHoldTheTextsOfTheirLabels) {
    for (const IdCase& c : id_cases()) {
        const std::string note = std::string(c.note) + "\n[Dup]: http://e.org/x \"T\"\n";
        for (parse_way way : {parse_way::export_makes_links, parse_way::parse_makes_links}) {
            OrvEnginePtr e(orv_engine_create_with_string(note.c_str(), EXT_NOTES));
            ASSERT_TRUE(e);
            if (way == parse_way::parse_makes_links) link_headers_while_parsing(e.get());
            orv_engine_parse_string(e.get());
            orv_engine_finish_parse(e.get());
            const char* source = e->source->text;
            size_t automatic = 0;
            for (size_t i = 0; i < e->link_stack->size; ++i) {
                auto* l = static_cast<struct link*>(e->link_stack->item[i]);
                ASSERT_TRUE(l->label && l->label_id && l->url) << c.name;
                CStringPtr label(label_from_token(source, l->label));
                CStringPtr clean(clean_inside_pair(source, l->label, true));
                EXPECT_STREQ(l->label_id, label.get()) << c.name;
                ASSERT_EQ(l->clean_text == nullptr, clean == nullptr) << c.name;
                if (clean) EXPECT_STREQ(l->clean_text, clean.get()) << c.name;
                if (l->flags != LINK_AUTOMATIC) {
                    if (std::string(l->label_id) != "dup") continue;
                    EXPECT_STREQ(l->url, "http://e.org/x") << c.name;
                    EXPECT_STREQ(l->title, "T") << c.name;
                    continue;
                }
                ++automatic;
                EXPECT_EQ(std::string(l->url), "#" + std::string(label.get())) << c.name;
                EXPECT_EQ(l->title, nullptr);
                EXPECT_EQ(l->attributes, nullptr);
            }
            EXPECT_GE(automatic, c.ids.size()) << c.name; // a captioned table adds its own
            d_string_free(e->source, true);
        }
    }
}

} // namespace
