// SPDX-License-Identifier: MIT
// Thousands of random edits: the shadow and the live counts must always equal a fresh
// computation from the text.
#include "textengine/shadow.h"
#include "textengine/stats.h"
#include "textengine/tests/gw_fixture.h"
#include "textengine/undo.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// The pieces are picked to interact once random edits bring them together. A lone "\r" can end up
// before a "\n" and form one line ending, or an insertion can part the two; the byte order mark
// can land in the middle; and the four-byte characters take two UTF-16 units.
const char* const kPieces[] = {
    "a",
    "Z",
    " ",
    "\t",
    "'",
    "-",
    ".",
    "!",
    "\n",
    "\r",
    "\r\n",
    "\n\n",
    "word ",
    "\xC3\xA9",
    "\xE2\x82\xAC",
    "\xF0\x9F\x98\x80",
    "\xEF\xBB\xBF",
    "x\xF0\x9F\x8E\x89y",
    "\xEF\xBB\xBF# Head\r\n",
    "  \n",
    "don't",
    "\r\r",
    "1.",
};

// The assertions only leave this function, not the test that called it, so the caller has to look
// for a fatal failure after each call.
void expect_in_step(const _Glyphwork* gw, int step) {
    const DString* text = gw_dstring(gw);
    DString* fresh = d_string_new("");
    append_shadow_form(fresh, reinterpret_cast<const unsigned char*>(text->text), text->length);
    ASSERT_EQ(d_string_view(gw_nstring(gw)), d_string_view(fresh)) << "step " << step;
    d_string_free(fresh, true);
    // The character length is kept in UTF-16 units, so a four-byte character counts as 2.
    ASSERT_EQ(gw_char_length(gw), utf8_utf16width(text->text, text->length)) << "step " << step;

    // A second object is built from the same text with nothing but counting switched on. Its
    // numbers owe nothing to the edits, so they expose an update that went wrong along the way.
    GwPtr recount = make_gw(std::string(d_string_view(text)), GLYPH_COUNTS);
    ASSERT_EQ(gw_count_character(gw), gw_count_character(recount.get())) << "step " << step;
    ASSERT_EQ(gw_count_word(gw), gw_count_word(recount.get())) << "step " << step;
    ASSERT_EQ(gw_count_line(gw), gw_count_line(recount.get())) << "step " << step;
    ASSERT_EQ(gw_count_paragraph(gw), gw_count_paragraph(recount.get())) << "step " << step;
}

// Joins zero to three pieces. The empty result matters, since it turns a replacement into a plain
// deletion.
std::string random_text(std::mt19937& rng) {
    std::string s;
    for (unsigned n = rng() % 4; n > 0; --n)
        s += kPieces[rng() % std::size(kPieces)];
    return s;
}

TEST(Property, ShadowAndCountsFollowRandomEdits) {
    for (unsigned seed : {1u, 2u, 3u}) {
        std::mt19937 rng(seed);
        GwPtr gw = make_gw("", GLYPH_COUNTS | GLYPH_UNDO);
        // The three seeds also run at three different coalescing levels: 1, 2 and 3.
        gw_set_undo_coalesce_level(gw.get(), static_cast<int16_t>(seed % 4));
        for (int step = 0; step < 2500; ++step) {
            uint64_t size = gw_length(gw.get());
            // Taking the remainder by size + 1 makes the end of the text a possible position.
            uint64_t location = size ? rng() % (size + 1) : 0;
            // About two steps in three insert without removing anything. Otherwise the range stays
            // within the text: with size 10 and location 7 the remainder is taken by 4, giving a
            // length of 0 to 3.
            uint64_t length = rng() % 3 == 0 ? rng() % (size - location + 1) : 0;
            std::string text = random_text(rng);
            switch (rng() % 8) {
            case 6: // undo and redo change the text through the same mirrored steps
                gw_undo(gw.get());
                break;
            case 7:
                gw_redo(gw.get());
                break;
            case 0: // byte-wise, through characters
                gw_replace(gw.get(), location, length, text.data(), text.size());
                break;
            case 1:
                gw_delete_backwards(gw.get());
                break;
            case 2: {
                range r{location, length};
                gw_set_selections(gw.get(), &r, 1);
                gw_replace_at_selections(gw.get(), text.data(), text.size());
                break;
            }
            default: { // on character boundaries, as the editor does
                range units{};
                // Converting bytes to UTF-16 units and back moves both ends of the range onto
                // character boundaries, which the plain replacement in case 0 does not do.
                gw_char_range_from_byte_range(gw.get(), &units, location, length);
                range bytes{};
                gw_byte_range_from_char_range(gw.get(), units.location, units.length, &bytes);
                gw_replace(gw.get(), bytes.location, bytes.length, text.data(), text.size());
            }
            }
            expect_in_step(gw.get(), step);
            if (HasFatalFailure()) return;
            // Trimming keeps the full recount at each step cheap. It happens after the check, so
            // the next step's check covers this deletion too.
            if (gw_length(gw.get()) > 4000) gw_delete(gw.get(), 0, 2000);
        }
    }
}

} // namespace
