// SPDX-License-Identifier: MIT
#include "editor/tests/temp_folder.h"
#include "editor/tests/random_merge_cases.h"
#include "editor/three_way_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace KLBTextEngine;
using Kind = ThreeWayMerge::Kind;
using namespace merge_cases;

namespace {

// Checks mergeThreeWay in two ways: a table of hand-written cases with their exact results, and a
// batch of generated edits that carry their known answers. Both reduce the outcome to two: merged
// cleanly, or asked. The table runs each case with the two sides in either order and compares text
// only where a clean merge is expected. The generated run gathers its outcomes in a Tally and
// judges the totals after the loop, so it limits how often the merge asks as well as forbidding
// wrong merges.
struct MergeCase {
    const char* name;
    std::string base, ours, theirs;
    Kind kind; // Conflict and Ambiguous both mean the merge asks
    std::string merged; // for Clean
};

// A row marked Conflict also passes when the merge answers Ambiguous, and the other way round. The
// checks are non-fatal, so the caller still goes on to compare the text and try the swapped order.
void expectKind(Kind got, Kind expected) {
    if (expected == Kind::Clean)
        EXPECT_EQ(got, Kind::Clean);
    else
        EXPECT_NE(got, Kind::Clean) << "merged without asking";
}

TEST(ThreeWayMerge, Table) {
    const std::string meeting = "## Meeting\nTODO: call Bob.\n\n";
    // One line of 4000 characters with no line feed of its own. The two insertions built from it
    // differ only by a final y, so they are nearly equal lines but must both survive.
    const std::string big(4000, 'x');
    const MergeCase cases[] = {
        // The change stays on the copy it was made on, though the other side put
        // another copy of that paragraph in front of it.
        {"edit to the second of two equal paragraphs", meeting + "x\n" + meeting, meeting + meeting + "x\n" + meeting,
         meeting + "x\n## Meeting\nTODO: mail Bob.\n\n", Kind::Clean,
         meeting + meeting + "x\n## Meeting\nTODO: mail Bob.\n\n"},
        {"first and last line", "a\nb\nc\n", "A\nb\nc\n", "a\nb\nC\n", Kind::Clean, "A\nb\nC\n"},
        {"neighbouring lines", "a\nb\nc\n", "A\nb\nc\n", "a\nB\nc\n", Kind::Clean, "A\nB\nc\n"},
        {"the same change on both sides, and one more", "a\nb\nc\nd\n", "a\nB\nc\nd\n", "a\nB\nc\nD\n",
         Kind::Clean, "a\nB\nc\nD\n"},
        {"two large insertions in different places", "head\nmiddle\ntail\n", "head\n" + big + "\nmiddle\ntail\n",
         "head\nmiddle\n" + big + "y\ntail\n", Kind::Clean, "head\n" + big + "\nmiddle\n" + big + "y\ntail\n"},
        {"different words of one line", "Call Bob about the sink on Thursday.\n", "Call Bob about the tap on Thursday.\n",
         "Mail Bob about the sink on Thursday.\n", Kind::Clean, "Mail Bob about the tap on Thursday.\n"},
        {"the same word changed differently", "Call Bob on Thursday.\n", "Call Bob on Friday.\n",
         "Call Bob on Monday.\n", Kind::Conflict, ""},
        {"one side deleted what the other changed", "a\nb\nc\n", "a\nc\n", "a\nB\nc\n", Kind::Conflict, ""},
        // Which of the equal lines the insertion went next to decides where the
        // other side's change lands: not unique.
        {"a line inserted into a run of equal lines", "a\na\n", "a\na\na\n", "a\nb\n", Kind::Ambiguous, ""},
        {"a line deleted from a run of equal lines", "x\nx\ny\n", "x\ny\n", "x\nX\ny\n", Kind::Ambiguous, ""},
        {"no final line feed", "a\nb", "A\nb", "a\nb!", Kind::Clean, "A\nb!"},
        {"characters of several lengths", "Caf\xC3\xA9 \xE2\x80\x94 ok\nGr\xC3\xBC\xC3\x9F" "e\n",
         "Caf\xC3\xA9 \xE2\x80\x94 fine\nGr\xC3\xBC\xC3\x9F" "e\n", "Caf\xC3\xA9 \xE2\x80\x94 ok\n\xF0\x9F\x98\x80\n",
         Kind::Clean, "Caf\xC3\xA9 \xE2\x80\x94 fine\n\xF0\x9F\x98\x80\n"},
    };
    for (const MergeCase& c : cases) {
        // Failures raised inside expectKind point at the helper's own lines; the trace adds which
        // row was running.
        SCOPED_TRACE(c.name);
        const ThreeWayMerge m = mergeThreeWay(c.base, c.ours, c.theirs);
        expectKind(m.kind, c.kind);
        if (c.kind == Kind::Clean) {
            EXPECT_EQ(m.text, c.merged);
        }
        // The merge does not depend on which side is which.
        const ThreeWayMerge swapped = mergeThreeWay(c.base, c.theirs, c.ours);
        expectKind(swapped.kind, c.kind);
        if (c.kind == Kind::Clean) {
            EXPECT_EQ(swapped.text, c.merged);
        }
    }
}

struct Tally {
    size_t wrong = 0;           // merged without asking, and not the answer
    size_t ambiguousMerged = 0; // an ambiguous case merged without asking
    // Conflict and Ambiguous answers together, whether or not the case was ambiguous.
    size_t asked = 0;
};

TEST(ThreeWayMerge, RandomNotesWithKnownAnswers) {
    const std::vector<RandomCase> cases = randomMergeCases(1200);
    Tally ours;
    size_t ambiguous = 0;
    for (const RandomCase& c : cases) {
        // Each edit is applied to the untouched base, so neither side contains the other's change.
        const ThreeWayMerge m = mergeThreeWay(joined(c.base), joined(applied(c.base, c.ours)), joined(applied(c.base, c.theirs)));
        // Counted before the early continue, so ambiguous cases that asked are included; the lower
        // bound on asked relies on this.
        ambiguous += c.ambiguous;
        if (m.kind != Kind::Clean) {
            ++ours.asked;
            continue;
        }
        // Counts even when the text equals the answer: a lucky choice still fails.
        if (c.ambiguous) ++ours.ambiguousMerged;
        if (m.text != c.answer) {
            ++ours.wrong;
            // Does not end the loop, so every wrong merge is shown. "ours at 3 -1 +2" reads as one
            // line removed and two added at position 3.
            ADD_FAILURE() << "ours at " << c.ours.at << " -" << c.ours.removed << " +" << c.ours.lines.size() << ", theirs at " << c.theirs.at << " -" << c.theirs.removed << " +" << c.theirs.lines.size() << "\nbase:\n" << joined(c.base) << "merged:\n" << m.text << "answer:\n" << c.answer;
        }
    }
    EXPECT_EQ(ours.wrong, 0u);
    EXPECT_EQ(ours.ambiguousMerged, 0u);
    // Every ambiguous case asks; the others are mostly merged.
    EXPECT_GE(ours.asked, ambiguous);
    // Without this bound a merge that asked every time would pass all the checks above. With 1200
    // cases at most 299 may ask, the ambiguous ones included.
    EXPECT_LT(ours.asked, cases.size() / 4);
    std::printf("%zu cases, %zu ambiguous: %zu asked, %zu wrong\n", cases.size(), ambiguous, ours.asked, ours.wrong);
}

} // namespace
