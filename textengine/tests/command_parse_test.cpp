// SPDX-License-Identifier: MIT
// Commands that parse the whole text make its tokens in the object's pooled arena, and
// the object keeps that parse for the next command: read as it is while the text is the
// same, brought up to an edit in one place, parsed again otherwise. Let go of, its arena
// goes back to the pool, and a tree of the last parse must not be read after its arena
// was cleared for the next.
#include "textengine/block_cache.h"
#include "textengine/case_commands.h"
#include "textengine/command_parse.h"
#include "textengine/inline_commands.h"

#include "processor/orvelle.h"
#include "processor/token.h"
#include "processor/token_arena.h"
#include "textengine/command_engine.h"
#include "textengine/tests/command_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kOptions = GLYPH_COMMANDS | GLYPH_UNDO;

struct Pooled {
    const char* name;
    void (*command)(_Glyphwork*);
    const char* before;
    const char* after;
};

TEST(CommandParse, ArenaGoesBackToThePoolAndServesTheNextCommand) {
    const Pooled cases[] = {
        {"upper", gw_upper_case_selections, "- «one *two*»\n\n```\n«code»\n```\n\n«# three»\n",
         "- ONE *TWO*‸\n\n```\ncode‸\n```\n\n# THREE‸\n"},
        {"title", gw_title_case_selections, "«a tale» of\n\n> «two cities»\n",
         "A Tale‸ of\n\n> Two Cities‸\n"},
        {"strong", orv_add_strong_to_selections, "«one» two\n\n«three» **four**\n\n«x **y** z»\n",
         "**«one»** two\n\n**«three»** **four**\n\n**«x y z»**\n"},
        {"emphasis", orv_add_emphasis_to_selections, "«one» `two`\n\n«three»\n",
         "*«one»* `two`\n\n*«three»*\n"},
    };
    for (const Pooled& c : cases) {
        SCOPED_TRACE(c.name);
        GwPtr gw = make_marked_gw(c.before, kOptions);
        const MarkedText marked = parse_marked(c.before);
        token_arena_pool* pool = gw_token_arenas(gw.get());
        ASSERT_NE(pool, nullptr);
        // The second round parses into the arena the first gave back.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            // One undo step, as the editor makes of any command over several ranges.
            const patch_group* position = gw_undo_stack_pointer(gw.get());
            c.command(gw.get());
            gw_collapse_undo_stack(gw.get(), position);
            EXPECT_EQ(marked_state(gw.get()), c.after);
            // The object keeps the parse for the next command; let go of, its arena goes
            // back to the pool, and the next round parses into it.
            gw_kept_command_parse(gw.get())->drop();
            EXPECT_TRUE(pool->has_spare()) << "the command kept its arena";
            ASSERT_TRUE(gw_undo(gw.get()));
            EXPECT_EQ(gw_text(gw.get()), marked.text);
            gw_set_selections(gw.get(), marked.selections.data(), marked.selections.size());
        }
    }
}

struct Kept {
    const char* name;
    void (*command)(_Glyphwork*);
    const char* before;
    const char* after;
    // A fence now opens the text: the first range is code, the second prose.
    const char* changed;
    const char* changedAfter;
    // The first text parsed without fences: its code lines are prose to the command.
    const char* compatible;
};

// A command run again over the same text reads the parse the last one kept; after any
// change of the text or of the extensions it parses again, and never reads a tree of a
// text that is no longer there.
TEST(CommandParse, KeptParseServesOnlyTheTextItWasMadeFrom) {
    const Kept cases[] = {
        {"upper", gw_upper_case_selections, "«one» two\n\n```\n«code»\n```\n",
         "ONE‸ two\n\n```\ncode‸\n```\n", "```\n«one»\n```\n«code»\n", "```\none‸\n```\nCODE‸\n",
         "ONE‸ two\n\n```\nCODE‸\n```\n"},
        {"title", gw_title_case_selections, "«a tale» of\n\n```\n«two cities»\n```\n",
         "A Tale‸ of\n\n```\ntwo cities‸\n```\n", "```\n«a tale»\n```\n«two cities»\n",
         "```\na tale‸\n```\nTwo Cities‸\n", "A Tale‸ of\n\n```\nTwo Cities‸\n```\n"},
        {"strong", orv_add_strong_to_selections, "«one» two\n\n«three»\n",
         "**«one»** two\n\n**«three»**\n", "```\n«one»\n\n«three»\n",
         "```\n**«one»**\n\n**«three»**\n", "**«one»** two\n\n**«three»**\n"},
    };
    for (const Kept& c : cases) {
        SCOPED_TRACE(c.name);
        GwPtr gw = make_marked_gw(c.before, kOptions);
        const MarkedText marked = parse_marked(c.before);
        KeptCommandParse* kept = gw_kept_command_parse(gw.get());
        ASSERT_NE(kept, nullptr);
        auto run = [&](const MarkedText& m) {
            gw_set_selections(gw.get(), m.selections.data(), m.selections.size());
            const patch_group* position = gw_undo_stack_pointer(gw.get());
            c.command(gw.get());
            gw_collapse_undo_stack(gw.get(), position);
        };
        run(marked);
        EXPECT_EQ(marked_state(gw.get()), c.after);
        EXPECT_FALSE(kept->fits(gw.get())) << "the command changed the text";
        ASSERT_TRUE(gw_undo(gw.get()));
        EXPECT_TRUE(kept->fits(gw.get())) << "the undo gave back the text the parse is of";
        run(marked);
        EXPECT_EQ(marked_state(gw.get()), c.after);
        ASSERT_TRUE(gw_undo(gw.get()));

        const MarkedText changed = parse_marked(c.changed);
        gw_replace(gw.get(), 0, gw_length(gw.get()), changed.text.data(), changed.text.size());
        EXPECT_FALSE(kept->fits(gw.get()));
        run(changed);
        EXPECT_EQ(marked_state(gw.get()), c.changedAfter);
        ASSERT_TRUE(gw_undo(gw.get()));

        gw_replace(gw.get(), 0, gw_length(gw.get()), marked.text.data(), marked.text.size());
        run(marked);
        EXPECT_EQ(marked_state(gw.get()), c.after);
        ASSERT_TRUE(gw_undo(gw.get()));
        gw_set_orv_extensions(gw.get(), gw->orv_extensions | EXT_COMPATIBILITY);
        EXPECT_FALSE(kept->fits(gw.get())) << "the extensions it was parsed with changed";
        run(marked);
        EXPECT_EQ(marked_state(gw.get()), c.compatible);
    }
}

// The first block of the chain from `block` that ends after `at`, by walking it: what the
// kept parse's index must find.
token* first_block_ending_after(token* block, uint64_t at) {
    while (block && uint64_t(block->start) + block->len <= at)
        block = block->next;
    return block;
}

// Each token's type and span, depth first: two trees are alike when these are.
std::string tree_of(orv_engine* e) {
    return token_description(orv_engine_root(e), 0, nullptr);
}

std::string whole_parse(_Glyphwork* gw) {
    DStringPtr copy = make_d_string("");
    d_string_append_c_array(copy.get(), gw_dstring(gw)->text, gw_length(gw));
    OrvEnginePtr e = command_engine(gw, copy.get());
    orv_engine_parse_string(e.get());
    return tree_of(e.get());
}

// What every parse the kept one serves must be: of the text as it now is, and the tree a
// whole parse of that text makes.
void expect_as_whole_parse(orv_engine* served, _Glyphwork* gw) {
    EXPECT_EQ(std::string(orv_engine_d_string(served)->text), gw_text(gw));
    EXPECT_EQ(tree_of(served), whole_parse(gw));
}

struct Edit {
    const char* name;
    const char* from; // replaced in the note: its first occurrence
    const char* to;
    KeptCommandParse::Served served;
};

// After an edit in one place the kept tree is brought up to the new text, and it is then
// the tree a whole parse of that text makes; an edit whose effect reaches past the blocks
// beside it leaves the tree to a whole parse.
TEST(CommandParse, KeptTreeFollowsAnEditAsAWholeParseWould) {
    using S = KeptCommandParse::Served;
    const std::string note =
        "Title: a note\n\n# One\n\nFirst para *with* words.\n\n- item one\n- item two\n\n"
        "Second para\nrunning on.\n\n> quoted\n> lines\n\n```\ncode here\n```\n\n"
        "Third para.\n\n1. one\n2. two\n\nLast para.\n";
    const Edit edits[] = {
        {"a word typed inside a paragraph", "running on.", "running on and on.", S::Patched},
        {"a word typed at the end", "Last para.\n", "Last para. More\n", S::Patched},
        {"the first line", "Title: a note", "Title: a longer note", S::Patched},
        {"a blank line gone: two paragraphs join", "words.\n\n- item", "words.\n- item",
         S::Patched},
        {"a blank line between items: the list turns loose", "- item one\n- item",
         "- item one\n\n- item", S::Patched},
        {"a fence opened: what follows turns code", "Second para\n", "```\nSecond para\n",
         S::Parsed},
        {"a fence closed early: the code after it is prose", "code here\n", "code\n```\nhere\n",
         S::Parsed},
        {"nothing changed but bytes of the same length", "quoted", "QUOTED", S::Patched},
        {"everything replaced", nullptr, "New note\n\nwith two paragraphs\n", S::Patched},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        GwPtr gw = make_gw(note, kOptions);
        KeptCommandParse* kept = gw_kept_command_parse(gw.get());
        ASSERT_NE(kept, nullptr);
        ASSERT_NE(kept->current(gw.get()), nullptr);
        kept->blockAt(0); // the index is made now, and the edit must bring it along
        if (edit.from) {
            const size_t at = note.find(edit.from);
            ASSERT_NE(at, std::string::npos);
            gw_replace(gw.get(), at, strlen(edit.from), edit.to, strlen(edit.to));
        } else {
            gw_replace(gw.get(), 0, gw_length(gw.get()), edit.to, strlen(edit.to));
        }
        orv_engine* e = kept->current(gw.get());
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(kept->lastServed(), edit.served);
        expect_as_whole_parse(e, gw.get());
        // The chain's first block still knows the last.
        token* first = orv_engine_root(e)->child;
        token* last = first;
        while (last->next)
            last = last->next;
        EXPECT_EQ(token_chain_last(first), last);
        // The index finds, for every offset, the first block that ends after it.
        for (uint64_t at = 0; at <= gw_length(gw.get()); ++at)
            ASSERT_EQ(kept->blockAt(at), first_block_ending_after(first, at)) << "at " << at;
        // And a second edit follows the first.
        gw_replace(gw.get(), 0, 0, "x", 1);
        orv_engine* after = kept->current(gw.get());
        ASSERT_NE(after, nullptr);
        expect_as_whole_parse(after, gw.get());
    }
}

struct EditIn {
    const char* name;
    const char* note;
    const char* from; // replaced in the note: its first occurrence
    const char* to;
};

// The blocks around an edit are parsed again as a text of their own, whose ends read
// otherwise than the lines around them in the note: whatever the part's parse makes of
// them, the tree served is the one a whole parse of the new text makes.
TEST(CommandParse, KeptTreeAfterAnEditIsTheWholeParseWhereThePartsEndsReadOtherwise) {
    const EditIn edits[] = {
        // The whole tree ends with its last block, short of blanks on the last line.
        {"blanks on the last line", "Para.\n\nNext.\n\n    ", "Para.", "Paragraph."},
        // Its own end closes the list with an empty line, which makes it loose.
        {"a list before an HTML block", "Intro\n- one\n- two\n<pre>\nx\n</pre>\n", "Intro",
         "Intro text"},
        // A single space that opens the part is a text's; after a line end it is
        // indentation.
        {"a paragraph opened by a space", "Intro\n\n lead\n- one\n- two\n", "two", "three"},
        // A line that opens a comment is an HTML block only while the comment closes,
        // which it may do lines and blocks later: up to a blank line or a '>'.
        {"a comment's close taken away blocks after its opening",
         "Intro\n\n<!-- a\n# h\n- l\nb -->\n\nEnd.\n", "b -->", "b --"},
        {"a comment's close put back blocks after its opening",
         "Intro\n\n<!-- a\n# h\n- l\nb --\n\nEnd.\n", "b --", "b -->"},
        {"a comment's close taken away over lines of spaces and line ends of two bytes",
         "Intro\r\n\r\n<!-- a\r\n  \r\n# h\r\n- l\r\nb -->\r\n\r\nEnd.\r\n", "b -->", "b --"},
        {"a comment opened blocks before its close", "Intro\n\nx\n# h\n- l\nb -->\n\nEnd.\n",
         "x\n", "<!-- a\n"},
        // Metadata runs on from the first line over blocks up to the first blank line.
        {"a metadata line blocks after the first, under a rule",
         "Title: a\n====\nSome text\nAuthor: b\n====\nA key: c\nTags: d\n\nEnd.\n", "Tags: d",
         "Tags: dd"},
        {"the first line made metadata, and the lines blocks later with it",
         "Title\n===\nx\n***\nDate: c\n\nEnd.\n", "Title", "Title: a"},
        // A line of dashes first opens it whatever the line after it is.
        {"a line made metadata blocks after a line of dashes that opened it",
         "---\n# H\ntit\nabc\n\nEnd.\n", "abc", "k: v"},
    };
    for (const EditIn& edit : edits) {
        SCOPED_TRACE(edit.name);
        const std::string note = edit.note;
        GwPtr gw = make_gw(note, kOptions);
        KeptCommandParse* kept = gw_kept_command_parse(gw.get());
        ASSERT_NE(kept, nullptr);
        ASSERT_NE(kept->current(gw.get()), nullptr);
        const size_t at = note.find(edit.from);
        ASSERT_NE(at, std::string::npos);
        gw_replace(gw.get(), at, strlen(edit.from), edit.to, strlen(edit.to));
        orv_engine* e = kept->current(gw.get());
        ASSERT_NE(e, nullptr);
        expect_as_whole_parse(e, gw.get());
    }
}

// A command has its next range's block loaded while it edits this one, and then finds it
// without a search: what blockAt finds is what it finds without that, wherever the block
// asked for ahead lies, and a block asked for before the tree changed is not found after.
// The same holds for a parse made ahead as a note opens, whose index comes with it.
TEST(CommandParse, BlocksAskedForAheadAreTheOnesTheIndexFindsAndGoWithTheTree) {
    for (const bool madeAhead : {false, true}) {
        SCOPED_TRACE(madeAhead ? "a parse made ahead" : "the command's own parse");
        const std::string note = "# One\n\nFirst para *with* words.\n\n- item one\n- item two\n\n"
                                 "Second para\nrunning on.\n\n```\ncode here\n```\n\nLast para.\n";
        GwPtr gw = make_gw(note, kOptions);
        if (madeAhead) {
            DStringPtr copy = make_d_string("");
            d_string_append_c_array(copy.get(), gw_dstring(gw.get())->text, gw_length(gw.get()));
            gw_adopt_kept_command_parse(
                gw.get(), KeptCommandParse::ahead(
                              std::move(copy), gw->orv_extensions, gw->orv_language,
                              gw_shared_token_arenas(gw.get()), gw_text_generation(gw.get())));
        }
        KeptCommandParse* kept = gw_kept_command_parse(gw.get());
        ASSERT_NE(kept, nullptr);
        if (madeAhead) {
            ASSERT_TRUE(kept->hasParse());
        }
        // The first block of the current tree that ends after `at`, by walking it.
        auto blockByWalk = [&](uint64_t at) {
            return first_block_ending_after(orv_engine_root(kept->current(gw.get()))->child, at);
        };
        auto expectFoundEverywhere = [&](uint64_t aheadShift) {
            ASSERT_NE(kept->current(gw.get()), nullptr);
            for (uint64_t at = 0; at <= gw_length(gw.get()) + 1; ++at) {
                token* expected = blockByWalk(at);
                kept->warm(at + aheadShift);
                ASSERT_EQ(kept->blockAt(at), expected)
                    << "at " << at << ", asked ahead for " << at + aheadShift;
            }
        };
        for (const uint64_t shift : {0, 1, 7, 1000}) {
            SCOPED_TRACE("asked ahead at " + std::to_string(shift) + " after");
            expectFoundEverywhere(shift);
        }
        struct Change {
            const char* name;
            std::function<void()> make;
        };
        const uint64_t running = note.find("running");
        const Change changes[] = {
            {"an edit the tree is patched for",
             [&] { gw_replace(gw.get(), running, 7, "walking", 7); }},
            {"an edit the tree is parsed again for",
             [&] { gw_replace(gw.get(), running, 0, "```\n", 4); }},
            {"the parse let go of", [&] { kept->drop(); }},
        };
        for (const Change& c : changes) {
            SCOPED_TRACE(c.name);
            ASSERT_NE(kept->current(gw.get()), nullptr);
            kept->warm(running);
            c.make();
            ASSERT_NE(kept->current(gw.get()), nullptr);
            EXPECT_EQ(kept->blockAt(running), blockByWalk(running));
            expectFoundEverywhere(0);
        }
    }
}

// Served between changes, the kept tree is brought up to each in turn from the ends of the
// text no change has touched since the last, whichever way the text changed: an edit,
// an undo or a redo, an edit at many ranges at once, or one the history never saw.
TEST(CommandParse, KeptTreeFollowsEachChangeWhenServedBetweenThem) {
    const std::string note = "# One\n\nFirst para.\n\n- item one\n- item two\n\nSecond para\n"
                             "running on.\n\n> quoted\n\nLast para.\n";
    GwPtr gw = make_gw(note, kOptions);
    KeptCommandParse* kept = gw_kept_command_parse(gw.get());
    ASSERT_NE(kept, nullptr);
    const auto at = [&](const char* text) { return gw_text(gw.get()).find(text); };
    const auto edit = [&](uint64_t where, uint64_t length, const char* text) {
        gw_set_selection(gw.get(), where, length);
        gw_replace(gw.get(), where, length, text, strlen(text));
    };
    struct Step {
        const char* name;
        std::function<void()> make;
    };
    const Step steps[] = {
        {"a word typed", [&] { edit(at("running"), 0, "still "); }},
        {"a fence typed", [&] { edit(at("Second"), 0, "```\n"); }},
        {"its undo", [&] { gw_undo(gw.get()); }},
        {"its redo", [&] { gw_redo(gw.get()); }},
        {"undone twice", [&] {
             gw_undo(gw.get());
             gw_undo(gw.get());
         }},
        {"a letter at every line's start", [&] {
             std::vector<range> starts{{0, 0}};
             const std::string text = gw_text(gw.get());
             for (uint64_t i = 0; i + 1 < text.size(); ++i)
                 if (text[i] == '\n') starts.push_back({i + 1, 0});
             gw_set_selections(gw.get(), starts.data(), starts.size());
             gw_replace_at_selections(gw.get(), ">", 1);
         }},
        {"that undone", [&] { gw_undo(gw.get()); }},
        {"an edit the history never saw", [&] {
             gw_disable_options(gw.get(), GLYPH_UNDO);
             edit(at("Last"), 0, "```\n");
             gw_enable_options(gw.get(), GLYPH_UNDO);
         }},
        {"an undo after it", [&] { gw_undo(gw.get()); }},
        {"a whole new text", [&] { edit(0, gw_length(gw.get()), "Other\n\n```\ncode\n"); }},
    };
    ASSERT_NE(kept->current(gw.get()), nullptr);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.make();
        orv_engine* e = kept->current(gw.get());
        ASSERT_NE(e, nullptr);
        expect_as_whole_parse(e, gw.get());
    }
}

// What the text tells of its changes since the kept parse was served covers only what is
// still changed: a change at many ranges undone leaves the whole text as it was, and a
// word typed at the end after it leaves everything before that word.
TEST(CommandParse, ChangesUndoneBackToTheParsedTextLeaveNothingToCompare) {
    std::string note;
    for (int i = 0; i < 40; ++i)
        note += "Para " + std::to_string(i) + " with words.\n\n";
    GwPtr gw = make_gw(note, kOptions);
    KeptCommandParse* kept = gw_kept_command_parse(gw.get());
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(kept->current(gw.get()), nullptr);
    const uint64_t length = gw_length(gw.get());
    std::vector<range> words;
    for (uint64_t at = 0; at < length; at += 50)
        words.push_back({at, 4});
    gw_set_selections(gw.get(), words.data(), words.size());
    gw_replace_at_selections(gw.get(), "PARA", 4);
    EXPECT_LT(gw_text_since_mark(gw.get()).front, 5u);
    ASSERT_TRUE(gw_undo(gw.get()));
    ASSERT_TRUE(gw_redo(gw.get()));
    ASSERT_TRUE(gw_undo(gw.get()));
    gw_text_mark mark = gw_text_since_mark(gw.get());
    EXPECT_EQ(mark.front, length);
    EXPECT_EQ(mark.back, length);
    gw_replace(gw.get(), length, 0, " typed", 6);
    mark = gw_text_since_mark(gw.get());
    EXPECT_EQ(mark.front, length);
    EXPECT_EQ(mark.back, 0u);
    orv_engine* e = kept->current(gw.get());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(kept->lastServed(), KeptCommandParse::Served::Patched);
    expect_as_whole_parse(e, gw.get());
}

// The kept parse knows its text by generation. Each kind of change gives the text a new
// one, and an undo or redo gives back the generation of the text it restores only when it
// is undone from the very text its entry left; whatever the parse is then served as, its
// tree is the one a whole parse of the text as it now is makes.
TEST(CommandParse, KeptParseFollowsEveryKindOfChangeByItsGeneration) {
    using S = KeptCommandParse::Served;
    const std::string note = "one two\n\n```\ncode\n```\n\nthree four five six seven\n";
    const auto type = [](_Glyphwork* gw, uint64_t at, const char* text) {
        gw_set_selection(gw, at, 0);
        gw_replace(gw, at, 0, text, strlen(text));
    };
    struct Change {
        const char* name;
        std::function<void(_Glyphwork*)> make;
        bool fits; // the text is known for the one parsed
    };
    const Change changes[] = {
        {"nothing", [](_Glyphwork*) {}, true},
        {"a letter typed", [&](_Glyphwork* gw) { type(gw, 0, "x"); }, false},
        {"a fence typed", [&](_Glyphwork* gw) { type(gw, 0, "```\n"); }, false},
        {"a letter typed and undone", [&](_Glyphwork* gw) {
             type(gw, 0, "x");
             gw_undo(gw);
         }, true},
        {"a letter typed, undone and redone", [&](_Glyphwork* gw) {
             type(gw, 0, "x");
             gw_undo(gw);
             gw_redo(gw);
         }, false},
        {"a letter typed, undone, redone and undone", [&](_Glyphwork* gw) {
             type(gw, 0, "x");
             gw_undo(gw);
             gw_redo(gw);
             gw_undo(gw);
         }, true},
        {"letters typed into one step and undone", [&](_Glyphwork* gw) {
             gw_set_undo_coalesce_level(gw, 1);
             type(gw, 3, "a");
             type(gw, 4, "b");
             type(gw, 5, "c");
             gw_undo(gw);
         }, true},
        {"a letter at twelve carets in one step, undone", [&](_Glyphwork* gw) {
             std::vector<range> carets;
             for (uint64_t at = 30; at < 42; ++at)
                 carets.push_back({at, 0});
             gw_set_selections(gw, carets.data(), carets.size());
             gw_replace_at_selections(gw, "y", 1);
             gw_undo(gw);
         }, true},
        {"edits collapsed into one step and undone", [&](_Glyphwork* gw) {
             const patch_group* position = gw_undo_stack_pointer(gw);
             type(gw, 0, "x");
             type(gw, 10, "y");
             gw_collapse_undo_stack(gw, position);
             gw_undo(gw);
         }, true},
        {"an edit kept out of the history, then the undo of one before it", [&](_Glyphwork* gw) {
             type(gw, 0, "x");
             gw_disable_options(gw, GLYPH_UNDO);
             type(gw, gw_length(gw), "```\n");
             gw_enable_options(gw, GLYPH_UNDO);
             gw_undo(gw);
         }, false},
        {"in the history mode, typed and undone", [&](_Glyphwork* gw) {
             gw_enable_options(gw, GLYPH_HISTORY_UNDO);
             type(gw, 0, "x");
             gw_undo(gw);
         }, true},
        {"in the history mode, typed, undone and redone", [&](_Glyphwork* gw) {
             gw_enable_options(gw, GLYPH_HISTORY_UNDO);
             type(gw, 0, "x");
             gw_undo(gw);
             gw_redo(gw);
         }, false},
        {"another note loaded", [](_Glyphwork* gw) {
             const std::string other = "```\nall code\n";
             gw_replace(gw, 0, gw_length(gw), other.data(), other.size());
             gw_reset_undo_stack(gw);
         }, false},
        {"the same note loaded again", [&](_Glyphwork* gw) {
             gw_replace(gw, 0, gw_length(gw), note.data(), note.size());
             gw_reset_undo_stack(gw);
         }, false},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        GwPtr gw = make_gw(note, kOptions);
        KeptCommandParse* kept = gw_kept_command_parse(gw.get());
        ASSERT_NE(kept, nullptr);
        ASSERT_NE(kept->current(gw.get()), nullptr);
        c.make(gw.get());
        EXPECT_EQ(kept->fits(gw.get()), c.fits);
        orv_engine* e = kept->current(gw.get());
        ASSERT_NE(e, nullptr);
        if (c.fits) EXPECT_EQ(kept->lastServed(), S::Kept);
        expect_as_whole_parse(e, gw.get());
    }
}

// A parse made ahead of a text copied at one generation serves that generation only; made
// without one, it is compared with the text once.
TEST(CommandParse, ParseMadeAheadServesTheGenerationItWasCopiedAt) {
    using S = KeptCommandParse::Served;
    const std::string note = "one two\n\nthree four\n";
    for (const bool withGeneration : {true, false}) {
        SCOPED_TRACE(withGeneration ? "with its generation" : "without a generation");
        GwPtr gw = make_gw(note, kOptions);
        const auto ahead = [&] {
            DStringPtr copy = make_d_string("");
            d_string_append_c_array(copy.get(), gw_dstring(gw.get())->text, gw_length(gw.get()));
            return KeptCommandParse::ahead(std::move(copy), gw->orv_extensions, gw->orv_language,
                                           gw_shared_token_arenas(gw.get()),
                                           withGeneration ? gw_text_generation(gw.get()) : 0);
        };
        std::unique_ptr<KeptCommandParse> parse = ahead();
        ASSERT_NE(parse, nullptr);
        EXPECT_TRUE(parse->fits(gw.get()));
        ASSERT_NE(parse->current(gw.get()), nullptr);
        EXPECT_EQ(parse->lastServed(), S::Kept);

        // Copied before a change: it serves no more, even once the same bytes are back.
        parse = ahead();
        gw_replace(gw.get(), 0, 3, "ONE", 3);
        EXPECT_FALSE(parse->fits(gw.get()));
        gw_replace(gw.get(), 0, 3, "one", 3);
        EXPECT_EQ(parse->fits(gw.get()), !withGeneration);
        orv_engine* e = parse->current(gw.get());
        ASSERT_NE(e, nullptr);
        expect_as_whole_parse(e, gw.get());
    }
}

} // namespace
