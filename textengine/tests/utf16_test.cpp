// SPDX-License-Identifier: MIT
#include "textengine/glyphwork.h"
#include "textengine/inline_commands.h"
#include "textengine/shadow.h"
#include "textengine/tests/gw_fixture.h"
#include "textengine/undo.h"
#include "textengine/utf16.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr range NF = RANGE_NOT_FOUND;
// a, e with acute accent, U+1F600, b: 1 + 2 + 4 + 1 bytes, 1 + 1 + 2 + 1 UTF-16 units.
const char* const kMixed = "a\xC3\xA9\xF0\x9F\x98\x80"
                           "b";

bool same(range a, range b) {
    return ranges_equal(a, b);
}

TEST(Utf16, WidthAndBytewidth) {
    EXPECT_EQ(utf8_utf16width(kMixed, 8), 5u);
    EXPECT_EQ(utf8_utf16width(kMixed, 0), 0u);
    EXPECT_EQ(utf8_utf16width("\xEF\xBB\xBF", 3), 1u); // a byte-order mark is one unit
    struct Case {
        uint64_t units, bytes;
    } cases[] = {{0, 0}, {1, 1}, {2, 3}, {3, 3}, {4, 7}, {5, 8}, {9, 8}};
    for (const Case& c : cases)
        EXPECT_EQ(bytewidth(kMixed, c.units), c.bytes) << c.units;
}

// The widths of long spans are counted many bytes at a time: they must be the table's,
// byte by byte, for every byte value, offset and length, also where a span holds more
// wide characters than one counter can add up.
TEST(Utf16, LongSpansCountAsTheTableDoes) {
    std::mt19937 rng(7);
    std::string any(5000, '\0');
    for (char& c : any)
        c = static_cast<char>(rng() & 0xFF);
    std::string leaders(5000, '\xF0'), mixed;
    while (mixed.size() < 5000)
        mixed += "a\xC3\xA9\xF0\x9F\x98\x80\xE4\xB8\xAD\xFF ";
    // Prose: runs of ASCII, some longer than a whole stretch of them, with one wide
    // character between them, which falls anywhere in a stretch.
    std::string prose;
    for (size_t run = 1; prose.size() < 5000; run = run * 7 % 151 + 1)
        prose += std::string(run, 'e') + (run % 2 ? "\xF0\x9F\x98\x80" : "\xC3\xA9");
    for (const std::string* text : {&any, &leaders, &mixed, &prose}) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(text->data());
        for (uint64_t from : {0u, 1u, 15u, 17u}) {
            for (uint64_t n : {0u, 15u, 16u, 31u, 255u, 256u, 257u, 2031u, 2033u, 4096u, 4983u}) {
                uint64_t table = 0;
                for (uint64_t i = 0; i < n; ++i)
                    table += utf16_width_table[bytes[from + i]];
                ASSERT_EQ(utf16_width_of_span(bytes + from, n), table) << from << " " << n;
                for (uint64_t units : {uint64_t(0), table / 3, table / 2 + 1, table > 0 ? table - 1 : 0, table, table + 5}) {
                    uint64_t width = 0, at = 0;
                    while (at < n && width + utf16_width_table[bytes[from + at]] <= units)
                        width += utf16_width_table[bytes[from + at++]];
                    bool short_of_units = false;
                    uint64_t before = 0;
                    ASSERT_EQ(byte_index_for_units(bytes + from, n, units, &short_of_units, &before), at) << units;
                    EXPECT_EQ(before, width);
                    EXPECT_EQ(short_of_units, at == n && width < units);
                }
            }
        }
    }
}

// Long runs of ASCII are passed many stretches at a time while the byte sought lies
// beyond them: every unit count must still land where counting byte by byte lands, in a
// run, at its end, just past a wide character, and past the text's end.
TEST(Utf16, EveryUnitCountFindsTheByteCountingFindsPastLongAsciiRuns) {
    std::string text;
    for (size_t run : {255u, 256u, 257u, 300u, 511u, 512u, 700u, 1030u})
        text += std::string(run, 'a') + (run % 2 ? "\xF0\x9F\x98\x80" : "\xC3\xA9");
    text += std::string(600, 'z');
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (uint64_t from : {0u, 7u, 256u}) {
        const uint64_t n = text.size() - from;
        const uint64_t table = utf16_width_of_span(bytes + from, n);
        uint64_t width = 0, at = 0;
        for (uint64_t units = 0; units <= table + 2; ++units) {
            while (at < n && width + utf16_width_table[bytes[from + at]] <= units)
                width += utf16_width_table[bytes[from + at++]];
            bool short_of_units = true;
            uint64_t before = 0;
            ASSERT_EQ(byte_index_for_units(bytes + from, n, units, &short_of_units, &before), at)
                << from << " " << units;
            ASSERT_EQ(before, width) << from << " " << units;
            ASSERT_EQ(short_of_units, at == n && width < units) << from << " " << units;
        }
    }
}

TEST(Utf16, UncachedConversions) {
    struct Case {
        uint64_t byte_location, byte_length;
        range units;
    } to_units[] = {
        {0, 8, {0, 5}},          {1, 2, {1, 1}},   {3, 4, {2, 2}}, {8, 0, {5, 0}},
        {3, UINT64_MAX, {2, 3}}, {2, 100, {2, 3}}, {9, 0, NF},     {UINT64_MAX, 0, NF},
    };
    for (const Case& c : to_units) {
        range out{};
        char_range_from_byte_range(kMixed, &out, c.byte_location, c.byte_length);
        EXPECT_TRUE(same(out, c.units)) << c.byte_location << "," << c.byte_length;
    }
    struct Back {
        uint64_t unit_location, unit_length;
        range bytes;
    } to_bytes[] = {
        {2, 0, {3, 0}}, {3, 0, {3, 0}},          {1, 1, {1, 2}}, {0, 5, {0, 8}},
        {2, 1, {3, 0}}, // a length ending inside a surrogate pair ends before it
        {5, 0, {8, 0}}, {4, UINT64_MAX, {7, 1}}, {6, 0, NF},     {UINT64_MAX, 0, NF},
    };
    for (const Back& c : to_bytes) {
        range out{};
        byte_range_from_char_range(kMixed, c.unit_location, c.unit_length, &out);
        EXPECT_TRUE(same(out, c.bytes)) << c.unit_location << "," << c.unit_length;
    }
}

// Many ranges converted in one walk: each must be what it is alone, in order or not,
// overlapping, empty, inside a surrogate pair, past the end or not found; and the holder
// must remember what the single conversions would have left it.
TEST(Utf16, RangesConvertedInOneWalkAreEachTheirOwn) {
    std::string text;
    for (size_t run = 1; text.size() < 6000; run = run * 5 % 97 + 1)
        text += std::string(run, 'w') + (run % 3 == 0 ? "\xF0\x9F\x98\x80" : run % 3 == 1 ? "\xE4\xB8\xAD" : "\xC3\xA9");
    const uint64_t units = utf8_utf16width(text.data(), text.size());
    std::mt19937 rng(11);
    std::vector<range> in_order;
    for (uint64_t at = 0; at < units + 20; at += rng() % 90)
        in_order.push_back({at, rng() % 4 == 0 ? 0 : rng() % 40});
    in_order.push_back({units - 1, UINT64_MAX});
    std::vector<range> shuffled = in_order;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    std::vector<range> odd = {{30, 500}, {40, 5}, {40, 5}, {12, 0}, NF, {units, 3}, {units + 1, 0}, {0, 0}};
    for (bool shadow : {true, false}) {
        for (const std::vector<range>* ranges : std::initializer_list<const std::vector<range>*>{&in_order, &shuffled, &odd}) {
            GwPtr walked(gw_new(text.data(), text.size(), 0)), single(gw_new(text.data(), text.size(), 0));
            if (!shadow) {
                gw_disable_options(walked.get(), GLYPH_UTF16_SHADOW);
                gw_disable_options(single.get(), GLYPH_UTF16_SHADOW);
            }
            std::vector<range> out(ranges->size());
            gw_byte_ranges_from_char_ranges(walked.get(), ranges->data(), ranges->size(), out.data());
            for (size_t i = 0; i < ranges->size(); ++i) {
                const range u = (*ranges)[i];
                range alone{}, uncached{};
                gw_byte_range_from_char_range(single.get(), u.location, u.length, &alone);
                byte_range_from_char_range(text.c_str(), u.location, u.length, &uncached);
                ASSERT_TRUE(same(out[i], alone)) << shadow << " " << u.location << "," << u.length;
                // (The shadow cuts a length back to the units after the location first.)
                if (!shadow) ASSERT_TRUE(same(alone, uncached)) << u.location << "," << u.length;
            }
            EXPECT_TRUE(same(walked->storage->byte_cache, single->storage->byte_cache));
            EXPECT_TRUE(same(walked->storage->char_cache, single->storage->char_cache));
        }
    }
}

void strong_at(_Glyphwork* gw, const std::vector<range>& bytes) {
    gw_set_selections(gw, bytes.data(), bytes.size());
    UndoStep step(gw);
    orv_add_strong_to_selections(gw);
}

// The starts of the ranges of a walk are kept as points that later conversions count from,
// so a command's edits, made last to first, each count from their own range. Whatever
// changes the text after the walk, every conversion must still be what a count from the
// text's start gives, and the shadow the edits kept must be that of the text.
TEST(Utf16, ConversionsCountedFromAWalksPointsHoldThroughEveryLaterChange) {
    std::string text;
    for (size_t run = 1; text.size() < 4000; run = run * 5 % 97 + 1)
        text += std::string(run, 'w') + " " + (run % 3 == 0 ? "\xF0\x9F\x98\x80" : run % 3 == 1 ? "\xE4\xB8\xAD" : "\xC3\xA9") + "word ";
    const uint64_t units = utf8_utf16width(text.data(), text.size());
    std::vector<range> ranges;
    for (uint64_t at = 3; at + 4 < units; at += 61)
        ranges.push_back({at, 4});
    struct Case {
        const char* name;
        void (*after)(_Glyphwork*, const std::vector<range>& bytes);
    };
    const Case cases[] = {
        {"nothing", [](_Glyphwork*, const std::vector<range>&) {}},
        {"a command over the ranges, every edit wider", strong_at},
        {"the command undone", [](_Glyphwork* gw, const std::vector<range>& bytes) {
             strong_at(gw, bytes);
             ASSERT_TRUE(gw_undo(gw));
         }},
        {"the command undone and redone", [](_Glyphwork* gw, const std::vector<range>& bytes) {
             strong_at(gw, bytes);
             ASSERT_TRUE(gw_undo(gw));
             ASSERT_TRUE(gw_redo(gw));
         }},
        // Two units more in front of every point, in as many bytes as they take.
        {"a character typed before every point", [](_Glyphwork* gw, const std::vector<range>&) {
             gw_replace(gw, 1, 0, "\xF0\x9F\x98\x80", 4);
         }},
        {"a character taken out between two points", [](_Glyphwork* gw, const std::vector<range>& bytes) {
             const range middle = bytes[bytes.size() / 2];
             gw_replace(gw, middle.location + 1, 1, "", 0);
         }},
        {"edits first to last", [](_Glyphwork* gw, const std::vector<range>& bytes) {
             for (size_t i = 0; i < bytes.size(); i += 3)
                 gw_replace(gw, bytes[i].location + 3 * (i / 3), 0, "\xC3\xA9", 2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GwPtr gw = make_gw(text, GLYPH_UNDO | GLYPH_COMMANDS | GLYPH_UTF16_SHADOW);
        std::vector<range> bytes(ranges.size());
        gw_byte_ranges_from_char_ranges(gw.get(), ranges.data(), ranges.size(), bytes.data());
        ASSERT_NO_FATAL_FAILURE(c.after(gw.get(), bytes));
        const std::string now = gw_text(gw.get());
        DStringPtr shadow(non_continuation_string(now.c_str()));
        EXPECT_EQ(d_string_view(gw_nstring(gw.get())), d_string_view(shadow.get()));
        // Last to first, as a command asks, then first to last.
        std::vector<uint64_t> locations;
        for (uint64_t at = now.size() + 1; at-- > 0;)
            locations.push_back(at);
        for (uint64_t at = 0; at <= now.size(); at += 5)
            locations.push_back(at);
        for (uint64_t at : locations) {
            range got{}, counted{};
            gw_char_range_from_byte_range(gw.get(), &got, at, 3);
            char_range_from_byte_range(now.c_str(), &counted, at, 3);
            ASSERT_TRUE(same(got, counted)) << "at byte " << at;
        }
    }
}

TEST(Utf16, CachedConversionsMatchUncached) {
    GwPtr gw(gw_new(kMixed, UINT64_MAX, 0));
    range out{};
    gw_char_range_from_byte_range(gw.get(), &out, 3, 4);
    EXPECT_TRUE(same(out, {2, 2}));
    gw_char_range_from_byte_range(gw.get(), &out, 8, 0); // at the end: valid
    EXPECT_TRUE(same(out, {5, 0}));
    gw_byte_range_from_char_range(gw.get(), 3, 0, &out); // between the halves of a pair
    EXPECT_TRUE(same(out, {3, 0}));
    // The pair of remembered offsets must still name one position: 'b' is unit 4.
    gw_byte_range_from_char_range(gw.get(), 4, 1, &out);
    EXPECT_TRUE(same(out, {7, 1}));
    gw_char_range_from_byte_range(gw.get(), &out, 7, 1);
    EXPECT_TRUE(same(out, {4, 1}));
}

TEST(Utf16, PastTheEndLeavesCachesAlone) {
    GwPtr gw(gw_new(kMixed, UINT64_MAX, 0));
    range out{};
    gw_char_range_from_byte_range(gw.get(), &out, 3, 0);
    glyph_storage before = *gw->storage;
    gw_char_range_from_byte_range(gw.get(), &out, 9, 0);
    EXPECT_TRUE(same(out, NF));
    gw_byte_range_from_char_range(gw.get(), 6, 0, &out);
    EXPECT_TRUE(same(out, NF));
    EXPECT_TRUE(same(gw->storage->byte_cache, before.byte_cache));
    EXPECT_TRUE(same(gw->storage->char_cache, before.char_cache));
    // Without the shadow the count itself finds the end.
    gw_disable_options(gw.get(), GLYPH_UTF16_SHADOW);
    gw_byte_range_from_char_range(gw.get(), 6, 0, &out);
    EXPECT_TRUE(same(out, NF));
    gw_byte_range_from_char_range(gw.get(), 4, 9, &out);
    EXPECT_TRUE(same(out, {7, 1}));
}

TEST(Utf16, EditBeforeTheRememberedPlaceResetsTheCache) {
    GwPtr gw(gw_new("abc\xC3\xA9xyz", UINT64_MAX, 0));
    range out{};
    gw_char_range_from_byte_range(gw.get(), &out, 6, 0);
    EXPECT_EQ(gw->storage->byte_cache.location, 6u);
    gw_replace(gw.get(), 6, 0, "Q", 1); // at the remembered place: kept
    EXPECT_EQ(gw->storage->byte_cache.location, 6u);
    gw_disable_options(gw.get(), GLYPH_UTF16_SHADOW);  // no conversion during the edit
    gw_replace(gw.get(), 1, 0, "\xF0\x9F\x98\x80", 4); // before it: forgotten
    EXPECT_TRUE(same(gw->storage->byte_cache, NF));
    gw_char_range_from_byte_range(gw.get(), &out, 10, 1);
    EXPECT_TRUE(same(out, {7, 1})); // a, the pair, b, c, e acute, x: Q is unit 7
}

// Random conversions after random edits always agree with counting from the start.
TEST(Utf16, RandomCachedConversionsAgreeWithUncached) {
    std::mt19937 rng(7);
    const char* pieces[] = {"a",  "\xC3\xA9",    "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                            "\n", "\xEF\xBB\xBF"};
    GwPtr gw(gw_new("", 0, GLYPH_COUNTS));
    for (int i = 0; i < 3000; ++i) {
        uint64_t size = gw_length(gw.get());
        std::string text = d_string_view(gw_dstring(gw.get())).data();
        int action = static_cast<int>(rng() % 4);
        if (action == 0 || size == 0) {
            // Insert whole characters at a character boundary.
            uint64_t at =
                bytewidth(text.c_str(), rng() % (utf8_utf16width(text.c_str(), size) + 1));
            gw_replace(gw.get(), at, 0, pieces[rng() % 6], UINT64_MAX);
        } else if (action == 1) {
            uint64_t unit_size = utf8_utf16width(text.c_str(), size);
            uint64_t u = rng() % (unit_size + 2), n = rng() % 4;
            range cached{}, fresh{};
            gw_byte_range_from_char_range(gw.get(), u, n, &cached);
            byte_range_from_char_range(text.c_str(), u, n, &fresh);
            ASSERT_TRUE(same(cached, fresh)) << i << " " << u << "," << n;
        } else {
            uint64_t b = rng() % (size + 2), n = rng() % 6;
            range cached{}, fresh{};
            gw_char_range_from_byte_range(gw.get(), &cached, b, n);
            char_range_from_byte_range(text.c_str(), &fresh, b, n);
            ASSERT_TRUE(same(cached, fresh)) << i << " " << b << "," << n;
        }
    }
}

} // namespace
