// SPDX-License-Identifier: MIT
#include "editor/engine_queries.h"

#include "editor/document_database.h"
#include "processor/d_string.h"

#include <gtest/gtest.h>

using editor::tagsFromMetadataValue;
using Strings = std::vector<std::string>;

namespace {

// Covers lookups on a parsed note: tags, metadata values, completion keys and the headings around
// a position. Some take the text directly, while completion keys and headings depend on an engine
// that has already converted its source, with headings also passing through a database. The same
// extension flags go to the engines and to the text queries, so both read a note alike.
constexpr uint64_t kBits = EXT_COMPLETE | EXT_NOTES;

// Ties the engine to a scope, so it is freed even when a failed assertion leaves the test early.
struct Engine {
    Engine() : e(orv_engine_create_with_dstring(d_string_new(""), kBits)) {}
    ~Engine() { orv_engine_free(e, true); }
    orv_engine* e;
};

TEST(EngineQueries, TagsFromTheMetadataValue) {
    struct Case {
        const char* value;
        Strings tags;
    };
    // Brackets are stripped, commas and newlines separate tags, and runs of spaces shrink to one,
    // so "  spaced   out " becomes "spaced out". A lone dash gives an empty list.
    const Case cases[] = {
        {"[one, two three]", {"one", "two three"}},
        {"-", {}},
        {"a\nb , c", {"a", "b", "c"}},
        {"  spaced   out ,  x ", {"spaced out", "x"}},
        {"Cafe\xCC\x81", {"Caf\xC3\xA9"}}, // precomposed
    };
    for (const Case& c : cases)
        EXPECT_EQ(tagsFromMetadataValue(c.value), c.tags) << c.value;

    EXPECT_EQ(editor::orvTagsFromString("Title: T\nTags: [one, two three]\n\nText.\n", kBits),
              (Strings{"one", "two three"}));
    // A note without a tags key gives nullopt, which callers can tell apart from a key whose list
    // is empty.
    EXPECT_EQ(editor::orvTagsFromString("Title: T\n\nText.\n", kBits), std::nullopt);
}

TEST(EngineQueries, MetadataValues) {
    Engine engine;
    const char* note = "Title: A Note\nAuthor: Ann\n\nBody.\n";
    EXPECT_EQ(editor::metadataForKey(engine.e, kBits, "title", note), "A Note");
    EXPECT_EQ(editor::metadataForKey(engine.e, kBits, "author", note), "Ann");
    EXPECT_EQ(editor::metadataForKey(engine.e, kBits, "missing", note), std::nullopt);
    EXPECT_EQ(editor::metadataForKey(engine.e, kBits, "", note), std::nullopt);
}

TEST(EngineQueries, CompletionKeysAreReferencesThenHeadingsWithLabels) {
    struct Case {
        const char* note;
        Strings keys;
    };
    // The footnote key "n" comes first although the heading precedes it in the text. A heading
    // adds its title and then its label: "myintro" derived from the title, or "start" where one is
    // written in brackets.
    const Case cases[] = {
        {"# My Intro\n\nText[^n].\n\n[^n]: A note.\n", {"n", "My Intro", "myintro"}},
        {"# My Intro [start]\n", {"My Intro", "start"}},
    };
    for (const Case& c : cases) {
        Engine engine;
        DString* source = engine.e->source;
        d_string_append(source, c.note);
        // Run for its effect on the engine; the HTML itself is not examined. The keys are read
        // from the engine afterwards.
        DStringPtr html(orv_engine_convert_to_data(engine.e, EXPORT_HTML_ASSETS, nullptr));
        EXPECT_EQ(editor::autocompletionKeys(engine.e), c.keys) << c.note;
    }
}

TEST(EngineQueries, HeadingBeforeAndAfterALocation) {
    Engine engine;
    // "intro\n\n" takes 7 characters, and "# A\n" plus "text\n" take 9 more, which puts the second
    // heading at 16.
    d_string_append(engine.e->source, "intro\n\n# A\ntext\n# B\n");
    DStringPtr html(orv_engine_convert_to_data(engine.e, EXPORT_HTML_ASSETS, nullptr));
    editor::DocumentDatabase db;
    db.processTOC(engine.e, 1);
    // Headings start at 7 and 16.
    EXPECT_EQ(editor::headerRangeBefore(db.db(), 7), std::nullopt);
    EXPECT_EQ(editor::headerRangeBefore(db.db(), 8), 7u);
    EXPECT_EQ(editor::headerRangeBefore(db.db(), 100), 16u);
    // Both searches are strict: a heading starting exactly at the location is skipped, so 7 leads
    // on to 16, and 16 finds nothing.
    EXPECT_EQ(editor::headerRangeAfter(db.db(), 0), 7u);
    EXPECT_EQ(editor::headerRangeAfter(db.db(), 7), 16u);
    EXPECT_EQ(editor::headerRangeAfter(db.db(), 16), std::nullopt);
}

} // namespace
