// SPDX-License-Identifier: MIT
// Test helpers for trees made for one export, which keep fewer tokens than their writer
// would be given by the lexer: the output over such a tree and over a kept one, and the
// blocks of such a tree dumped.
#pragma once

#include "processor/d_string.h"
#include "processor/engine_state.h"
#include "processor/orvelle.h"
#include "processor/table_rows.h"
#include "processor/tests/parse_dump.h"
#include "processor/token_arena.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The text converted as a one-call conversion does, over a tree made for that export.
inline std::string convert_one_export(const std::string& text, uint64_t extensions,
                                      unsigned short format) {
    DStringPtr out(orv_string_convert_to_data(text.c_str(), extensions, format, 0, nullptr));
    return out ? std::string(out->text, out->length) : "(null)";
}

// The same over a tree whose tokens come from an arena's slots also under
// AddressSanitizer (see token_arena::for_tree), which a conversion's own arena gives
// only in a build without it: for what a tree made for one export does with its slots.
inline std::string convert_one_export_in_arena(const std::string& text, uint64_t extensions,
                                               unsigned short format) {
    std::unique_ptr<token_arena> tokens = token_arena::for_tree();
    OrvEnginePtr e(orv_engine_create_with_string(text.c_str(), extensions));
    e->tokens = tokens.get();
    e->state->tree_for_one_export = true;
    DStringPtr out(orv_engine_convert_to_data(e.get(), format, nullptr));
    d_string_free(e->source, true);
    e.reset(); // its tokens before their arena
    return out ? std::string(out->text, out->length) : "(null)";
}

// The same over the tree as the lexer made it: an engine that keeps its tree.
inline std::string convert_kept_tree(const std::string& text, uint64_t extensions,
                                     unsigned short format) {
    OrvEnginePtr e(orv_engine_create_with_string(text.c_str(), extensions));
    EXPECT_FALSE(e->state->tree_for_one_export);
    DStringPtr out(orv_engine_convert_to_data(e.get(), format, nullptr));
    d_string_free(e->source, true);
    return out ? std::string(out->text, out->length) : "(null)";
}

// Notes as C strings pointing into `notes`, for the comparison below.
inline std::vector<const char*> c_strings(const std::vector<std::string>& notes) {
    std::vector<const char*> texts;
    for (const std::string& note : notes)
        texts.push_back(note.c_str());
    return texts;
}

// `count` notes made at random, each of 1 to `most` of the pieces and then the tail.
inline std::vector<std::string> random_notes(std::span<const char* const> pieces,
                                             std::string_view tail, std::mt19937& random,
                                             int count, int most) {
    std::uniform_int_distribution<int> length(1, most);
    std::uniform_int_distribution<size_t> piece(0, pieces.size() - 1);
    std::vector<std::string> notes;
    for (int i = 0; i < count; ++i) {
        std::string note;
        for (int n = length(random); n > 0; --n)
            note += pieces[piece(random)];
        notes.push_back(note + std::string(tail));
    }
    return notes;
}

// Each note in each format and extension set is written alike over a tree made for one
// export and over a kept one; also over a tree for one export in an arena's slots when
// `also_in_arena`, for shapes made only there.
inline void expect_one_export_as_kept(std::span<const char* const> notes,
                                      std::span<const unsigned short> formats,
                                      std::span<const uint64_t> extension_sets,
                                      bool also_in_arena = false) {
    for (const char* note : notes)
        for (unsigned short format : formats)
            for (uint64_t extensions : extension_sets) {
                const std::string kept = convert_kept_tree(note, extensions, format);
                EXPECT_EQ(convert_one_export(note, extensions, format), kept)
                    << "format " << format << ", extensions " << extensions << ":\n"
                    << note;
                if (also_in_arena) {
                    EXPECT_EQ(convert_one_export_in_arena(note, extensions, format), kept)
                        << "in an arena, format " << format << ", extensions " << extensions
                        << ":\n"
                        << note;
                }
            }
}

// Written alike in both HTML exports over the extension sets that take a table's rows
// down each of their paths (plain, notes with CriticMarkup, compatibility, a complete
// document), also in an arena's slots: what the tables whose rows' tokens are made
// again as they are written must show.
inline void expect_html_tables_as_kept(std::span<const char* const> notes) {
    const uint64_t extension_sets[] = {0, EXT_NOTES | EXT_SMART | EXT_CRITIC, EXT_COMPATIBILITY,
                                       EXT_NOTES | EXT_SMART | EXT_COMPLETE};
    const unsigned short formats[] = {EXPORT_HTML, EXPORT_HTML_ASSETS};
    expect_one_export_as_kept(notes, formats, extension_sets, true);
}

// Gives each row of the tree whose tokens its writer makes again (see
// row_may_be_remade in table_rows.h) those tokens, as the writer makes them, for a test
// that reads the tree as the writer does.
inline void give_remade_rows_their_tokens(orv_engine* e, token* t) {
    row_maker maker(e);
    const std::function<void(token*)> visit = [&](token* chain) {
        for (; chain; chain = chain->next) {
            if (chain->type == TABLE_ROW && row_remade_when_written(chain)) {
                token made{};
                ASSERT_TRUE(maker.remake(chain, made));
                chain->child = made.child;
                chain->unmatched = 1;
            }
            visit(chain->child);
        }
    };
    visit(t);
}

// The blocks of a tree parsed for one export (HTML or not), dumped; its tokens made in
// an arena's slots, as a conversion makes them, when `in_arena`. A row whose tokens the
// writer makes again is dumped with them.
inline std::string one_export_tree(const std::string& text, bool html, bool in_arena = false,
                                   uint64_t extensions = 0) {
    std::unique_ptr<token_arena> tokens = token_arena::for_tree();
    OrvEnginePtr e(orv_engine_create_with_string(text.c_str(), extensions));
    if (in_arena) e->tokens = tokens.get();
    e->state->tree_for_one_export = true;
    e->state->one_export_is_html = html;
    orv_engine_parse_string(e.get());
    give_remade_rows_their_tokens(e.get(), e->root);
    std::string out = e->root ? tree_dump(e->root->child, e->source->text) : "(no tree)\n";
    d_string_free(e->source, true);
    e.reset(); // its tokens before their arena
    return out;
}

// A note and the blocks of its tree for one export, as one_export_tree dumps them.
struct OneExportTreeCase {
    const char* name;
    const char* text;
    bool html; // a tree for one HTML export, else for another format
    const char* tree;
    uint64_t extensions = 0; // parsed with
};

// `in_arena`: the trees made in an arena's slots, as a conversion's are.
inline void expect_one_export_trees(std::span<const OneExportTreeCase> cases,
                                    bool in_arena = false) {
    for (const OneExportTreeCase& c : cases)
        EXPECT_EQ(one_export_tree(c.text, c.html, in_arena, c.extensions), c.tree) << c.name;
}

// A note parsed as a conversion's tree would be: from an arena's slots when `in_arena`
// (see token_arena::for_tree), for one export or kept, for HTML or another format. The
// source and the engine go before the arena that holds the tokens.
struct ArenaParse {
    std::unique_ptr<token_arena> arena = token_arena::for_tree();
    OrvEnginePtr e;

    ArenaParse(const char* text, uint64_t extensions, bool in_arena, bool one_export, bool html)
        : e(orv_engine_create_with_string(text, extensions)) {
        if (in_arena) e->tokens = arena.get();
        e->state->tree_for_one_export = one_export;
        e->state->one_export_is_html = html;
        orv_engine_parse_string(e.get());
    }
    ArenaParse(const ArenaParse&) = delete;
    ArenaParse& operator=(const ArenaParse&) = delete;
    ~ArenaParse() {
        d_string_free(e->source, true);
        e.reset();
    }
    const char* source() const { return e->source->text; }
};
