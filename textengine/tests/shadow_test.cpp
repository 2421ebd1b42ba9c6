// SPDX-License-Identifier: MIT
#include "textengine/shadow.h"
#include "textengine/tests/gw_fixture.h"

#include <gtest/gtest.h>

namespace {

std::string shadow_of(const _Glyphwork* gw) {
    return std::string(d_string_view(gw_nstring(gw)));
}

const char* const kBom = "\xEF\xBB\xBF";

TEST(Shadow, FormOfText) {
    struct Case {
        std::string text, shadow;
    } cases[] = {
        {"a\xC3\xA9\xF0\x9F\x98\x80", "axxx"},
        {"\xE2\x82\xAC 5", "x 5"},
        {"a\r\nb\rc\n", "a\r\nb\rc\n"},  // line endings copied, so line counts agree
        {std::string(kBom) + "x", "xx"}, // a byte-order mark is one unit like any other
        {"", ""},
    };
    for (const Case& c : cases) {
        GwPtr gw = make_gw(c.text, 0);
        EXPECT_EQ(shadow_of(gw.get()), c.shadow) << c.text;
        EXPECT_EQ(gw_char_length(gw.get()), utf8_utf16width(c.text.data(), c.text.size()));
        DString* alone = non_continuation_string(c.text.c_str());
        EXPECT_EQ(std::string(d_string_view(alone)), c.shadow);
        d_string_free(alone, true);
    }
    EXPECT_EQ(non_continuation_string(nullptr), nullptr);
    EXPECT_EQ(gw_char_length(nullptr), UINT64_MAX);
}

TEST(Shadow, MirrorsEdits) {
    GwPtr gw = make_gw("a\xF0\x9F\x98\x80z", 0);
    EXPECT_EQ(shadow_of(gw.get()), "axxz");
    gw_replace(gw.get(), 1, 4, "b", 1); // a 4-byte character becomes one ASCII letter
    EXPECT_EQ(shadow_of(gw.get()), "abz");
    // A pasted text that starts with a byte-order mark: its mark counts one unit in the
    // shadow as in the width table, so the two never part.
    std::string paste = std::string(kBom) + "\xC3\xA9!";
    gw_replace(gw.get(), 3, 0, paste.data(), paste.size());
    EXPECT_EQ(shadow_of(gw.get()), "abzxx!");
    EXPECT_EQ(gw_char_length(gw.get()),
              utf8_utf16width(gw_dstring(gw.get())->text, gw_length(gw.get())));
    // A text holding a NUL is mirrored in full: NUL is one unit.
    gw_replace(gw.get(), 0, 0, "n\0m", 3);
    EXPECT_EQ(shadow_of(gw.get()), std::string("n\0mabzxx!", 9));
}

TEST(Shadow, CutThroughACharacterStaysInStep) {
    // Byte-wise edits may split characters; the shadow still follows the width table.
    GwPtr gw = make_gw("x\xE2\x82\xACy\xF0\x9F\x98\x80", 0);
    gw_replace(gw.get(), 2, 1, "", 0);  // removes a continuation byte of the euro sign
    gw_replace(gw.get(), 4, 1, "Q", 1); // replaces the leader of the 4-byte character
    const DString* text = gw_dstring(gw.get());
    EXPECT_EQ(gw_char_length(gw.get()), utf8_utf16width(text->text, text->length));
    DString* fresh = d_string_new("");
    append_shadow_form(fresh, reinterpret_cast<const unsigned char*>(text->text), text->length);
    EXPECT_EQ(shadow_of(gw.get()), std::string(d_string_view(fresh)));
    d_string_free(fresh, true);
}

} // namespace
