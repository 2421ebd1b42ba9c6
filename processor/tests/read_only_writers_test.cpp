// SPDX-License-Identifier: MIT
// Writers only read the tree: a parsed note written twice, or after another format,
// gives the same output, and its tokens are as the parse left them.
#include "processor/d_string.h"
#include "processor/export.h"
#include "processor/orvelle.h"
#include "processor/tests/corpus_files.h"
#include "processor/tests/token_dump.h"
#include "processor/writer_driver.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

// Everything a token holds that a writer could change, mates included (by place).
std::string full_dump(const token* root) {
    return dump_tree(root, true, [](const token* t) {
        std::string line = token_type_label(t->type) + " " + std::to_string(t->start) + ":" +
                           std::to_string(t->len) + " o" + std::to_string(t->can_open) + " c" +
                           std::to_string(t->can_close) + " u" + std::to_string(t->unmatched);
        if (t->mate())
            line += " mate " + std::to_string(t->mate()->start) + ":" + std::to_string(t->mate()->len);
        if (t->prev()) line += " after " + std::to_string(t->prev()->start);
        return line;
    });
}

// The LaTeX family, written through one writer with a rule switch per format.
constexpr short kLatexFamily[] = {EXPORT_LATEX, EXPORT_BEAMER, EXPORT_MEMOIR};
constexpr const char* kLatexNames[] = {"LaTeX", "Beamer", "Memoir"};

struct Written {
    std::string first, second;                   // HTML
    std::string first_odf, second_odf;           // flat OpenDocument
    std::string first_latex[3], second_latex[3]; // the LaTeX family, in kLatexFamily's order
    std::string tree_before, tree_after;
};

std::string write(orv_engine* e, short format) {
    DStringPtr out = make_d_string();
    EXPECT_TRUE(orv_engine_export_token_tree(out.get(), e, format));
    return std::string(d_string_view(out.get()));
}

// Parses once, then writes HTML, flat OpenDocument and the LaTeX family, then HTML
// and the LaTeX family with output ranges, and OpenDocument again.
Written write_twice(const std::string& text, uint64_t extensions) {
    Written w;
    OrvEnginePtr e(orv_engine_create_with_string(text.c_str(), extensions));
    orv_engine_parse_string(e.get());
    orv_engine_finish_parse(e.get());
    w.tree_before = full_dump(e->root);
    w.first = write(e.get(), EXPORT_HTML);
    w.first_odf = write(e.get(), EXPORT_FODT);
    for (size_t f = 0; f < std::size(kLatexFamily); ++f)
        w.first_latex[f] = write(e.get(), kLatexFamily[f]);
    output_ranges ranges;
    e->ranges = &ranges;
    w.second = write(e.get(), EXPORT_HTML);
    for (size_t f = 0; f < std::size(kLatexFamily); ++f)
        w.second_latex[f] = write(e.get(), kLatexFamily[f]);
    e->ranges = nullptr;
    w.second_odf = write(e.get(), EXPORT_FODT);
    w.tree_after = full_dump(e->root);
    d_string_free(orv_engine_d_string(e.get()), true);
    return w;
}

const uint64_t kExtensionSets[] = {0, EXT_NOTES | EXT_CRITIC | EXT_SMART,
                                   EXT_NOTES | EXT_CRITIC | EXT_CRITIC_ACCEPT | EXT_SMART,
                                   EXT_COMPATIBILITY};

// One note with what the writer treats specially: markers it passes over, tokens
// that take the ones after them, trimmed code, captions, figures, notes and a
// table of contents written before the headers it lists.
constexpr const char* kEveryRule =
    "{{TOC}}\n\n"
    "# Head *one*  \n\n"
    "Text with `  code  ` and ` \\  ` and [a link](http://x.org \"t\") and [ref][] "
    "and ![img](i.png) and <http://auto.org> and [p. 2][#cite] and [^a].\n\n"
    "![Alone](fig.png)\n\n"
    "| a | b |\n|:--|--:|\n| 1 | 2 |\n[A caption]\n\n"
    "```c\nint x = 1 < 2;\n```\n\n"
    "- item *with* **strong**\n- {++add++} {--del--} {~~a~>b~~} {==hi==}{>>c<<}\n\n"
    "Term\n: Definition\n\n"
    "\"Quoted\" -- and 'single' ... $x^2$ and \\\\(y\\\\)\n\n"
    "## Head two\n\n"
    "Inline [^a note *here*] and [?(term) a term] and [>(ABC) Alpha Beta Gamma] again ABC "
    "and [#undefined].\n\n"
    "[ref]: http://ref.org\n[^a]: A footnote.\n[#cite]: A book.\n";

TEST(ReadOnlyWriters, ANoteWrittenTwiceGivesTheSameOutputAndKeepsItsTree) {
    for (uint64_t extensions : kExtensionSets) {
        const Written w = write_twice(kEveryRule, extensions);
        EXPECT_EQ(w.second, w.first) << extensions;
        EXPECT_EQ(w.second_odf, w.first_odf) << extensions;
        for (size_t f = 0; f < std::size(kLatexFamily); ++f)
            EXPECT_EQ(w.second_latex[f], w.first_latex[f]) << kLatexNames[f] << " " << extensions;
        EXPECT_EQ(w.tree_after, w.tree_before) << extensions;
        if (extensions & EXT_NOTES) {
            // Inline notes are written without their brackets' markers.
            for (const std::string* out : {&w.first, &w.first_odf}) {
                EXPECT_EQ(out->find("[^a note"), std::string::npos) << *out;
                EXPECT_NE(out->find("a note <"), std::string::npos) << *out;
                EXPECT_EQ(out->find("a term]"), std::string::npos) << *out;
            }
        }
    }
}

// A header's manual label is its target, or without labels its text, wherever a
// table of contents stands: before the header, or after it.
TEST(ReadOnlyWriters, ATableOfContentsLeavesManualLabelsAsTheParseLeftThem) {
    const std::string headers = "# Head [lab]\n\n## Two [x] \n\n";
    for (uint64_t extensions : {uint64_t{0}, uint64_t{EXT_NO_LABELS}}) {
        const Written before = write_twice("{{TOC}}\n\n" + headers, extensions);
        const Written after = write_twice(headers + "{{TOC}}\n", extensions);
        EXPECT_EQ(before.tree_after, before.tree_before) << extensions;
        EXPECT_EQ(after.tree_after, after.tree_before) << extensions;
        for (const Written* w : {&before, &after}) {
            const std::string& html = w->first;
            const size_t toc = html.find("<div class=\"TOC\">");
            ASSERT_NE(toc, std::string::npos) << html;
            const size_t toc_end = html.find("</div>", toc);
            const std::string contents = html.substr(toc, toc_end - toc);
            const std::string body = html.substr(0, toc) + html.substr(toc_end);
            if (extensions & EXT_NO_LABELS) {
                EXPECT_NE(body.find("<h1>Head [lab]</h1>"), std::string::npos) << html;
                EXPECT_NE(contents.find("href=\"#lab\">Head [lab]</a>"), std::string::npos)
                    << html;
            } else {
                EXPECT_NE(body.find("<h1 id=\"lab\">Head</h1>"), std::string::npos) << html;
                EXPECT_NE(contents.find("href=\"#x\">Two</a>"), std::string::npos) << html;
            }
        }
    }
}

// The engine's list of CriticMarkup changes holds what the last HTML export wrote,
// each change once however often the note is written, and other formats leave it.
TEST(ReadOnlyWriters, TheEnginesChangesAreThoseOfTheLastHtmlExport) {
    OrvEnginePtr e(orv_engine_create_with_string("a {++b++} c {--d--}\n\n- {~~e~>f~~}\n",
                                                 EXT_CRITIC));
    orv_engine_parse_string(e.get());
    const auto changes = [&e] {
        std::string listed;
        for (size_t i = 0; i < e->critic_stack->size; ++i) {
            const auto* t = static_cast<const token*>(e->critic_stack->item[i]);
            listed += token_type_label(t->type) + "@" + std::to_string(t->start) + " ";
        }
        return listed;
    };
    write(e.get(), EXPORT_HTML);
    const std::string first = changes();
    EXPECT_EQ(first, "PAIR_CRITIC_ADD@2 PAIR_CRITIC_DEL@12 PAIR_CRITIC_SUB_DEL@23 PAIR_CRITIC_SUB_ADD@28 ");
    write(e.get(), EXPORT_FODT);
    EXPECT_EQ(changes(), first);
    write(e.get(), EXPORT_HTML);
    EXPECT_EQ(changes(), first);
    d_string_free(orv_engine_d_string(e.get()), true);
}

TEST(ReadOnlyWriters, CorpusNotesWrittenTwiceGiveTheSameOutputAndKeepTheirTrees) {
    const auto notes = corpus_notes();
    if (notes.empty()) GTEST_SKIP() << kNoCorpusSkip;
    int changed_output = 0;
    int changed_tree = 0;
    for (const auto& path : notes) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        // The extensions that make the writer settle the most (notes, CriticMarkup).
        for (uint64_t extensions : {uint64_t{EXT_NOTES | EXT_CRITIC | EXT_SMART}}) {
            const Written w = write_twice(buffer.str(), extensions);
            if (w.second != w.first || w.second_odf != w.first_odf) {
                ++changed_output;
                ADD_FAILURE() << "output differs: " << path << " " << extensions;
            }
            for (size_t f = 0; f < std::size(kLatexFamily); ++f) {
                if (w.second_latex[f] == w.first_latex[f]) continue;
                ++changed_output;
                ADD_FAILURE() << kLatexNames[f] << " output differs: " << path << " " << extensions;
            }
            if (w.tree_after != w.tree_before) {
                ++changed_tree;
                size_t at = 0;
                while (at < w.tree_before.size() && w.tree_before[at] == w.tree_after[at])
                    ++at;
                const size_t line = w.tree_before.rfind('\n', at) + 1;
                ADD_FAILURE() << "tree changed: " << path << " " << extensions << "\n"
                              << w.tree_before.substr(line, w.tree_before.find('\n', at) - line)
                              << "\n"
                              << w.tree_after.substr(line, w.tree_after.find('\n', at) - line);
            }
        }
    }
    EXPECT_EQ(changed_output, 0);
    EXPECT_EQ(changed_tree, 0);
}

// What the LaTeX family writes in ways of its own: headers at every level (frames and
// article-mode groups in Beamer), captions and spanning cells, code blocks inside
// lists (Memoir frames only those of the top level), raw blocks and spans, a link
// whose opening marker is longer than one byte, variables, sub- and superscripts,
// escaped blanks at a code span's end, and references nested in notes.
constexpr const char* kLatexRules =
    "Title: Rules\nLatex Mode: memoir\n\n"
    "# Part\n\n## Chapter\n\n### Frame [lbl]\n\n#### Group\n\n##### Deep\n\n"
    "| a | b | c |\n|---|:-:|--:|\n| span || x |\n[Cap][tab]\n\n"
    "- item\n\n        indented code\n\n- ```\n  in list\n  ```\n\n"
    "    top code\n\n```{=latex}\n\\raw\n```\n\n``\\emph{raw}``{=latex} and `a \\ `\n\n"
    "[%title] and [%missing] and x^2^ y~i~ and [^link](http://l.org) and [#nocite][#k]\n\n"
    "Note[^n] twice[^n] and [p. 3][#k].\n\n"
    "[^n]: Outer [^m] with `code` and [?(gl) term].\n[^m]: Inner *emph*.\n[#k]: Key.\n"
    "[tab]: http://t.org\n";

TEST(ReadOnlyWriters, TheLatexFamilyWritesARichNoteTwiceAlikeAndKeepsItsTree) {
    for (uint64_t extensions : {uint64_t{0}, uint64_t{EXT_NOTES | EXT_CRITIC | EXT_SMART},
                                uint64_t{EXT_NOTES | EXT_COMPLETE | EXT_CRITIC | EXT_CRITIC_ACCEPT},
                                uint64_t{EXT_COMPATIBILITY}}) {
        for (const char* text : {kEveryRule, kLatexRules}) {
            const Written w = write_twice(text, extensions);
            for (size_t f = 0; f < std::size(kLatexFamily); ++f) {
                EXPECT_FALSE(w.first_latex[f].empty()) << kLatexNames[f];
                EXPECT_EQ(w.second_latex[f], w.first_latex[f])
                    << kLatexNames[f] << " " << extensions << "\n"
                    << text;
            }
            EXPECT_EQ(w.tree_after, w.tree_before) << extensions << "\n" << text;
            if (extensions & EXT_NOTES) {
                // Inline notes are written without their brackets' markers.
                EXPECT_EQ(w.first_latex[0].find("[\\^{}a note"), std::string::npos)
                    << w.first_latex[0];
                EXPECT_EQ(w.first_latex[0].find("a term]"), std::string::npos) << w.first_latex[0];
            }
        }
    }
}

} // namespace
