// SPDX-License-Identifier: MIT
// Every note of the corpus and of our own notes converts to HTML that an HTML parser reads without
// an error the writer caused. Raw HTML that the note itself holds is copied as
// the note wrote it, so the output ranges of those tokens are cut out before
// the check; everything else (escaping, nesting, attribute quoting) must parse
// cleanly. Runs under the sanitizers like every test program.
#include "processor/d_string.h"
#include "processor/export.h"
#include "processor/orvelle.h"
#include "processor/tests/corpus_files.h"
#include "processor/token.h"
#include "processor/writer_driver.h"

#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

bool starts_with(const std::string& s, size_t at, const char* prefix) {
    return s.compare(at, strlen(prefix), prefix) == 0;
}

// Whether a token's output is text the note wrote as HTML (or as raw output
// for HTML), which the writer copies without looking into it.
bool is_raw_html(const token* t, const output_range& r, const std::string& html) {
    const size_t at = r.start;
    size_t first = at;
    while (first < html.size() && first < at + r.len && html[first] == '\n')
        ++first;
    switch (t->type) {
    case BLOCK_HTML:
    case PAIR_HTML_COMMENT:
    case HTML_ENTITY:
        return true;
    case PAIR_ANGLE:
        return !starts_with(html, first, "<a href=\"");
    case BLOCK_CODE_FENCED:
        return !starts_with(html, first, "<pre>");
    case PAIR_BACKTICK:
        return t->next && t->next->type == PAIR_RAW_FILTER;
    default:
        return false;
    }
}

// Removes the output of every raw-HTML token from the HTML.
std::string without_raw_html(const token* root, output_ranges& ranges, const std::string& html) {
    std::vector<bool> cut(html.size(), false);
    std::vector<const token*> pending{root};
    while (!pending.empty()) {
        const token* t = pending.back();
        pending.pop_back();
        for (; t; t = t->next) {
            const output_range* r = ranges.find(t);
            if (r && r->len && r->start < html.size() && is_raw_html(t, *r, html)) {
                const size_t end = std::min<size_t>(html.size(), size_t{r->start} + r->len);
                std::fill(cut.begin() + static_cast<long>(r->start),
                          cut.begin() + static_cast<long>(end), true);
                continue;
            }
            if (t->child) pending.push_back(t->child);
        }
    }
    std::string kept;
    kept.reserve(html.size());
    for (size_t i = 0; i < html.size(); ++i)
        if (!cut[i]) kept += html[i];
    return kept;
}

struct ParseErrors {
    std::vector<std::string> messages;
};

void collect_error(void* user, xmlErrorPtr error) {
    if (!error || error->level < XML_ERR_ERROR) return;
    // Header ids come from header text, so two headers with one text share an
    // id by design; and the parser knows only the elements of HTML 4.
    if (error->code == XML_DTD_ID_REDEFINED) return;
    if (error->code == XML_HTML_UNKNOWN_TAG) {
        const std::string message = error->message ? error->message : "";
        for (const char* tag : {"Tag figure ", "Tag figcaption ", "Tag mark "})
            if (message.rfind(tag, 0) == 0) return;
    }
    auto* errors = static_cast<ParseErrors*>(user);
    errors->messages.push_back("line " + std::to_string(error->line) + ": " +
                               (error->message ? error->message : "?"));
}

std::vector<std::string> html_errors(const std::string& html) {
    ParseErrors errors;
    xmlSetStructuredErrorFunc(&errors, collect_error);
    htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                                    HTML_PARSE_NONET);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    if (doc) xmlFreeDoc(doc);
    return errors.messages;
}

struct EngineWithSource {
    void operator()(orv_engine* e) const { orv_engine_free(e, true); }
};

// Parses and exports one note; the engine keeps the tree with its output ranges.
std::string export_html(orv_engine* e) {
    orv_engine_parse_string(e);
    DStringPtr out = make_d_string();
    EXPECT_TRUE(orv_engine_export_token_tree(out.get(), e, EXPORT_HTML));
    return std::string(d_string_view(out.get()));
}

TEST(HtmlCorpus, TheCheckSeesBrokenMarkup) {
    xmlInitParser();
    const std::string page = "<!DOCTYPE html><html><body>";
    EXPECT_TRUE(html_errors(page + "<p>a <figure>b</figure></p></body></html>").empty());
    EXPECT_FALSE(html_errors(page + "<p>a &q= b</p></body></html>").empty());
    EXPECT_FALSE(html_errors(page + "<p>a <em>b</p></em></body></html>").empty());
    EXPECT_FALSE(html_errors(page + "<img src=\"a\"b\" /></body></html>").empty());
}

// One shard of the corpus under one set of extensions per test, so that
// the sanitizer builds run them side by side.
constexpr int kShards = 4;

class HtmlCorpusShard : public testing::TestWithParam<std::tuple<uint64_t, int>> {};

TEST_P(HtmlCorpusShard, EveryNoteConvertsToHtmlThatParsesCleanly) {
    const auto notes = test_notes();
    const auto [extensions, shard] = GetParam();
    xmlInitParser();
    int checked = 0;
    for (size_t i = static_cast<size_t>(shard); i < notes.size(); i += kShards) {
        const auto& path = notes[i];
        const std::string text = read_file(path);
        std::unique_ptr<orv_engine, EngineWithSource> e(
            orv_engine_create_with_string(text.c_str(), extensions));
        ASSERT_TRUE(e);
        output_ranges ranges;
        e->ranges = &ranges;
        const std::string html = export_html(e.get());
        EXPECT_FALSE(html.empty()) << path;
        // A fragment (no metadata, not complete) is checked inside a body.
        std::string checked_html = without_raw_html(e->root, ranges, html);
        if (checked_html.rfind("<!DOCTYPE", 0) != 0)
            checked_html = "<!DOCTYPE html><html><body>" + checked_html + "</body></html>";
        const auto errors = html_errors(checked_html);
        EXPECT_TRUE(errors.empty())
            << path.filename() << ": " << errors.size() << " errors, first: " << errors.front();
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Extensions, HtmlCorpusShard,
    testing::Combine(testing::Values(EXT_NOTES | EXT_SMART | EXT_CRITIC,
                                     EXT_COMPLETE | EXT_NOTES | EXT_RANDOM_FOOT, EXT_COMPATIBILITY,
                                     EXT_NOTES | EXT_SMART | EXT_CRITIC | EXT_CRITIC_REJECT |
                                         EXT_RANDOM_LABELS),
                     testing::Range(0, kShards)));

} // namespace
