// SPDX-License-Identifier: MIT
#include "processor/char.h"
#include "processor/d_string.h"
#include "textengine/patch.h"
#include "textengine/tests/diff_runs.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Counts the hunks linked through next; a null chain has length 0.
size_t chain_length(const patch* p) {
    size_t n = 0;
    for (; p; p = p->next)
        ++n;
    return n;
}

class Patch : public ::testing::Test {
  protected:
    SettingsPtr settings{dmp_default_settings()};

    // The texts are passed as C strings, so a zero byte would end them early. The returned pointer
    // owns the whole chain.
    PatchPtr make(const std::string& a, const std::string& b) {
        return PatchPtr(dmp_patch_from_old_new(a.c_str(), b.c_str(), settings.get()));
    }
    // The result is copied before the smart pointer releases the library's string. A null result
    // shows up as "<null>", which keeps it apart from an empty text.
    std::string apply(const patch* chain, const std::string& text, bool* ok) {
        CStringPtr out(dmp_apply_patch_to_string(chain, text.c_str(), ok, settings.get()));
        return out ? std::string(out.get()) : std::string("<null>");
    }
};

// "brown" begins at byte 10 and four bytes of context are kept on each side, so the hunk starts at
// 6. It covers 4 + 5 + 4 = 13 bytes of the old text and 4 + 3 + 4 = 11 of the new one.
TEST_F(Patch, OneHunkWithContext) {
    PatchPtr p = make("The quick brown fox", "The quick red fox");
    ASSERT_EQ(chain_length(p.get()), 1u);
    EXPECT_EQ(p->start1, 6u);
    EXPECT_EQ(p->start2, 6u);
    EXPECT_EQ(p->length1, 13u);
    EXPECT_EQ(p->length2, 11u);
    EXPECT_EQ(runs_of(p->diffs), (Runs{{E, "ick "}, {D, "brown"}, {I, "red"}, {E, " fox"}}));

    struct Case {
        const char* text;
        const char* result;
        bool applied;
    };
    const Case cases[] = {
        {"The quick brown fox", "The quick red fox", true},
        {"Well, the quick brown fox", "Well, the quick red fox", true}, // 6 bytes later
        {"xyz", "xyz", false},
    };
    // The flag starts as the opposite of what is expected, so a call that leaves it untouched
    // fails the check.
    for (const Case& c : cases) {
        bool ok = !c.applied;
        EXPECT_EQ(apply(p.get(), c.text, &ok), c.result) << c.text;
        EXPECT_EQ(ok, c.applied) << c.text;
    }
}

// A change at byte 0 has no context before it, and one in the last byte has none after it. Both
// ends are tried because the padding has to supply the missing side and be gone from the result.
TEST_F(Patch, ChangeAtTheVeryStartUsesThePadding) {
    PatchPtr p = make("abc def", "xbc def");
    bool ok = false;
    EXPECT_EQ(apply(p.get(), "abc def", &ok), "xbc def");
    EXPECT_TRUE(ok);
    PatchPtr end = make("abc def", "abc deX");
    EXPECT_EQ(apply(end.get(), "abc def", &ok), "abc deX");
    EXPECT_TRUE(ok);
}

// Equal texts do not give a null chain, which would count as not applied. They give one patch
// without diffs, which fits a different text too, changes nothing and reports success.
TEST_F(Patch, EqualTextsGiveOneEmptyPatch) {
    PatchPtr p = make("same text", "same text");
    ASSERT_EQ(chain_length(p.get()), 1u);
    EXPECT_EQ(p->diffs, nullptr);
    bool ok = false;
    EXPECT_EQ(apply(p.get(), "other text", &ok), "other text");
    EXPECT_TRUE(ok);
}

// Without a chain the text comes back unchanged, and without a text the result is null; the flag
// is cleared in both cases. The null text goes straight to the library because the helper takes a
// std::string, which cannot be null.
TEST_F(Patch, NoChainOrNoTextIsNotApplied) {
    bool ok = true;
    EXPECT_EQ(apply(nullptr, "abc", &ok), "abc");
    EXPECT_FALSE(ok);
    PatchPtr p = make("a", "b");
    ok = true;
    EXPECT_EQ(dmp_apply_patch_to_string(p.get(), nullptr, &ok, settings.get()), nullptr);
    EXPECT_FALSE(ok);
    EXPECT_EQ(dmp_patch_from_old_new(nullptr, "x", settings.get()), nullptr);
}

TEST_F(Patch, LongHunksAreCutBeforeTheyAreApplied) {
    const std::string head = "The beginning of the text stays. ", tail = " and the end stays too.";
    const std::string a = head + std::string(40, 'A') + tail,
                      b = head + std::string(40, 'B') + tail;
    // The head is 33 bytes long, so with four bytes of context the hunk starts at 29 and spans 4 +
    // 40 + 4 = 48 bytes on both sides. That is longer than a bitap pattern may be, hence the cut.
    PatchPtr p = make(a, b);
    // One hunk, and the empty patch that the closing equality leaves.
    ASSERT_EQ(chain_length(p.get()), 2u);
    EXPECT_EQ(p->next->diffs, nullptr);
    EXPECT_EQ(p->start1, 29u);
    EXPECT_EQ(p->length1, 48u);
    EXPECT_EQ(p->length2, 48u);

    // The split changes the chain it is given, so it works on a copy and the uncut patch is left
    // for the apply at the end.
    PatchPtr cut(patch_copy(p.get()));
    EXPECT_EQ(patch_splitmax(cut.get(), settings.get()), cut.get()); // cut in place
    ASSERT_EQ(chain_length(cut.get()), 2u);
    const patch* first = cut.get();
    // The first piece deletes 23 of the 40 letters and keeps the next four as trailing context: 4
    // + 23 + 4 = 31 bytes of old text, of which 8 remain afterwards.
    EXPECT_EQ(runs_of(first->diffs), (Runs{{E, "ys. "}, {D, std::string(23, 'A')}, {E, "AAAA"}}));
    EXPECT_EQ(first->start1, 29u);
    EXPECT_EQ(first->length1, 31u);
    EXPECT_EQ(first->length2, 8u);
    // The second piece deletes the other 17 letters and carries the whole insertion. Only the old
    // side has to fit the limit, so a new side of 48 bytes is allowed.
    const patch* second = first->next;
    EXPECT_EQ(
        runs_of(second->diffs),
        (Runs{{E, "ys. "}, {D, std::string(17, 'A')}, {I, std::string(40, 'B')}, {E, " and"}}));
    // Once the first piece is applied, 23 bytes are gone. In the old text this piece therefore
    // starts at 29 + 23 = 52, but in the new text it is still at 29, four bytes before the
    // inserted letters at 33.
    EXPECT_EQ(second->start1, 52u);
    EXPECT_EQ(second->start2, 29u);
    EXPECT_EQ(second->length1, 25u);
    EXPECT_EQ(second->length2, 48u);

    bool ok = false;
    // The chain passed here is still uncut, so the apply function has to do the cutting itself.
    EXPECT_EQ(apply(p.get(), a, &ok), b);
    EXPECT_TRUE(ok);
}

TEST_F(Patch, PaddingWrapsTheFirstAndLastHunks) {
    // The change is at byte 0, so the first hunk starts with a deletion and the padding becomes an
    // equality of its own in front. At the other end the context "bc" has only two bytes, and two
    // bytes of padding fill it up to four.
    PatchPtr p = make("abc", "xbc");
    CStringPtr padding(patch_add_padding(p.get(), settings.get()));
    EXPECT_STREQ(padding.get(), "\x01\x02\x03\x04");
    Runs runs = runs_of(p->diffs);
    // Stops the test on an empty list, on which front and back would be undefined.
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.front(), (std::pair<int, std::string>{E, "\x01\x02\x03\x04"}));
    EXPECT_EQ(runs.back().second.substr(runs.back().second.size() - 2), "\x01\x02");
    EXPECT_EQ(p->start1, 0u);
}

// A hunk that fails does not stop the others, and a hunk holding only context
// (the empty patch left after a closing equality) can never fail.
TEST_F(Patch, FailedHunksAreReportedAndTheRestStillApplies) {
    const std::string part1 = "alpha beta gamma delta",
                      part2 = " epsilon zeta eta iota kappa lambda";
    // The long unchanged tail makes the comparison end in an equality, which leaves the third,
    // empty patch in the chain.
    const std::string tail(700, '.');
    const std::string a = part1 + part2 + tail;
    const std::string b = "alpha BETA gamma delta epsilon zeta eta iota KAPPA lambda" + tail;
    PatchPtr p = make(a, b);
    ASSERT_EQ(chain_length(p.get()), 3u); // two hunks and the empty one
    bool ok = true;
    // The first hunk's surroundings are gone; the second still applies.
    EXPECT_EQ(apply(p.get(), "alpha 1234 5678 delta" + part2 + tail, &ok),
              "alpha 1234 5678 delta epsilon zeta eta iota KAPPA lambda" + tail);
    EXPECT_FALSE(ok);
    // Text inserted before each hunk moves them 400 and 800 bytes; the empty hunk,
    // now far from both ends of the text, must not count as a failure.
    const std::string z(400, 'Z');
    ok = false;
    EXPECT_EQ(apply(p.get(), z + part1 + z + part2 + tail, &ok),
              z + "alpha BETA gamma delta" + z + " epsilon zeta eta iota KAPPA lambda" + tail);
    EXPECT_TRUE(ok);
}

// Each hunk is looked for where the drifts of all hunks before it put it: three
// hunks, each 400 bytes further from where it was made than the one before.
TEST_F(Patch, DriftAddsUpOverHunks) {
    const std::string parts[] = {"one two three four", " five six seven eight",
                                 " nine ten eleven twelve"};
    const std::string changed[] = {"one TWO three four", " five six SEVEN eight",
                                   " nine ten eleven TWELVE"};
    const std::string z(400, 'Z');
    PatchPtr p = make(parts[0] + parts[1] + parts[2], changed[0] + changed[1] + changed[2]);
    bool ok = false;
    // The hunks lie 400, 800 and 1200 bytes behind the places where they were made. Carrying over
    // only the latest shift would look for the third one far too early.
    EXPECT_EQ(apply(p.get(), z + parts[0] + z + parts[1] + z + parts[2], &ok),
              z + changed[0] + z + changed[1] + z + changed[2]);
    EXPECT_TRUE(ok);
}

// Text the patch never saw is never deleted with it: typed inside a word the patch
// deletes, the hunk is refused; typed next to it, the new text stays.
TEST_F(Patch, UnseenTextIsNeverDeleted) {
    // A fuzzy match may tolerate differences in the context, but the deleted text itself has to be
    // there unchanged. "brXXown" breaks that rule, while "fox!", "quack" and "fax" only touch the
    // surroundings and are kept.
    PatchPtr p = make("The quick brown fox jumps over", "The quick fox jumps over");
    bool ok = true;
    EXPECT_EQ(apply(p.get(), "The quick brXXown fox jumps over", &ok),
              "The quick brXXown fox jumps over");
    EXPECT_FALSE(ok);
    ok = false;
    EXPECT_EQ(apply(p.get(), "The quick brown fox! jumps over", &ok), "The quick fox! jumps over");
    EXPECT_TRUE(ok);
    // Changed around the hunk, the changes are kept and the deletion still made.
    ok = false;
    EXPECT_EQ(apply(p.get(), "The quack brown fax jumps over", &ok), "The quack fax jumps over");
    EXPECT_TRUE(ok);
}

TEST_F(Patch, MergeOfTwoEditedVersions) {
    const std::string base = "# Title\n\nFirst paragraph of the note.\n\nSecond paragraph here.\n";
    const std::string mine = "# Title\n\nFirst paragraph of my note.\n\nSecond paragraph here.\n";
    const std::string theirs =
        "# New title\n\nFirst paragraph of the note.\n\nSecond paragraph here.\n";
    // The low threshold accepts only a close match, so the title change must be found in nearly
    // identical surroundings. The other edit is in a different paragraph and stays as it is.
    settings->match_threshold = 0.1f;
    PatchPtr p = make(base, theirs);
    bool ok = false;
    EXPECT_EQ(apply(p.get(), mine, &ok),
              "# New title\n\nFirst paragraph of my note.\n\nSecond paragraph here.\n");
    EXPECT_TRUE(ok);
}

// Draws up to max_chars pieces, possibly none, so the length in bytes can be larger. The pick
// range of 0 to 9 must match the ten pieces. Two of them share the lead byte C3 and differ only in
// the second, which tempts a byte-wise diff to split a character.
std::string random_text(std::mt19937& rng, size_t max_chars) {
    static const char* const pieces[] = {
        "a",    "b", "c", " ", "\n", "\xC3\xA9", "\xC3\xA8", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
        "word "};
    std::uniform_int_distribution<size_t> len(0, max_chars), pick(0, 9);
    std::string s;
    for (size_t n = len(rng); n > 0; --n)
        s += pieces[pick(rng)];
    return s;
}

TEST_F(Patch, PropertyPatchFromAToBAppliedToAGivesB) {
    // The fixed seed makes a failing round repeatable. Each third round compares two unrelated
    // texts; the others make two to four small edits or, when the round number divides by four, a
    // single one.
    std::mt19937 rng(1214);
    for (int round = 0; round < 300; ++round) {
        std::string a = random_text(rng, 80), b = a;
        if (round % 3 == 0) {
            b = random_text(rng, 80);
        } else {
            for (int n = 1 + round % 4; n > 0; --n) {
                size_t at = std::uniform_int_distribution<size_t>(0, b.size())(rng);
                // Bytes of the form 10xxxxxx continue a character, so the position moves on to the
                // start of the next one or to the end of the text.
                while (at < b.size() && (static_cast<unsigned char>(b[at]) & 0xC0) == 0x80)
                    ++at;
                size_t cut = std::uniform_int_distribution<size_t>(0, 6)(rng);
                // The position never exceeds the size, so the subtraction cannot wrap. The clamp
                // comes before the loop below, which reads at the end of the cut and may only
                // lengthen it: a cut of 1 at the start of a three-byte character grows to 3.
                if (cut > b.size() - at) cut = b.size() - at;
                while (at + cut < b.size() &&
                       (static_cast<unsigned char>(b[at + cut]) & 0xC0) == 0x80)
                    ++cut;
                b.replace(at, cut, random_text(rng, 5));
            }
        }
        PatchPtr p = make(a, b);
        bool ok = false;
        std::string result = apply(p.get(), a, &ok);
        ASSERT_EQ(result, b) << "round " << round;
        ASSERT_TRUE(ok) << "round " << round;
        // Checks the chain itself as well as the result: a diff could split a character between
        // two runs and still join up correctly. A null from utf8_check means that no malformed
        // sequence was found.
        for (const patch* h = p.get(); h; h = h->next)
            for (const diff* d = h->diffs; d; d = d->next)
                ASSERT_EQ(utf8_check(d->text), nullptr) << "round " << round;
    }
}

} // namespace
