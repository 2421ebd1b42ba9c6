// SPDX-License-Identifier: MIT
#include "textengine/shadow_loan.h"

#include "textengine/replace_batch.h"
#include "textengine/shadow.h"
#include "textengine/tests/gw_fixture.h"
#include "textengine/undo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace {

std::string shadow_of(const _Glyphwork* gw) {
    return std::string(d_string_view(gw_nstring(gw)));
}

// Every way the object writes to its shadow's bytes.
struct Change {
    const char* name;
    std::function<void(_Glyphwork*)> make;
    std::function<void(_Glyphwork*)> before = nullptr; // made before the loan
};

const Change kChanges[] = {
    {"one edit", [](_Glyphwork* gw) { gw_replace(gw, 0, 1, "\xC3\xA9", 2); }},
    {"edits held in a batch",
     [](_Glyphwork* gw) {
         ReplaceBatch batch(gw, 16);
         for (uint64_t at = 16; at-- > 0;)
             gw_replace(gw, at * 2, 1, "Z", 1);
     }},
    {"an undo", [](_Glyphwork* gw) { gw_undo(gw); },
     [](_Glyphwork* gw) { gw_replace(gw, 0, 2, "", 0); }},
    {"the shadow built again", [](_Glyphwork* gw) {
         gw_set_options(gw, gw->options & ~GLYPH_UTF16_SHADOW);
         gw_replace(gw, 0, 1, "x", 1);
         gw_set_options(gw, gw->options | GLYPH_UTF16_SHADOW);
     }}};

const std::string kText = "a b c d e f g h i j k l m n o p q r s t\n";

TEST(ShadowLoan, ALoanKeepsTheBytesItWasMadeWithWhateverChangesTheShadow) {
    for (const Change& c : kChanges) {
        SCOPED_TRACE(c.name);
        GwPtr gw = make_gw(kText, GLYPH_UNDO);
        if (c.before) c.before(gw.get());
        const std::string lent = shadow_of(gw.get());
        ShadowLoan loan = gw_lend_shadow(gw.get());
        ASSERT_TRUE(loan.valid());
        ShadowLoan copied = loan; // a second borrower of the same bytes
        c.make(gw.get());
        EXPECT_EQ(loan.view(), lent);
        EXPECT_EQ(copied.view(), lent);
        EXPECT_EQ(loan.text()->text[loan.text()->length], '\0');
        // The object's shadow follows its text as ever.
        DString* form = non_continuation_string(gw_text(gw.get()).c_str());
        const std::string expected(d_string_view(form));
        d_string_free(form, true);
        EXPECT_EQ(shadow_of(gw.get()), expected);
        EXPECT_NE(expected, lent);
    }
}

TEST(ShadowLoan, OnlyALoanStillOutMakesTheObjectCopyItsShadow) {
    GwPtr gw = make_gw(kText, 0);
    const char* bytes = gw_nstring(gw.get())->text;
    {
        ShadowLoan back = gw_lend_shadow(gw.get());
        ShadowLoan moved = std::move(back);
        EXPECT_FALSE(back.valid());
        EXPECT_EQ(moved.view().data(), bytes); // lent, not copied
    }
    gw_replace(gw.get(), 0, 1, "b", 1); // every loan is back: written in place
    EXPECT_EQ(gw_nstring(gw.get())->text, bytes);

    ShadowLoan out = gw_lend_shadow(gw.get());
    gw_replace(gw.get(), 0, 1, "c", 1);
    EXPECT_NE(gw_nstring(gw.get())->text, bytes); // copied for the object
    EXPECT_EQ(out.view().data(), bytes);
    const char* copy = gw_nstring(gw.get())->text;
    gw_replace(gw.get(), 0, 1, "d", 1); // the copy was never lent
    EXPECT_EQ(gw_nstring(gw.get())->text, copy);
    EXPECT_EQ(out.view()[0], 'b');
    EXPECT_EQ(shadow_of(gw.get())[0], 'd');
}

TEST(ShadowLoan, ALoanOutlivesTheObject) {
    ShadowLoan loan;
    {
        GwPtr gw = make_gw(kText, 0);
        loan = gw_lend_shadow(gw.get());
    }
    EXPECT_EQ(loan.view(), kText);
    EXPECT_FALSE(gw_lend_shadow(nullptr).valid());
    EXPECT_EQ(ShadowLoan().text(), nullptr);
}

// Another thread reads its loan while the object edits its text: the reads see the bytes
// of the loan throughout (the thread sanitizer build checks that no write meets them).
TEST(ShadowLoan, AThreadReadsItsLoanWhileTheTextChanges) {
    GwPtr gw = make_gw(kText, 0);
    std::atomic<bool> reading{false};
    std::atomic<bool> same{true};
    std::thread reader([loan = gw_lend_shadow(gw.get()), &reading, &same] {
        reading = true;
        for (int i = 0; i < 2000; ++i)
            if (loan.view() != kText) same = false;
    });
    while (!reading)
        std::this_thread::yield();
    for (int i = 0; i < 200; ++i)
        gw_replace(gw.get(), uint64_t(i % 20) * 2, 1, i % 2 ? "Q" : "R", 1);
    reader.join();
    EXPECT_TRUE(same);
}

} // namespace
