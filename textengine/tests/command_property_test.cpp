// SPDX-License-Identifier: MIT
// Every editing command on random Markdown with random selections: the selections stay
// inside the text, and undoing everything gives back the text the commands started from.
#include "textengine/block_commands.h"
#include "textengine/case_commands.h"
#include "textengine/cleanup.h"
#include "textengine/inline_commands.h"
#include "textengine/shift_commands.h"
#include "textengine/tests/command_table.h"

#include <gtest/gtest.h>

#include "testsupport/notes.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

// Runs one shared command list two ways: chains of four random commands on generated text, and a
// single command from a fixed subset on each real note. Both tests set the selection twice,
// through gw_set_selections and in gw->selection, because the wrappers built by all_commands()
// read only the single field. A command is known by its position in that list, so
// kMultiRangeCommands, the chosen array and the numbers in failure traces all depend on its order.
const char* const kPieces[] = {
    "- a\n",         "    - nested\n",
    "1. one\n",      "12. twelve\n",
    "> quote\n",     ">> deep\n",
    "# Head #\n",    "####### seven\n",
    "|a|b|\n",       "|-|-|\n",
    "```\n",         "code\n",
    "Title: x\n",    "\n",
    "\r\n",          "*em* **st**",
    "***",           "_u_ ",
    "{++add++}",     "{--del--}",
    "{~~a~>b~~}",    "&#8220;",
    "\u201Cq\u201D", "é ",
    "\xFF\x01",      "\t",
    "  \n",          "word. ",
    "\\\n",          "**",
};

// Joins up to 40 pieces with no separator, so neighbours form constructs the table does not list:
// "***" followed by "**" gives five asterisks, and "\t" before "- a\n" gives an indented item. A
// count of zero gives empty text, and "\xFF\x01" makes some texts invalid UTF-8.
std::string random_text(std::mt19937& rng) {
    std::uniform_int_distribution<size_t> piece(0, std::size(kPieces) - 1);
    std::uniform_int_distribution<int> count(0, 40);
    std::string text;
    for (int n = count(rng); n > 0; --n)
        text += kPieces[piece(rng)];
    return text;
}

// Returns one to three sorted ranges in byte offsets, which may fall inside a multi-byte
// character. Both ends of the distribution are included, so a caret at the very end can occur; for
// size 0 the result is the single caret {0, 0}.
std::vector<range> random_selections(std::mt19937& rng, uint64_t size) {
    std::uniform_int_distribution<uint64_t> at(0, size);
    std::uniform_int_distribution<int> count(1, 3);
    std::vector<uint64_t> cuts;
    for (int n = count(rng) * 2; n > 0; --n)
        cuts.push_back(at(rng));
    // Sorting puts each pair's start at or before its end, so the unsigned subtraction below
    // cannot wrap.
    std::sort(cuts.begin(), cuts.end());
    std::vector<range> out;
    // A pair that starts at or before the end of the last kept range is dropped, so ranges neither
    // overlap nor touch. Cuts 2, 5, 5, 9 give only {2, 3}. The first pair is always kept, so the
    // result is never empty.
    for (size_t i = 0; i + 1 < cuts.size(); i += 2)
        if (out.empty() || cuts[i] > range_max(out.back()))
            out.push_back({cuts[i], cuts[i + 1] - cuts[i]});
    return out;
}

using Command = std::function<void(_Glyphwork*)>;

// all_commands() lists the commands over every selected range first.
constexpr size_t kMultiRangeCommands = 11;

std::vector<Command> all_commands() {
    // The selection is read when the command runs, not when the list is built, so one list serves
    // every object.
    auto ranged = [](auto f) {
        return Command(
            [f](_Glyphwork* gw) { f(gw, gw->selection.location, gw->selection.length); });
    };
    // These commands also take a pointer to a range. They get a local copy, and whatever they
    // leave in it is dropped on return.
    auto cleanup = [](auto f) {
        return Command([f](_Glyphwork* gw) {
            range s = gw->selection;
            f(gw, s.location, s.length, &s);
        });
    };
    // The pasted text mixes commas, a tab, a blank line and a list marker. The wrapper owns the
    // string, which is freed when the call ends.
    auto paste = [](auto f) {
        return Command([f](_Glyphwork* gw) {
            DStringPtr pasted = make_d_string("a,b\nc\td\n\n- x");
            f(gw, gw->selection.location, gw->selection.length, pasted.get());
        });
    };
    // Add a multi-range command among the first eleven entries and raise kMultiRangeCommands with
    // it. Any insertion before entry 24 also shifts what the chosen array in WholeNotes picks.
    return {
        orv_add_emphasis_to_selections,
        orv_add_strong_to_selections,
        orv_make_link_from_selections,
        gw_lower_case_selections,
        gw_sentence_case_selections,
        gw_title_case_selections,
        gw_upper_case_selections,
        gw_shift_selected_text_left,
        gw_shift_selected_text_right,
        gw_shift_selected_text_up,
        gw_shift_selected_text_down,
        cleanup(orv_cleanup_lists_in_range),
        cleanup(orv_cleanup_paragraphs_in_range),
        cleanup(orv_cleanup_typography_in_range),
        cleanup(orv_cleanup_metadata_in_range),
        cleanup(orv_cleanup_tables_in_range),
        cleanup(orv_cleanup_full_in_range),
        cleanup(orv_toggle_list_type_in_range),
        cleanup(orv_convert_list_indent_to_space_in_range),
        cleanup(orv_convert_list_indent_to_tab_in_range),
        cleanup(orv_cleanup_html_in_range),
        ranged(orv_convert_range_to_plain_text),
        ranged(orv_convert_range_to_blockquote),
        ranged(orv_convert_range_to_bulleted_list),
        ranged(orv_convert_range_to_enumerated_list),
        ranged(orv_convert_range_to_fenced_block),
        ranged(orv_convert_range_to_atx),
        ranged(orv_increase_atx_lines_in_range),
        ranged(orv_decrease_atx_lines_in_range),
        ranged(gw_accept_critic_changes_in_range),
        ranged(gw_reject_critic_changes_in_range),
        ranged(gw_select_next_critic_change_from_range),
        paste(orv_replace_as_table),
        paste(orv_replace_as_bulleted_list),
        paste(orv_replace_as_blockquote),
    };
}

TEST(CommandProperty, RandomCommandsKeepSelectionsAndUndo) {
    // The fixed seed repeats the same sequence on each run with the same standard library, so a
    // reported round can be reproduced.
    std::mt19937 rng(29);
    const std::vector<Command> commands = all_commands();
    std::uniform_int_distribution<size_t> pick(0, commands.size() - 1);
    for (int round = 0; round < 400; ++round) {
        const std::string text = random_text(rng);
        GwPtr gw = make_gw(text, GLYPH_COMMANDS | GLYPH_UNDO | GLYPH_PLACEHOLDERS);
        for (int step = 0; step < 4; ++step) {
            // The length is read again at each step because the previous command may have changed
            // it.
            std::vector<range> selections = random_selections(rng, gw_length(gw.get()));
            gw_set_selections(gw.get(), selections.data(), selections.size());
            gw->selection = selections.front();
            const size_t which = pick(rng);
            SCOPED_TRACE(testing::Message() << "round " << round << " command " << which);
            commands[which](gw.get());
            const uint64_t size = gw_length(gw.get());
            // A command may leave no selection; a not-found range has no meaningful end to
            // compare.
            if (!range_is_not_found(gw->selection)) EXPECT_LE(range_max(gw->selection), size);
            // The multi-range commands keep every selected range; the others take one
            // range and leave the object's selection.
            if (which < kMultiRangeCommands)
                for (uint64_t i = 0; i < gw->selections->count; ++i)
                    if (!range_is_not_found(gw->selections->items[i]))
                        EXPECT_LE(range_max(gw->selections->items[i]), size);
        }
        // Undoes until nothing is left, without assuming how many steps the four commands
        // recorded.
        while (gw_undo(gw.get())) {
        }
        EXPECT_EQ(gw_text(gw.get()), text) << "round " << round;
    }
}

} // namespace

namespace {

// Binary mode keeps "\r\n" as it is on disk, so the comparison after undo is byte for byte. A file
// that cannot be opened reads as empty text.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Real notes: each command over the whole note, one undo step back to the note.
TEST(CommandProperty, WholeNotes) {
    const std::vector<std::filesystem::path> notes = test_notes();
    if (notes.empty()) GTEST_SKIP() << kNoCorpusSkip;
    const std::vector<Command> commands = all_commands();
    // Positions in all_commands(): strong, title case, shift right, shift down, full cleanup,
    // toggle list type, plain text and enumerated list.
    const size_t chosen[] = {1, 5, 8, 10, 16, 17, 21, 24};
    size_t n = 0;
    for (const auto& path : notes) {
        const std::string text = read_file(path);
        // Notes take the chosen commands in turn; the ninth note starts again with command 1.
        const size_t which = chosen[n++ % std::size(chosen)];
        SCOPED_TRACE(testing::Message() << path.filename() << " command " << which);
        GwPtr gw = make_gw(text, GLYPH_COMMANDS | GLYPH_UNDO);
        range all{0, text.size()};
        gw_set_selections(gw.get(), &all, 1);
        gw->selection = all;
        commands[which](gw.get());
        if (!range_is_not_found(gw->selection))
            EXPECT_LE(range_max(gw->selection), gw_length(gw.get()));
        // A command that changed nothing may have recorded no step, so undo is not required to
        // succeed here.
        if (gw_text(gw.get()) == text) continue;
        // Unlike the random test, a single undo must restore the whole note, so a command that
        // splits its edit into several steps fails.
        EXPECT_TRUE(gw_undo(gw.get()));
        EXPECT_EQ(gw_text(gw.get()), text);
    }
}

} // namespace
