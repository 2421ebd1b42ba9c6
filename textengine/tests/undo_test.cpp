// SPDX-License-Identifier: MIT
#include "textengine/tests/gw_fixture.h"
#include "textengine/undo.h"

#include "textengine/case_commands.h"
#include "textengine/shadow.h"
#include "textengine/stats.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kOptions = GLYPH_UNDO | GLYPH_UTF16_SHADOW | GLYPH_COUNTS;

// Types text one UTF-8 character at a time at the selection, as the editor does.
void type(_Glyphwork* gw, const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        size_t n = 1;
        while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80)
            ++n;
        range s = gw->selection;
        gw_replace(gw, s.location, s.length, text.data() + i, n);
        i += n;
    }
}

void backspace(_Glyphwork* gw) {
    range s = gw->selection;
    gw_replace(gw, s.location - 1, 1, "", 0);
}

int undo_all(_Glyphwork* gw) {
    int steps = 0;
    while (gw_undo(gw))
        ++steps;
    return steps;
}

size_t entries(_Glyphwork* gw) {
    size_t n = 0;
    for (patch_group* e = gw->undo_head; e; e = e->next)
        ++n;
    return n;
}

// The shadow and the counts follow undo and redo like any edit.
void expect_in_step(_Glyphwork* gw) {
    GwPtr fresh = make_gw(gw_text(gw), kOptions);
    EXPECT_EQ(d_string_view(gw_nstring(gw)), d_string_view(gw_nstring(fresh.get())));
    EXPECT_EQ(gw_count_word(gw), gw_count_word(fresh.get()));
    EXPECT_EQ(gw_count_character(gw), gw_count_character(fresh.get()));
}

TEST(Undo, CoalescingLevels) {
    struct Case {
        const char* typed;
        int16_t level;
        int steps;
    };
    const Case cases[] = {
        {"ab cd", 0, 5},
        {"ab cd", 1, 2},
        {"ab cd", 2, 1},
        {"ab. cd", 2, 2},
        {"ab. cd", 3, 1},
        {"ab\ncd", 3, 2},
        {"a\xC3\xA9", 1, 2}, // a multibyte character starts an
                             // entry
        {"ab-cd", 1, 2},
        {"ab-cd", 2, 1},
    };
    for (const Case& c : cases) {
        GwPtr gw = make_gw("", kOptions);
        gw_set_undo_coalesce_level(gw.get(), c.level);
        type(gw.get(), c.typed);
        EXPECT_EQ(undo_all(gw.get()), c.steps) << c.typed << " at level " << c.level;
        EXPECT_EQ(gw_text(gw.get()), "");
    }
}

TEST(Undo, WordsAtLevelOne) {
    GwPtr gw = make_gw("", kOptions);
    gw_set_undo_coalesce_level(gw.get(), 1);
    type(gw.get(), "ab cd");
    ASSERT_TRUE(gw_undo(gw.get()));
    EXPECT_EQ(gw_text(gw.get()), "ab");
    EXPECT_TRUE(same_range(gw->selection, range{2, 0}));
    EXPECT_TRUE(same_range(gw->replaced_range, range{2, 3}));
    EXPECT_TRUE(same_range(gw->inserted_range, range{2, 0}));
    EXPECT_TRUE(gw_is_dirty(gw.get()));
    ASSERT_TRUE(gw_redo(gw.get()));
    EXPECT_EQ(gw_text(gw.get()), "ab cd");
    EXPECT_TRUE(same_range(gw->selection, range{5, 0}));
    expect_in_step(gw.get());
}

TEST(Undo, BackspacesJoinAndUndoSelectsTheFirstRemovedByte) {
    GwPtr gw = make_gw("hello", kOptions);
    gw_set_undo_coalesce_level(gw.get(), 1);
    gw_set_selection(gw.get(), 4, 0);
    gw->selection = range{4, 0};
    for (int i = 0; i < 3; ++i)
        backspace(gw.get());
    ASSERT_EQ(gw_text(gw.get()), "ho");
    ASSERT_TRUE(gw_undo(gw.get()));
    EXPECT_EQ(gw_text(gw.get()), "hello");
    EXPECT_TRUE(same_range(gw->selection, range{3, 1}));
    EXPECT_FALSE(gw_undo(gw.get()));
    // Forward deletions join the same way.
    gw->selection = range{1, 0};
    for (int i = 0; i < 3; ++i)
        gw_replace(gw.get(), 1, 1, "", 0);
    EXPECT_EQ(gw_text(gw.get()), "ho");
    EXPECT_TRUE(gw_undo(gw.get()));
    EXPECT_EQ(gw_text(gw.get()), "hello");
}

TEST(Undo, RegularModeDropsUndoneEntriesOnANewEdit) {
    GwPtr gw = make_gw("", kOptions);
    type(gw.get(), "abc"); // level 0: three entries
    ASSERT_TRUE(gw_undo(gw.get()));
    ASSERT_TRUE(gw_undo(gw.get()));
    EXPECT_TRUE(gw_can_redo(gw.get(), 1));
    gw->selection = range{1, 0};
    type(gw.get(), "x");
    EXPECT_FALSE(gw_can_redo(gw.get(), 1));
    EXPECT_EQ(entries(gw.get()), 3u); // base, "a", "x"
    EXPECT_EQ(gw_text(gw.get()), "ax");
    EXPECT_EQ(undo_all(gw.get()), 2);
    EXPECT_EQ(gw_text(gw.get()), "");
}

TEST(Undo, HistoryModeKeepsEveryUndo) {
    GwPtr gw = make_gw("", kOptions | GLYPH_HISTORY_UNDO);
    type(gw.get(), "A");
    type(gw.get(), "B");
    ASSERT_TRUE(gw_undo(gw.get()));
    ASSERT_TRUE(gw_undo(gw.get()));
    EXPECT_EQ(gw_text(gw.get()), "");
    gw->selection = range{0, 0};
    type(gw.get(), "X");
    // base, A, B, the undo of B, the undo of A and X.
    std::vector<uint64_t> kinds;
    for (patch_group* e = gw->undo_head; e; e = e->next)
        kinds.push_back(e->kind);
    EXPECT_EQ(kinds, (std::vector<uint64_t>{0, 1, 1, 5, 5, 1}));
    EXPECT_EQ(gw->undo_current, last_group_in_list(gw->undo_head));

    const char* const expected[] = {"", "A", "AB"};
    for (const char* text : expected) {
        ASSERT_TRUE(gw_undo(gw.get()));
        EXPECT_EQ(gw_text(gw.get()), text);
    }
    EXPECT_EQ(entries(gw.get()), 9u); // each of these undos was appended
    expect_in_step(gw.get());
    // Walking on back through the history reaches the empty text and stops at the base.
    while (gw_undo(gw.get())) {
    }
    EXPECT_EQ(gw_text(gw.get()), "");
    EXPECT_EQ(gw->undo_current, gw->undo_head);
}

// Undo records in history mode never coalesce, whatever the level: joining one into
// another would leave links to a freed entry (ASan judges).
TEST(Undo, HistoryModeUndoRecordsKeepTheirOwnEntries) {
    GwPtr gw = make_gw("", kOptions | GLYPH_HISTORY_UNDO);
    gw_set_undo_coalesce_level(gw.get(), 1);
    type(gw.get(), "a b"); // "a", " b"
    ASSERT_TRUE(gw_undo(gw.get()));
    ASSERT_TRUE(gw_undo(gw.get()));
    EXPECT_EQ(gw_text(gw.get()), "");
    ASSERT_TRUE(gw_redo(gw.get()));
    EXPECT_EQ(gw_text(gw.get()), "a");
    ASSERT_TRUE(gw_redo(gw.get()));
    EXPECT_EQ(gw_text(gw.get()), "a b");
    EXPECT_FALSE(gw_redo(gw.get()));
    EXPECT_EQ(entries(gw.get()), 3u); // the redone undo records were dropped
    for (patch_group* e = gw->undo_head; e; e = e->next) {
        EXPECT_EQ(e->undo_of, nullptr);
        EXPECT_EQ(e->undone_by, nullptr);
    }
}

TEST(Undo, LongReplacementsAreRecordedThroughTheDiff) {
    const std::string sixty = "The first sentence stays. The second one goes away forever!!";
    ASSERT_EQ(sixty.size(), 60u);
    const std::string seventy =
        "The first sentence stays. A replacement of seventy bytes goes in here.";
    ASSERT_EQ(seventy.size(), 70u);
    GwPtr gw = make_gw("<<" + sixty + ">>", kOptions);
    gw_replace(gw.get(), 2, 60, seventy.data(), seventy.size());
    const patch* p = gw->undo_current->patches;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->diffs->op, DIFF_EQUAL); // at most 15 bytes of context kept
    EXPECT_LE(p->diffs->length, 15u);
    EXPECT_GT(p->start1, 2u);
    ASSERT_TRUE(gw_undo(gw.get()));
    EXPECT_EQ(gw_text(gw.get()), "<<" + sixty + ">>");
    ASSERT_TRUE(gw_redo(gw.get()));
    EXPECT_EQ(gw_text(gw.get()), "<<" + seventy + ">>");

    // Shorter than 50 bytes on one side: one patch, trimmed of the common ends.
    gw_replace(gw.get(), 2, 70, "The first sentence stays. Short.", 32);
    p = gw->undo_current->patches;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->next, nullptr);
    EXPECT_EQ(p->start1, 28u);
    ASSERT_EQ(p->diffs->op, DIFF_DELETE);
    EXPECT_EQ(std::string(p->diffs->text), "A replacement of seventy bytes goes in here");
    EXPECT_EQ(std::string(p->diffs->next->text), "Short");
    ASSERT_TRUE(gw_undo(gw.get()));
    EXPECT_EQ(gw_text(gw.get()), "<<" + seventy + ">>");
}

// An edit of a note's size is recorded in one pass rather than diffed: undo and redo still
// give each text back exactly, and the selection an undo leaves holds whole characters.
TEST(Undo, NoteSizedEditsAreExact) {
    std::string line = "Une ligne \xC3\xA9crite \xC3\xA0 la main, \xF0\x9F\x98\x80 et rien d'autre.\n";
    std::string before;
    while (before.size() < (80 << 10))
        before += line;
    std::string upper = before, shorter, longer;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i] != 'e') shorter += before[i];
        longer += before[i];
        if (before[i] == ' ') longer += ' ';
    }
    // The accented letters' second bytes change too: é (C3 A9) becomes É (C3 89).
    for (size_t at = upper.find("\xC3\xA9"); at != std::string::npos; at = upper.find("\xC3\xA9", at))
        upper[at + 1] = '\x89';
    for (const std::string* after : {&upper, &shorter, &longer}) {
        GwPtr gw = make_gw(before, kOptions);
        gw_replace(gw.get(), 0, before.size(), after->data(), after->size());
        ASSERT_EQ(gw_text(gw.get()), *after);
        ASSERT_TRUE(gw_undo(gw.get()));
        EXPECT_EQ(gw_text(gw.get()), before);
        const range s = gw->selection;
        ASSERT_LE(range_max(s), before.size());
        EXPECT_NE(static_cast<unsigned char>(before[s.location]) & 0xC0, 0x80u);
        if (range_max(s) < before.size())
            EXPECT_NE(static_cast<unsigned char>(before[range_max(s)]) & 0xC0, 0x80u);
        ASSERT_TRUE(gw_redo(gw.get()));
        EXPECT_EQ(gw_text(gw.get()), *after);
    }
}

TEST(Undo, TrimmingNeverCutsACharacter) {
    GwPtr gw = make_gw("x\xC3\xA9y", kOptions);
    gw_replace(gw.get(), 1, 2, "\xC3\xA8", 2); // é -> è share their lead byte
    const diff* d = gw->undo_current->patches->diffs;
    EXPECT_EQ(std::string(d->text, d->length), "\xC3\xA9");
    EXPECT_EQ(std::string(d->next->text, d->next->length), "\xC3\xA8");
    CStringPtr critic(critic_markup_from_patch_group(gw->undo_current));
    EXPECT_STREQ(critic.get(), "{~~\xC3\xA9~>\xC3\xA8~~}");
}

TEST(Undo, CollapseAndGroup) {
    GwPtr gw = make_gw("", kOptions);
    type(gw.get(), "a");
    const patch_group* saved = gw_undo_stack_pointer(gw.get());
    gw_replace(gw.get(), 1, 0, "b", 1);
    gw_replace(gw.get(), 0, 0, "c", 1);
    gw_replace(gw.get(), 3, 0, "d", 1);
    ASSERT_EQ(gw_text(gw.get()), "cabd");
    uint64_t before = gw_undo_stack_hash(gw.get());
    gw_collapse_undo_stack(gw.get(), gw_undo_stack_pointer(gw.get())); // current: nothing
    EXPECT_EQ(gw_undo_stack_hash(gw.get()), before);
    gw_collapse_undo_stack(gw.get(), saved);
    EXPECT_EQ(entries(gw.get()), 3u);
    ASSERT_TRUE(gw_undo(gw.get()));
    EXPECT_EQ(gw_text(gw.get()), "a");
    ASSERT_TRUE(gw_redo(gw.get()));
    EXPECT_EQ(gw_text(gw.get()), "cabd");

    // Grouping a middle stretch leaves the newer entries alone.
    const patch_group* older = gw_undo_stack_pointer(gw.get());
    gw_replace(gw.get(), 4, 0, "e", 1);
    gw_replace(gw.get(), 5, 0, "f", 1);
    const patch_group* newer = gw_undo_stack_pointer(gw.get());
    gw_replace(gw.get(), 6, 0, "g", 1);
    gw_group_undo_stack(gw.get(), older, newer);
    ASSERT_TRUE(gw_undo(gw.get()));
    EXPECT_EQ(gw_text(gw.get()), "cabdef");
    ASSERT_TRUE(gw_undo(gw.get()));
    EXPECT_EQ(gw_text(gw.get()), "cabd");
}

TEST(Undo, StampChangesWithEveryStep) {
    GwPtr gw = make_gw("", kOptions);
    gw_set_undo_coalesce_level(gw.get(), 1);
    std::vector<uint64_t> stamps{gw_undo_stack_hash(gw.get())};
    type(gw.get(), "a");
    stamps.push_back(gw_undo_stack_hash(gw.get()));
    type(gw.get(), "b"); // coalesced into the entry of "a"
    stamps.push_back(gw_undo_stack_hash(gw.get()));
    gw_undo(gw.get());
    stamps.push_back(gw_undo_stack_hash(gw.get()));
    gw_redo(gw.get());
    stamps.push_back(gw_undo_stack_hash(gw.get()));
    gw_reset_undo_stack(gw.get());
    stamps.push_back(gw_undo_stack_hash(gw.get()));
    for (size_t i = 1; i < stamps.size(); ++i)
        EXPECT_NE(stamps[i], stamps[i - 1]) << i;
    EXPECT_EQ(gw_undo_stack_hash(nullptr), UINT64_MAX);
    EXPECT_FALSE(gw_can_undo(gw.get(), 0)); // the base entry is never undone
}

TEST(Undo, MessagesWithoutAStack) {
    GwPtr gw = make_gw("abc", kOptions);
    patch_group* current = gw->undo_current;
    gw->undo_current = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(gw_undo(gw.get()));
    EXPECT_FALSE(gw_redo(gw.get()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Glyph String: Attempt to undo without a stack.\n"
              "Glyph String: Attempt to redo without a stack.\n");
    gw->undo_current = current;
    EXPECT_FALSE(gw_undo(nullptr));
    EXPECT_FALSE(gw_can_redo(nullptr, 1));
}

TEST(Undo, PreserveHandsTheHistoryOver) {
    GwPtr gw = make_gw("", kOptions);
    type(gw.get(), "ab");
    patch_group *oldest = nullptr, *current = nullptr;
    gw_preserve_undo_stack(gw.get(), &oldest, &current);
    ASSERT_NE(oldest, nullptr);
    EXPECT_EQ(current, last_group_in_list(oldest));
    EXPECT_FALSE(gw_can_undo(gw.get(), 0));
    patch_group_free(oldest);
}

TEST(Undo, HistoryListing) {
    GwPtr gw = make_gw("", kOptions);
    type(gw.get(), "ab");
    CStringPtr listing(undo_history(gw.get()));
    std::string text(listing.get());
    EXPECT_EQ(text.rfind("* \xE2\x80\xA2 {++b++} (1)[", 0), 0u) << text;
    EXPECT_NE(text.find("  \xE2\x80\xA2 {++a++} (1)["), std::string::npos);
    EXPECT_NE(text.find("  \xE2\x80\xA2  (0)["), std::string::npos);
}

// An entry whose inserted text a later edit changed is blocked; undo records and the
// newest entry never are.
TEST(Undo, BlockedEntries) {
    GwPtr gw = make_gw("", kOptions);
    type(gw.get(), "abc"); // level 0: one entry per letter
    patch_group* a = gw->undo_head->next;
    EXPECT_FALSE(patch_group_is_blocked(a));
    gw_replace(gw.get(), 0, 1, "X", 1); // rewrites what the first entry inserted
    EXPECT_TRUE(patch_group_is_blocked(a));
    EXPECT_FALSE(patch_group_is_blocked(a->next)); // "b": only moved, not touched
    EXPECT_FALSE(patch_group_is_blocked(gw->undo_current));
    CStringPtr listing(undo_history(gw.get()));
    EXPECT_NE(std::string(listing.get()).find("  X {++a++} (1)["), std::string::npos);
    uint64_t start = 1, end = 2;
    EXPECT_TRUE(transform_range_with_patch(&start, &end, gw->undo_current->patches));
    EXPECT_EQ(start, 1u); // after a same-length replacement in front
    start = 0, end = 1;
    EXPECT_FALSE(transform_range_with_patch(&start, &end, gw->undo_current->patches));
}

TEST(Undo, TextChangedBehindTheHistoryIsNotCorrupted) {
    GwPtr gw = make_gw("abc", kOptions);
    gw_replace(gw.get(), 1, 1, "XYZ", 3);
    // Someone edits the buffer without gw_replace: the deletion undo expects is gone.
    DString* d = gw_dstring(gw.get());
    d->text[2] = 'Q';
    EXPECT_FALSE(gw_undo(gw.get()));
    EXPECT_EQ(gw_text(gw.get()), "aXQZc");
}

std::string random_piece(std::mt19937& rng, size_t max_chars) {
    static const char* const pieces[] = {
        "a", "b", " ", ".", "\n", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "word"};
    std::string s;
    for (size_t n = std::uniform_int_distribution<size_t>(0, max_chars)(rng); n > 0; --n)
        s += pieces[rng() % 9];
    return s;
}

size_t char_start(const std::string& s, size_t at) {
    while (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80)
        ++at;
    return at;
}

struct Step {
    std::string text;  // before the edit
    range selection;   // before the edit (the range it replaced)
    std::string after; // after the edit
    range result;      // the selection the edit left
};

// Random edits, small and large (the diff path), with multibyte characters; then
// every undo restores the text and selection before each edit, and redo comes back.
void check_random_history(uint64_t options, unsigned seed) {
    std::mt19937 rng(seed);
    GwPtr gw = make_gw(random_piece(rng, 30), options);
    std::vector<Step> steps;
    for (int i = 0; i < 40; ++i) {
        std::string text = gw_text(gw.get());
        size_t at = char_start(text, std::uniform_int_distribution<size_t>(0, text.size())(rng));
        size_t len = i % 5 == 0 ? text.size() - at : rng() % 8;
        if (len > text.size() - at) len = text.size() - at;
        len = char_start(text, at + len) - at;
        std::string piece = random_piece(rng, i % 7 == 0 ? 40 : 3);
        if (len == 0 && piece.empty()) continue; // an edit of nothing records nothing
        gw_set_selection(gw.get(), at, len);
        gw->selection = range{at, len};
        range result = gw_replace(gw.get(), at, len, piece.data(), piece.size());
        steps.push_back({text, range{at, len}, gw_text(gw.get()), result});
    }
    for (size_t i = steps.size(); i-- > 0;) {
        ASSERT_TRUE(gw_undo(gw.get())) << i;
        ASSERT_EQ(gw_text(gw.get()), steps[i].text) << i;
        ASSERT_TRUE(same_range(gw->selection, steps[i].selection)) << i;
    }
    EXPECT_FALSE(gw_can_undo(gw.get(), 1));
    expect_in_step(gw.get());
    for (size_t i = 0; i < steps.size(); ++i) {
        ASSERT_TRUE(gw_redo(gw.get())) << i;
        ASSERT_EQ(gw_text(gw.get()), steps[i].after) << i;
        ASSERT_TRUE(same_range(gw->selection, steps[i].result)) << i;
    }
    EXPECT_FALSE(gw_can_redo(gw.get(), 1));
    expect_in_step(gw.get());
}

TEST(UndoProperty, RegularModeRestoresEveryEarlierTextAndSelection) {
    for (unsigned seed = 1; seed <= 25; ++seed)
        check_random_history(kOptions, seed);
}

TEST(UndoProperty, HistoryModeRestoresEveryEarlierTextAndSelection) {
    for (unsigned seed = 100; seed <= 125; ++seed)
        check_random_history(kOptions | GLYPH_HISTORY_UNDO, seed);
}

// With typing coalesced, every undo still lands on one of the earlier texts, in order,
// and ends at the first one.
TEST(UndoProperty, CoalescedTypingUndoesToEarlierTexts) {
    for (int16_t level = 1; level <= 3; ++level)
        for (unsigned seed = 0; seed < 10; ++seed) {
            std::mt19937 rng(seed * 7 + level);
            GwPtr gw =
                make_gw("", kOptions | (seed % 2 ? uint64_t{GLYPH_HISTORY_UNDO} : uint64_t{0}));
            gw_set_undo_coalesce_level(gw.get(), level);
            std::vector<std::string> texts{""};
            for (int i = 0; i < 60; ++i) {
                if (rng() % 5 == 0 && gw->selection.location > 0) {
                    std::string t = gw_text(gw.get());
                    size_t at = gw->selection.location - 1;
                    while (at > 0 && (static_cast<unsigned char>(t[at]) & 0xC0) == 0x80)
                        --at;
                    gw_replace(gw.get(), at, gw->selection.location - at, "", 0);
                } else {
                    type(gw.get(), random_piece(rng, 1));
                }
                texts.push_back(gw_text(gw.get()));
            }
            size_t last = texts.size() - 1;
            while (gw_undo(gw.get())) {
                std::string now = gw_text(gw.get());
                size_t found = last;
                while (found-- > 0 && texts[found] != now) {
                }
                ASSERT_LT(found, last) << "undo gave a text that never was";
                last = found;
            }
            EXPECT_EQ(gw_text(gw.get()), "");
        }
}

// The links of the history hold together: neighbours point at each other, undo links
// come in pairs, and the current entry is in the list.
void expect_history_sound(_Glyphwork* gw) {
    bool current_seen = false;
    for (patch_group* e = gw->undo_head; e; e = e->next) {
        if (e->next) {
            ASSERT_EQ(e->next->prev, e);
        }
        if (e->undo_of) {
            ASSERT_EQ(e->undo_of->undone_by, e);
        }
        if (e->undone_by) {
            ASSERT_EQ(e->undone_by->undo_of, e);
        }
        current_seen = current_seen || e == gw->undo_current;
    }
    ASSERT_TRUE(current_seen);
    ASSERT_EQ(gw->undo_head->prev, nullptr);
}

// Random typing, deleting, pasting, undo, redo and collapsing in both modes and at every
// coalescing level; ASan watches every entry and patch that is freed. Each undo is
// checked by redoing it at once.
TEST(UndoProperty, MixedOperationsKeepTheHistorySound) {
    for (unsigned seed = 0; seed < 24; ++seed) {
        std::mt19937 rng(seed);
        const uint64_t mode = seed % 2 ? uint64_t{GLYPH_HISTORY_UNDO} : uint64_t{0};
        GwPtr gw = make_gw(random_piece(rng, 20), kOptions | mode);
        gw_set_undo_coalesce_level(gw.get(), static_cast<int16_t>(seed % 4));
        for (int i = 0; i < 120; ++i) {
            const std::string text = gw_text(gw.get());
            const unsigned op = rng() % 8;
            if (op <= 1) {
                ASSERT_NO_FATAL_FAILURE(type(gw.get(), random_piece(rng, 1)));
            } else if (op == 2 && gw->selection.location > 0 &&
                       gw->selection.location <= text.size()) {
                size_t at = gw->selection.location - 1;
                while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
                    --at;
                gw_replace(gw.get(), at, gw->selection.location - at, "", 0);
            } else if (op == 3) {
                std::string paste = random_piece(rng, 30);
                size_t at = char_start(text, rng() % (text.size() + 1));
                gw_replace(gw.get(), at, text.size() - at, paste.data(), paste.size());
            } else if (op == 4 || op == 5) {
                if (gw_undo(gw.get())) {
                    const std::string undone = gw_text(gw.get());
                    ASSERT_TRUE(gw_redo(gw.get()));
                    ASSERT_EQ(gw_text(gw.get()), text);
                    ASSERT_TRUE(gw_undo(gw.get()));
                    ASSERT_EQ(gw_text(gw.get()), undone);
                }
            } else if (op == 6) {
                gw_redo(gw.get());
            } else {
                const patch_group* saved = gw_undo_stack_pointer(gw.get());
                std::string before = text;
                for (int k = 0; k < 3; ++k) {
                    size_t at = char_start(gw_text(gw.get()), rng() % (gw_length(gw.get()) + 1));
                    gw_replace(gw.get(), at, 0, "xy", 2);
                }
                gw_collapse_undo_stack(gw.get(), saved);
                ASSERT_TRUE(gw_undo(gw.get()));
                ASSERT_EQ(gw_text(gw.get()), before);
            }
            if (gw->selection.location > gw_length(gw.get())) gw->selection = range{0, 0};
            ASSERT_NO_FATAL_FAILURE(expect_history_sound(gw.get())) << seed << ":" << i;
        }
        expect_in_step(gw.get());
    }
}

// The history as one line per entry: its kind, its change, which entry its undo links
// name (by position), and the current entry marked; what the two ways of freeing must
// leave the same.
std::string history_shape(_Glyphwork* gw) {
    std::vector<const patch_group*> order;
    for (const patch_group* e = gw->undo_head; e; e = e->next)
        order.push_back(e);
    auto position = [&](const patch_group* e) {
        for (size_t i = 0; i < order.size(); ++i)
            if (order[i] == e) return std::to_string(i);
        return std::string(e ? "gone" : "-");
    };
    std::string shape;
    for (const patch_group* e : order) {
        CStringPtr change(critic_markup_from_patch_group(e));
        shape += std::to_string(e->kind) + " " + (change ? change.get() : "") + " of " + position(e->undo_of) +
                 " by " + position(e->undone_by) + (e == gw->undo_current ? " *" : "") + "\n";
    }
    return shape;
}

// Entries the history lets go of go to the disposer when one is set, cut from everything
// that stays: freed there (here at once, before the history is used again), the history
// goes on exactly as the one that freed them on the spot, and ASan sees nothing read them.
TEST(Undo, EntriesLetGoOfGoToTheDisposerAndTheHistoryGoesOnTheSame) {
    struct Held {
        std::vector<patch_group*> chains;
        size_t entries = 0;
        static void take(patch_group* chain, void* held) {
            auto* h = static_cast<Held*>(held);
            EXPECT_EQ(chain->prev, nullptr) << "handed over still linked to the history";
            for (const patch_group* e = chain; e; e = e->next) {
                EXPECT_EQ(e->undo_of, nullptr);
                EXPECT_EQ(e->undone_by, nullptr);
                ++h->entries;
            }
            h->chains.push_back(chain);
        }
        void free_all() {
            for (patch_group* chain : chains)
                patch_group_free(chain);
            chains.clear();
        }
    };
    const range words[] = {{0, 2}, {3, 2}};
    struct Case {
        const char* name;
        uint64_t mode;
        // t: type "x" at the end, c: upper case at two words, u: undo, r: redo, R: reset.
        const char* ops;
        size_t handed; // entries handed to the disposer
    };
    const Case cases[] = {
        // The undone command's entry and the reversed copy its undo applied.
        {"a command undone, then another", 0, "cuc", 2},
        {"two letters undone, then one typed", 0, "ttuut", 4},
        // The redo takes its entry back: only the undo's reversed copy goes.
        {"undone and redone, then typed", 0, "tturt", 1},
        // Nothing is dropped; the reversed copies' patches stay with the undo records.
        {"history mode", GLYPH_HISTORY_UNDO, "ttuutuc", 3},
        {"a reset drops the whole history", 0, "tcuRtu", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t options = kOptions | GLYPH_COMMANDS | c.mode;
        GwPtr on_spot = make_gw("ab cd ef", options);
        GwPtr handed = make_gw("ab cd ef", options);
        Held held;
        gw_set_history_disposer(handed.get(), Held::take, &held);
        for (const char* op = c.ops; *op; ++op) {
            SCOPED_TRACE(std::string("at ") + *op + " of " + c.ops);
            for (_Glyphwork* gw : {on_spot.get(), handed.get()}) {
                switch (*op) {
                case 't':
                    gw_set_selection(gw, gw_length(gw), 0);
                    type(gw, "x");
                    break;
                case 'c':
                    gw_set_selections(gw, words, std::size(words));
                    {
                        UndoStep step(gw);
                        gw_upper_case_selections(gw);
                    }
                    break;
                case 'u':
                    ASSERT_TRUE(gw_undo(gw));
                    break;
                case 'r':
                    ASSERT_TRUE(gw_redo(gw));
                    break;
                case 'R':
                    gw_reset_undo_stack(gw);
                    break;
                }
            }
            held.free_all();
            EXPECT_EQ(gw_text(handed.get()), gw_text(on_spot.get()));
            EXPECT_EQ(history_shape(handed.get()), history_shape(on_spot.get()));
            ASSERT_NO_FATAL_FAILURE(expect_history_sound(handed.get()));
        }
        EXPECT_EQ(held.entries, c.handed);
        // Back to the start, step by step, the same way.
        while (gw_undo(on_spot.get())) {
            ASSERT_TRUE(gw_undo(handed.get()));
            held.free_all();
            EXPECT_EQ(gw_text(handed.get()), gw_text(on_spot.get()));
        }
        EXPECT_FALSE(gw_undo(handed.get()));
        held.free_all();
    }
}

// The text the slots describe: `from` with each of `count` edits put back, where
// `taken` holds the ranges in `from` and `given` the ranges of the bytes in `source`.
std::string with_slots_applied(const std::string& from, const std::string& source, const range_stack* taken,
                               const range_stack* given, uint64_t count) {
    std::string out;
    uint64_t copied = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const range t = range_stack_peek_index(taken, i), g = range_stack_peek_index(given, i);
        EXPECT_GE(t.location, copied) << "slot " << i << " out of order";
        if (t.location < copied) return {};
        out += from.substr(copied, t.location - copied) + source.substr(g.location, g.length);
        copied = range_max(t);
    }
    return out + from.substr(copied);
}

// Each slot's old range holds as many UTF-16 units of the text before the change as its
// units slot says.
void expect_units_of_slots(const std::string& before, const _Glyphwork* gw, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        const range bytes = range_stack_peek_index(gw->slot_replaced, i);
        const range units = range_stack_peek_index(gw->slot_replaced_units, i);
        ASSERT_FALSE(range_is_not_found(units)) << i;
        EXPECT_EQ(units.length, utf8_utf16width(before.data() + bytes.location, bytes.length)) << i;
    }
}

// Undoing a change made at many ranges, and redoing it, edits range by range: text,
// shadow and counts are those of the whole step, and each range's old and new bytes (and
// the old ones' UTF-16 length) are left in the slots for whoever mirrors the text.
TEST(Undo, AChangeAtManyRangesComesBackRangeByRange) {
    std::string note;
    for (int i = 0; i < 12; ++i)
        note += "Word one  two\n\n  thr\xC3\xA9" "e (four) and a longer run of plain words here\r\n\r\n"
                "five \xF0\x9F\x98\x80 six.\n\n\n   ";
    const std::string long_text(60, 'z');
    struct Case {
        const char* name;
        std::string typed;
        uint64_t step, length; // a range every `step` bytes, `length` bytes long
    } cases[] = {
        {"a letter at carets", "x", 37, 0},
        {"three ranges (no batch)", "y", 300, 2},
        {"ranges deleted across line ends", "", 29, 4},
        {"long ranges, recorded through the diff", long_text, 130, 55},
        {"ranges that touch", "ab", 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<range> ranges;
        for (uint64_t p = 1; p + c.length < note.size() && ranges.size() < (c.step == 300 ? 3u : 400u); p += c.step) {
            const uint64_t at = char_start(note, p);
            const uint64_t end = char_start(note, at + c.length);
            if (end < note.size() && (ranges.empty() || at >= range_max(ranges.back())))
                ranges.push_back({at, end - at});
        }
        GwPtr gw = make_gw(note, kOptions);
        gw_set_selections(gw.get(), ranges.data(), ranges.size());
        ASSERT_EQ(gw->selections->count, ranges.size());
        gw_replace_at_selections(gw.get(), c.typed.data(), c.typed.size());
        const std::string changed = gw_text(gw.get());
        ASSERT_NE(changed, note);
        expect_units_of_slots(note, gw.get(), ranges.size());

        ASSERT_TRUE(gw_undo(gw.get()));
        EXPECT_EQ(gw_text(gw.get()), note);
        expect_in_step(gw.get());
        GwPtr fresh = make_gw(note, kOptions);
        EXPECT_EQ(gw_count_line(gw.get()), gw_count_line(fresh.get()));
        EXPECT_EQ(gw_count_paragraph(gw.get()), gw_count_paragraph(fresh.get()));
        const uint64_t undone = gw->undo_slot_count;
        EXPECT_GT(undone, 1u);
        EXPECT_EQ(with_slots_applied(note, changed, gw->slot_inserted, gw->slot_replaced, undone), changed);
        EXPECT_EQ(with_slots_applied(changed, note, gw->slot_replaced, gw->slot_inserted, undone), note);
        expect_units_of_slots(changed, gw.get(), undone);
        EXPECT_FALSE(gw_can_undo(gw.get(), 1));

        ASSERT_TRUE(gw_redo(gw.get()));
        EXPECT_EQ(gw_text(gw.get()), changed);
        expect_in_step(gw.get());
        const uint64_t redone = gw->undo_slot_count;
        EXPECT_EQ(redone, undone);
        EXPECT_EQ(with_slots_applied(note, changed, gw->slot_replaced, gw->slot_inserted, redone), changed);
        expect_units_of_slots(note, gw.get(), redone);
        ASSERT_TRUE(gw_undo(gw.get()));
        EXPECT_EQ(gw_text(gw.get()), note);
    }
}

// One step made of edits in no order along the text is undone as one span.
TEST(Undo, EditsGroupedOutOfOrderComeBackAsOneSpan) {
    GwPtr gw = make_gw("0123456789abcdefghij", kOptions);
    const patch_group* position = gw_undo_stack_pointer(gw.get());
    gw_replace(gw.get(), 10, 1, "A", 1);
    gw_replace(gw.get(), 1, 2, "", 0);
    gw_replace(gw.get(), 15, 0, "++", 2);
    gw_collapse_undo_stack(gw.get(), position);
    EXPECT_EQ(gw_text(gw.get()), "03456789Abcdefg++hij");
    ASSERT_TRUE(gw_undo(gw.get()));
    EXPECT_EQ(gw_text(gw.get()), "0123456789abcdefghij");
    EXPECT_EQ(gw->undo_slot_count, 0u);
    EXPECT_TRUE(same_range(gw_last_modification_range(gw.get()), range{1, 16}));
    expect_in_step(gw.get());
}

} // namespace
