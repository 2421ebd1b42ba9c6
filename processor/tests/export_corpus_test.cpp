// SPDX-License-Identifier: MIT
// Export preparation and every writer-side lookup run over the corpus and our own notes:
// nothing may crash, leak or read out of bounds on notes as people write them.
#include "processor/export.h"
#include "processor/file.h"
#include "processor/links.h"
#include "processor/notes.h"
#include "processor/orvelle.h"
#include "processor/tests/corpus_files.h"
#include "processor/writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

// Resolves every bracket, note and header of the tree the way writers do.
void resolve_everything(orv_engine* e, scratch_pad* pad) {
    const char* source = e->source->text;
    // Holds the heads of sibling chains still to be walked, so deep nesting uses heap and not call
    // stack. A chain is finished before the chains below it, so brackets are met out of text
    // order; the number check in the test goes by list position and holds for any order.
    std::vector<token*> pending{e->root};
    while (!pending.empty()) {
        token* t = pending.back();
        pending.pop_back();
        for (; t; t = t->next) {
            int64_t n = 0;
            switch (t->type) {
            case PAIR_BRACKET:
            case PAIR_BRACKET_IMAGE: {
                struct link* l = nullptr;
                short skip = 0;
                bool free_it = false;
                parse_brackets(source, pad, t, &l, &skip, &free_it);
                // Only a link flagged by free_it is ours to release. The link may also stay null,
                // when the bracket names none.
                if (free_it) link_free(l);
                break;
            }
            case PAIR_BRACKET_FOOTNOTE:
                footnote_from_bracket(source, pad, t, &n);
                break;
            case PAIR_BRACKET_CITATION:
                citation_from_bracket(source, pad, t, &n);
                break;
            case PAIR_BRACKET_GLOSSARY:
                glossary_from_bracket(source, pad, t, &n);
                break;
            case PAIR_BRACKET_ABBREVIATION:
                abbreviation_from_bracket(source, pad, t, &n);
                break;
            case PAIR_RAW_FILTER:
                raw_filter_matches(t, source, EXPORT_HTML);
                break;
            case BLOCK_TABLE:
                read_table_column_alignments(source, t, pad);
                break;
            default:
                // raw_level_for_header is zero for a token that is no header; a header's label
                // comes back as memory the caller must free.
                if (raw_level_for_header(t)) free(label_from_header(source, t, pad));
            }
            if (t->child) pending.push_back(t->child);
        }
    }
}

TEST(ExportCorpus, EveryNoteIsPreparedAndResolved) {
    int notes = 0;
    for (const auto& path : test_notes()) {
        for (uint64_t extensions :
             {uint64_t{EXT_NOTES | EXT_CRITIC | EXT_RANDOM_LABELS}, uint64_t{EXT_COMPATIBILITY}}) {
            // Declaration order matters: text, e and pad are released in reverse, so the pad goes
            // before the engine it was built from, and the engine before the string it was made
            // over.
            DStringPtr text(scan_file(path.c_str()));
            ASSERT_TRUE(text) << path;
            OrvEnginePtr e(orv_engine_create_with_dstring(text.get(), extensions));
            orv_engine_parse_string(e.get());
            // The source format runs the preparation and writes no text, so the pad made next
            // finds definitions and header links already on the engine's stacks.
            DStringPtr out = make_d_string("");
            EXPECT_TRUE(orv_engine_export_token_tree(out.get(), e.get(), EXPORT_ORV_SOURCE))
                << path;
            ScratchPadPtr pad(scratch_pad_new(e.get(), EXPORT_HTML));
            ASSERT_NE(pad, nullptr);
            resolve_everything(e.get(), pad.get());
            // Numbers follow the used lists.
            for (stack* used : {pad->used_footnotes.get(), pad->used_citations.get(),
                                pad->used_glossaries.get(), pad->used_abbreviations.get()})
                for (size_t i = 0; i < used->size; ++i)
                    EXPECT_EQ(static_cast<footnote*>(used->item[i])->number,
                              static_cast<int64_t>(i + 1))
                        << path;
        }
        ++notes;
    }
    // Without this an empty corpus would pass with nothing checked. A note counts once, though it
    // is parsed under two sets of extensions.
    EXPECT_GT(notes, 0);
}

} // namespace
