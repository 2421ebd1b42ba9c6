// SPDX-License-Identifier: MIT
// Random keystrokes with every smart-typing rule and change tracking on: the caret
// always lies inside the text, and undoing every step gives back the text we began with.
#include "textengine/critic_tracking.h"
#include "textengine/tests/gw_fixture.h"
#include "textengine/undo.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Drives gw_replace with random keys over several starting texts, each with change tracking off
// and on, then undoes everything and compares with the start. Offsets are bytes. "\b" is never
// inserted: the loop turns it into a deletion, and listing it twice doubles its odds.
const char* const kKeys[] = {"a", "s", " ", "\t", "\n", "\r\n", "(", ")", "\"", "'", "{", "}", ".",
                             "|", "#", "-", ">", "~", "+", "\b", "\b", "\xC3\xA9", "%|", "1."};

const char* const kStarts[] = {
    "# Title\n\n- one\n- two\n\n1. first\n\n> quoted\n> > deeper\n\n| a | b |\n|---|---|\n| c | d |\n\n"
    "    code\n\nPlain text with a {++change++} and {--gone--} and {~~old~>new~~} here.\n",
    "",
    "{==hi==}{>>note<<}\r\n* item\r\n\r\n## Head ##\r\n",
};

// Tracking is left out here because each run adds it or not.
constexpr uint64_t kEverything =
    GLYPH_PAIRS | GLYPH_PERIOD | GLYPH_TABS | GLYPH_ENTER | GLYPH_ENTER_LIST | GLYPH_ENTER_LIST_2X |
    GLYPH_ENTER_LIST_SAME | GLYPH_ENTER_BLOCKQUOTE | GLYPH_ENTER_INDENT | GLYPH_ENTER_HEADER |
    GLYPH_ENTER_HEADER_TC | GLYPH_ENTER_HEADER_HASH | GLYPH_ENTER_TABLE | GLYPH_PLACEHOLDERS |
    GLYPH_UNDO | GLYPH_ENTER_LINEBREAK | GLYPH_COUNTS;

TEST(TypingProperty, KeystrokesStayInsideAndUndoAllRestores) {
    // The fixed seed makes a failure repeatable, but all runs share the generator, so changing a
    // key or start text alters later runs too.
    std::mt19937 rng(2812);
    for (const char* start : kStarts) {
        for (uint64_t tracking : {uint64_t{0}, uint64_t{GLYPH_TRACK_CHANGES}}) {
            GwPtr gw = make_gw(start, kEverything | tracking);
            gw_set_critic_comment_template(gw.get(), "s");
            const std::string original = start;
            for (int step = 0; step < 400; ++step) {
                const uint64_t size = gw_length(gw.get());
                range sel = gw->selection;
                if (range_is_not_found(sel) || rng() % 8 == 0) {
                    uint64_t at = size ? rng() % (size + 1) : 0;
                    // The first modulo keeps the range inside the text, the second caps it at 5
                    // bytes: with size 10 and at 7, the length is 0 to 3.
                    uint64_t len = rng() % 3 == 0 && at < size ? rng() % (size - at + 1) % 6 : 0;
                    sel = range{at, len};
                    gw->selection = sel;
                }
                const std::string k = kKeys[rng() % std::size(kKeys)];
                range result;
                // A backspace at offset 0 makes no edit, and its not-found result skips the bounds
                // check below.
                if (k == "\b")
                    result = sel.length ? gw_replace(gw.get(), sel.location, sel.length, "", 0)
                             : sel.location ? gw_replace(gw.get(), sel.location - 1, 1, "", 0)
                                            : RANGE_NOT_FOUND;
                else
                    result = gw_replace(gw.get(), sel.location, sel.length, k.c_str(), RANGE_NOT_FOUND_VALUE);
                if (!range_is_not_found(result)) {
                    ASSERT_LE(range_max(result), gw_length(gw.get())) << "step " << step << " key " << k;
                }
            }
            int undos = 0;
            // The cap ends the loop even if undo never runs out.
            while (gw_undo(gw.get()) && undos < 10000)
                ++undos;
            EXPECT_EQ(gw_text(gw.get()), original) << "tracking " << tracking;
        }
    }
}

} // namespace
