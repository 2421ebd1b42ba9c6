// SPDX-License-Identifier: MIT
#include "processor/export.h"
#include "processor/export_dispatch.h"
#include "processor/meta.h"
#include "processor/orvelle.h"
#include "processor/tests/engine_fixture.h"
#include "processor/writer_metadata.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

// One row: the metadata entries to add, the requested format and the engine's extensions, then
// what the pad must hold once the metadata is processed. An expected header level of 1 or a
// language of 0 is the start value, left alone by the entries.
struct MetadataCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> entries;
    short format;
    uint64_t extensions;
    short header_level;
    unsigned short language;
    unsigned short quotes;
    // Differs from format when latexmode redirects the export: EXPORT_LATEX with memoir ends as
    // EXPORT_MEMOIR, while a mode such as book leaves EXPORT_LATEX.
    short output_format;
    // An ordinary key such as title makes the document complete; setting keys like quoteslanguage
    // and latexmode do not. EXT_SNIPPET keeps it a fragment despite a title, as do
    // EXT_COMPATIBILITY and EXT_SKIP_METADATA, under which the entries have no effect.
    bool complete;
};

// Keys match whatever their case and spaces. A level key for the requested format beats
// baseheaderlevel in either order; among base levels the first counts, among format levels the
// last, so xhtmlheaderlevel 3 followed by htmlheaderlevel 5 gives 5. A language also sets the
// quotes, so for these the later entry wins: fr then quoteslanguage german gives German quotes,
// the reverse order French ones. A value that is no number gives level 0, not the start value 1.
TEST(MetadataSettings, PrecedenceOfSettingKeys) {
    const std::vector<MetadataCase> cases = {
        {"base header level",
         {{"Base Header Level", "2"}},
         EXPORT_HTML,
         0,
         2,
         0,
         0,
         EXPORT_HTML,
         false},
        {"html level over base, html",
         {{"htmlheaderlevel", "3"}, {"baseheaderlevel", "2"}},
         EXPORT_HTML,
         0,
         3,
         0,
         0,
         EXPORT_HTML,
         false},
        {"base then html level, html",
         {{"baseheaderlevel", "2"}, {"HTML Header Level", "3"}},
         EXPORT_HTML,
         0,
         3,
         0,
         0,
         EXPORT_HTML,
         false},
        {"html level does not apply to latex",
         {{"htmlheaderlevel", "3"}, {"baseheaderlevel", "2"}},
         EXPORT_LATEX,
         0,
         2,
         0,
         0,
         EXPORT_LATEX,
         false},
        {"first base level wins",
         {{"baseheaderlevel", "2"}, {"baseheaderlevel", "4"}},
         EXPORT_HTML,
         0,
         2,
         0,
         0,
         EXPORT_HTML,
         false},
        {"last format level wins",
         {{"xhtmlheaderlevel", "3"}, {"htmlheaderlevel", "5"}},
         EXPORT_HTML,
         0,
         5,
         0,
         0,
         EXPORT_HTML,
         false},
        {"epub, odf and latex levels",
         {{"epubheaderlevel", "4"}},
         EXPORT_EPUB,
         0,
         4,
         0,
         0,
         EXPORT_EPUB,
         false},
        {"odf level for odt", {{"odfheaderlevel", "3"}}, EXPORT_ODT, 0, 3, 0, 0, EXPORT_ODT, false},
        {"latex level for beamer",
         {{"latexheaderlevel", "-1"}},
         EXPORT_BEAMER,
         0,
         -1,
         0,
         0,
         EXPORT_BEAMER,
         false},
        {"a level that is no number",
         {{"baseheaderlevel", "x"}},
         EXPORT_HTML,
         0,
         0,
         0,
         0,
         EXPORT_HTML,
         false},
        {"language with region is not the language",
         {{"language", "de-CH"}},
         EXPORT_HTML,
         0,
         1,
         0,
         0,
         EXPORT_HTML,
         false},
        {"language sets quotes",
         {{"language", "DE"}},
         EXPORT_HTML,
         0,
         1,
         LANG_GERMAN,
         QUOTES_GERMAN,
         EXPORT_HTML,
         false},
        {"quotes after language override",
         {{"language", "fr"}, {"quoteslanguage", "german"}},
         EXPORT_HTML,
         0,
         1,
         LANG_FRENCH,
         QUOTES_GERMAN,
         EXPORT_HTML,
         false},
        {"language after quotes overrides",
         {{"quoteslanguage", "german"}, {"language", "fr"}},
         EXPORT_HTML,
         0,
         1,
         LANG_FRENCH,
         QUOTES_FRENCH,
         EXPORT_HTML,
         false},
        {"guillemets",
         {{"quoteslanguage", "German Guillemets"}},
         EXPORT_HTML,
         0,
         1,
         0,
         QUOTES_GERMAN_GUILL,
         EXPORT_HTML,
         false},
        {"hebrew",
         {{"language", "he"}},
         EXPORT_HTML,
         0,
         1,
         LANG_HEBREW,
         QUOTES_ENGLISH,
         EXPORT_HTML,
         false},
        {"title makes complete", {{"title", "T"}}, EXPORT_HTML, 0, 1, 0, 0, EXPORT_HTML, true},
        {"snippet stays a fragment",
         {{"title", "T"}},
         EXPORT_HTML,
         EXT_SNIPPET,
         1,
         0,
         0,
         EXPORT_HTML,
         false},
        {"setting keys never complete",
         {{"quoteslanguage", "dutch"}, {"latexmode", "memoir"}},
         EXPORT_HTML,
         0,
         1,
         0,
         QUOTES_DUTCH,
         EXPORT_HTML,
         false},
        {"latexmode memoir",
         {{"latexmode", "memoir"}},
         EXPORT_LATEX,
         0,
         1,
         0,
         0,
         EXPORT_MEMOIR,
         false},
        {"latexmode beamer",
         {{"LaTeX Mode", "Beamer"}},
         EXPORT_LATEX,
         0,
         1,
         0,
         0,
         EXPORT_BEAMER,
         false},
        {"latexmode other", {{"latexmode", "book"}}, EXPORT_LATEX, 0, 1, 0, 0, EXPORT_LATEX, false},
        {"compatibility ignores metadata",
         {{"title", "T"}, {"baseheaderlevel", "3"}},
         EXPORT_HTML,
         EXT_COMPATIBILITY,
         1,
         0,
         0,
         EXPORT_HTML,
         false},
        {"skipped metadata",
         {{"title", "T"}},
         EXPORT_HTML,
         EXT_SKIP_METADATA,
         1,
         0,
         0,
         EXPORT_HTML,
         false},
    };
    for (const auto& c : cases) {
        HandEngine h("text\n", c.extensions);
        for (const auto& [key, value] : c.entries)
            h.add_meta(key, value);
        ScratchPadPtr pad(scratch_pad_new(&h.e, c.format));
        // The results are written into the pad, so it must exist first. A new engine and pad for
        // each row keep one row's settings out of the next.
        process_metadata_stack(&h.e, pad.get());
        EXPECT_EQ(pad->base_header_level, c.header_level) << c.name;
        EXPECT_EQ(pad->language, c.language) << c.name;
        EXPECT_EQ(pad->quote_style, c.quotes) << c.name;
        EXPECT_EQ(pad->output_format, c.output_format) << c.name;
        EXPECT_EQ((pad->extensions & EXT_COMPLETE) != 0, c.complete) << c.name;
    }
}

// Repeated keys are settled in two ways: a lookup by key returns the first entry, while the bibtex
// setting ends with the last, as a later entry overwrites an earlier one.
TEST(MetadataSettings, LookupsAndBibliography) {
    HandEngine h("text\n");
    h.add_meta("Title", "First");
    h.add_meta("title", "Second");
    h.add_meta("bibtex", "refs.bib");
    h.add_meta("bibtex", "other.bib");
    ScratchPadPtr pad(scratch_pad_new(&h.e, EXPORT_LATEX));
    process_metadata_stack(&h.e, pad.get());
    EXPECT_STREQ(extract_metadata(pad.get(), "TITLE"), "First"); // the table keeps the first entry
    ASSERT_NE(extract_meta_from_stack(pad.get(), "Title"), nullptr);
    EXPECT_EQ(extract_metadata(pad.get(), "author"), nullptr);
    EXPECT_STREQ(pad->bibtex_value.get(), "other.bib"); // settings walk every entry
    EXPECT_TRUE(pad->extensions & EXT_COMPLETE);
}

// The footnote seed is drawn before the label seed, and a seed that is not asked for uses up no
// number. With the generator seeded by 7, the label seed is thus the second number when both are
// wanted and the first when it is wanted alone.
TEST(ExportState, RandomSeedsAreDrawnOnlyWhenAsked) {
    // The engine's generator gives rand()'s numbers: seeded alike, they agree.
    srand(7);
    const int first = rand() % 32000;
    // Separate statements fix the order of the two draws; the remainder keeps each within 0 to
    // 31999.
    const int second = rand() % 32000;

    HandEngine both("x\n", EXT_RANDOM_FOOT | EXT_RANDOM_LABELS);
    both.state.random.seed(7);
    ScratchPadPtr pad(scratch_pad_new(&both.e, EXPORT_HTML));
    EXPECT_EQ(pad->footnote_seed, first);
    EXPECT_EQ(pad->label_seed, second);

    HandEngine labels_only("x\n", EXT_RANDOM_LABELS);
    labels_only.state.random.seed(7);
    pad.reset(scratch_pad_new(&labels_only.e, EXPORT_HTML));
    EXPECT_EQ(pad->footnote_seed, 0);
    EXPECT_EQ(pad->label_seed, first);

    HandEngine neither("x\n", 0);
    neither.state.random.seed(7);
    pad.reset(scratch_pad_new(&neither.e, EXPORT_HTML));
    EXPECT_EQ(pad->footnote_seed, 0);
    EXPECT_EQ(pad->label_seed, 0);
    EXPECT_EQ(neither.state.random.next() % 32000, first); // the generator was not drawn from

    // Unseeded, an engine's generator starts where rand() starts in a fresh process.
    srand(1);
    // C gives rand() without any srand() the same sequence as after srand(1), so this stands for a
    // fresh process although numbers were drawn above.
    const int fresh = rand() % 32000;
    HandEngine unseeded("x\n", EXT_RANDOM_FOOT);
    pad.reset(scratch_pad_new(&unseeded.e, EXPORT_HTML));
    EXPECT_EQ(pad->footnote_seed, fresh);
}

TEST(ExportState, StartValuesAndSharedStacks) {
    HandEngine h("x\n", EXT_NOTES | EXT_SMART);
    h.e.language = LANG_DUTCH;
    h.e.quote_language = QUOTES_DUTCH;
    ScratchPadPtr pad(scratch_pad_new(&h.e, EXPORT_FODT));
    EXPECT_EQ(pad->extensions, EXT_NOTES | EXT_SMART);
    EXPECT_EQ(pad->output_format, EXPORT_FODT);
    EXPECT_EQ(pad->base_header_level, 1);
    EXPECT_EQ(pad->odf_paragraph_type, BLOCK_PARA);
    EXPECT_EQ(pad->language, LANG_DUTCH);
    EXPECT_EQ(pad->quote_style, QUOTES_DUTCH);
    // Compares pointers: the pad works on the engine's own header stack and not on a copy, so a
    // change through one is seen through the other.
    EXPECT_EQ(pad->header_list, h.e.header_stack);
    EXPECT_TRUE(pad->critic_list.empty()); // the export hands it to the engine at its end
    EXPECT_STREQ(pad->column_alignments, "");
}

// Runs one export and returns what it printed to stderr, leaving the export's result in ok.
// googletest allows a single stderr capture at a time, so one must be collected before the next
// begins; doing both here keeps the pair together.
std::string export_with_stderr(HandEngine& h, short format, DString* out, bool* ok) {
    testing::internal::CaptureStderr();
    *ok = orv_engine_export_token_tree(out, &h.e, format);
    return testing::internal::GetCapturedStderr();
}

TEST(ExportDispatch, FormatsWithoutAWriterFailLoudly) {
    struct Case {
        short format;
        const char* message;
    } cases[] = {
        {42, "Unknown export format: 42"},
        {-1, "Unknown export format: -1"},
    };
    for (const auto& c : cases) {
        HandEngine h("text\n");
        h.blocks({h.tok(BLOCK_PARA, "text\n", {h.tok(TEXT, "text"), h.tok(NEWLINE, "\n")})});
        // Text already in the buffer shows that a failed export leaves the output as it was.
        DStringPtr out = make_d_string("kept");
        bool ok = true;
        const std::string err = export_with_stderr(h, c.format, out.get(), &ok);
        EXPECT_FALSE(ok) << c.format;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.format << ": " << err;
        EXPECT_EQ(d_string_view(out.get()), "kept") << c.format;
    }
}

// The caller asks for EXPORT_LATEX, but the metadata changes the pad's output format to
// EXPORT_BEAMER. Success and a silent stderr show that a route was found; the written text is not
// checked.
TEST(ExportDispatch, LatexModeRoutesToTheBeamerWriter) {
    HandEngine h("text\n");
    h.blocks({h.tok(BLOCK_PARA, "text\n")});
    h.add_meta("latexmode", "beamer");
    DStringPtr out = make_d_string("");
    bool ok = true;
    const std::string err = export_with_stderr(h, EXPORT_LATEX, out.get(), &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(err, "");
}

TEST(ExportDispatch, SourceExportPreparesTheTreeAndWritesNothing) {
    // AB stands in the header at offset 13 and in the paragraph at offset 21; only the second may
    // be marked.
    HandEngine h("[^n]: note\n# AB head\nAB text\n", EXT_NOTES | EXT_RANDOM_LABELS);
    token* def = h.tok(BLOCK_DEF_FOOTNOTE, "[^n]: note\n",
                       {h.bracket(PAIR_BRACKET_FOOTNOTE, "[^n]", 2), h.tok(COLON, ":"),
                        h.tok(TEXT, " note"), h.tok(NEWLINE, "\n")});
    token* header =
        h.tok(BLOCK_H1, "# AB head\n",
              {h.tok(MARKER_H1, "# "), h.tok(TEXT, "AB head"), h.tok(NEWLINE, "\n", {}, 1)});
    token* para =
        h.tok(BLOCK_PARA, "AB text\n", {h.tok(TEXT, "AB text"), h.tok(NEWLINE, "\n", {}, 2)});
    h.blocks({def, header, para});
    // No parse has run, so the stacks a parse would fill are filled by hand; the preparation takes
    // definitions and headers from them.
    stack_push(h.e.definition_stack, def);
    stack_push(h.e.header_stack, header);
    // The abbreviation goes straight onto its stack, with no definition block in the source; its
    // label_id is the term looked for in the text.
    footnote* abbr = footnote_new(h.source(), nullptr, nullptr, false);
    abbr->label_id = strdup("AB");
    stack_push(h.e.abbreviation_stack, abbr);
    h.e.asset_hash = asset_new("old.png", h.state.random); // a previous export's assets are replaced

    DStringPtr out = make_d_string("");
    bool ok = false;
    const std::string err = export_with_stderr(h, EXPORT_ORV_SOURCE, out.get(), &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(err, "");
    EXPECT_EQ(out->length, 0u);
    // A definition that has been taken over becomes an empty block, so that it is not written as
    // text as well.
    EXPECT_EQ(def->type, BLOCK_EMPTY);
    EXPECT_EQ(h.e.footnote_stack->size, 1u);
    ASSERT_EQ(h.e.link_stack->size, 1u);
    // The label is the header's text in lower case without its space, AB head giving abhead, even
    // though EXT_RANDOM_LABELS is set.
    EXPECT_STREQ(static_cast<struct link*>(stack_peek(h.e.link_stack))->url, "#abhead");
    // Marked in the paragraph's text, which keeps it beside the tree; not in the header.
    const marked_terms::span marked = h.state.marked.within(0, h.src.size());
    // The span is a pair of pointers with last one past the end, so the difference is the number
    // of marks: one, though AB occurs twice.
    ASSERT_EQ(marked.last - marked.first, 1);
    EXPECT_EQ(marked.first->type(h.src.c_str()), PAIR_BRACKET_ABBREVIATION);
    EXPECT_EQ(marked.first->start, para->child->start);
    EXPECT_EQ(marked.first->len, 2u);
    EXPECT_EQ(header->child->next->type, TEXT);
    EXPECT_EQ(h.e.asset_hash, nullptr);
    // The label seed goes back to the engine for a second export to reuse.
    EXPECT_LT(h.e.random_seed_base_labels, 32000u);

    // A second export of the same parse finds the parse finished: nothing is added.
    EXPECT_EQ(export_with_stderr(h, EXPORT_ORV_SOURCE, out.get(), &ok), "");
    // Guards against the header step running twice, which would push a second link for the same
    // header.
    EXPECT_EQ(h.e.link_stack->size, 1u);
    EXPECT_EQ(h.e.footnote_stack->size, 1u);
}

// Among the formats listed, packaging and recording assets exclude each other, and EXPORT_FODT
// does neither although EXPORT_ODT packages.
TEST(ExportDispatch, RoutesSetThePackagingFlags) {
    struct Case {
        short format;
        short package_assets;
        short record_assets;
    } cases[] = {
        {EXPORT_HTML, 0, 0},        {EXPORT_EPUB, 1, 0},       {EXPORT_ODT, 1, 0},
        {EXPORT_FODT, 0, 0},        {EXPORT_TEXTBUNDLE, 1, 0}, {EXPORT_TEXTBUNDLE_ZIP, 1, 0},
        {EXPORT_HTML_ASSETS, 0, 1},
    };
    for (const auto& c : cases) {
        const export_route* r = export_route_for_format(c.format);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->package_assets, c.package_assets) << c.format;
        EXPECT_EQ(r->record_assets, c.record_assets) << c.format;
    }
    // A number without a route yields null, so a caller must test the result before reading the
    // flags.
    EXPECT_EQ(export_route_for_format(13), nullptr);
}

} // namespace
