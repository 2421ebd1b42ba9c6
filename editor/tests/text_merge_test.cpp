// SPDX-License-Identifier: MIT
#include "editor/line_endings.h"
#include "editor/selection_anchors.h"
#include "editor/tests/temp_folder.h"
#include "editor/text_decoding.h"
#include "editor/text_merge.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;
using namespace KLBTextEngine;

namespace {

const std::string kBase = "Shopping list\n\n"
                          "The quick brown fox jumps over the lazy dog near the river bank.\n\n"
                          "Remember to water the plants on the balcony before leaving.\n\n"
                          "Call the plumber about the kitchen sink on Thursday morning.\n";

// The UTF-16 range of the first `word` in ASCII `text`.
range wordRange(const std::string& text, const std::string& word) {
    return range_make(text.find(word), word.size());
}

std::string selected(const std::string& text, range r) {
    return text.substr(r.location, r.length); // ASCII texts: UTF-16 units are bytes
}

TEST(TextMerge, EqualSidesGiveTheEditorText) {
    const MergeResult r = mergeOriginalString("something else entirely", "same", "same");
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.text, "same");
}

// The editor added a line at the top, another program changed the last line: both
// changes end up in the editor, which is told nothing.
TEST(TextMerge, DisjointEditsMergeSilently) {
    const std::string editor = "# Today\n\n" + kBase;
    std::string disk = kBase;
    disk.replace(disk.find("Thursday"), 8, "Friday");

    const MergeResult r = mergeOriginalString(kBase, disk, editor);
    EXPECT_TRUE(r.success);
    const std::string both = "# Today\n\n" + disk;
    EXPECT_EQ(r.text, both);

    const OutsideChangeMerge m = mergeOutsideChange(kBase, disk, editor);
    EXPECT_EQ(m.kind, OutsideChangeMerge::Kind::Merged);
    EXPECT_EQ(m.mergedText, both);
    EXPECT_FALSE(m.conflict);
}

// Another program appended a paragraph and rewrote the first line while the user had
// "lazy dog" selected and typed elsewhere: after the merge the selection is mapped onto
// the merged text and still covers "lazy dog".
TEST(TextMerge, SelectionFollowsTheSameWordsThroughAMerge) {
    std::string editor = kBase;
    editor.replace(editor.find("balcony"), 7, "terrace");
    const range selection = wordRange(editor, "lazy dog");
    const SelectionAnchors anchors = saveRange(editor, selection);

    const std::string disk = "Shopping list for the weekend trip\n" +
                             kBase.substr(kBase.find('\n')) +
                             "\nA new paragraph written by another program.\n";
    const OutsideChangeMerge m = mergeOutsideChange(kBase, disk, editor);
    ASSERT_EQ(m.kind, OutsideChangeMerge::Kind::Merged);
    EXPECT_NE(m.mergedText.find("terrace"), std::string::npos);
    EXPECT_NE(m.mergedText.find("weekend trip"), std::string::npos);
    EXPECT_NE(m.mergedText.find("another program"), std::string::npos);

    const range restored = restoreRange(m.mergedText, anchors);
    EXPECT_EQ(selected(m.mergedText, restored), "lazy dog");
    EXPECT_EQ(restored.location, m.mergedText.find("lazy dog"));
}

// Both sides rewrote the same sentence differently: no direction places every hunk.
// Nothing is lost: both whole versions come back with the reason.
TEST(TextMerge, ConflictingEditsKeepBothVersions) {
    std::string editor = kBase, disk = kBase;
    editor.replace(editor.find("quick brown fox jumps"), 21, "slow grey cat sleeps");
    disk.replace(disk.find("quick brown fox jumps"), 21, "small red hen runs");

    const MergeResult r = mergeOriginalString(kBase, disk, editor);
    EXPECT_FALSE(r.success);

    const OutsideChangeMerge m = mergeOutsideChange(kBase, disk, editor);
    ASSERT_EQ(m.kind, OutsideChangeMerge::Kind::Conflict);
    ASSERT_TRUE(m.conflict);
    EXPECT_EQ(m.conflict->diskText, disk);
    EXPECT_EQ(m.conflict->editorText, editor);
    EXPECT_EQ(m.conflict->reason, kMergeFailedReason);
    EXPECT_TRUE(m.mergedText.empty());
}

// Both sides only inserted text, at the same place: another program appended a line
// while the user typed at the end of the note, or both added a line at the top or
// after the same paragraph. No context of either hunk is left on the other side, yet
// nothing conflicts: both insertions are kept, the disk's first.
TEST(TextMerge, InsertionsAtTheSamePlaceAreBothKept) {
    const std::string afterFox = "river bank.\n\n";
    const size_t middle = kBase.find(afterFox) + afterFox.size();
    struct Case {
        const char* what;
        size_t at;
        std::string disk, editor;
    };
    const Case cases[] = {
        {"at the end", kBase.size(), "Added by the clipper.\n", "Typed by the user at the end.\n"},
        {"at the start", 0, "# Heading from the phone\n", "# Heading typed here\n"},
        {"after the same paragraph", middle, "A paragraph synced in.\n\n", "A paragraph typed here.\n\n"},
        {"characters of several lengths", kBase.size(), "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80\n", "Caf\xC3\xA9 \xE2\x80\x94 ok\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string disk = kBase, editor = kBase, both = kBase;
        disk.insert(c.at, c.disk);
        editor.insert(c.at, c.editor);
        both.insert(c.at, c.disk + c.editor);
        const OutsideChangeMerge m = mergeOutsideChange(kBase, disk, editor);
        EXPECT_EQ(m.kind, OutsideChangeMerge::Kind::Merged);
        EXPECT_EQ(m.mergedText, both);
    }
}

// The second direction is tried when the first fails, and its own outcome is reported:
// a change the disk made inside text the editor deleted cannot be laid onto the
// editor's text, yet the editor's deletion cannot be laid onto the disk text either.
TEST(TextMerge, SecondDirectionDecides) {
    std::string editor = kBase, disk = kBase;
    editor.erase(editor.find("Remember"), std::string("Remember to water the plants on the "
                                                      "balcony before leaving.\n\n")
                                              .size());
    disk.replace(disk.find("water the plants"), 16, "feed the cat");
    const MergeResult r = mergeOriginalString(kBase, disk, editor);
    EXPECT_FALSE(r.success);
    ASSERT_TRUE(r.text);
    // What could be placed is the editor text (the second direction's target).
    EXPECT_EQ(r.text->find("Remember"), std::string::npos);
}

TEST(TextMerge, EditorAlreadyHoldsTheChange) {
    std::string changed = kBase;
    changed.replace(changed.find("Thursday"), 8, "Friday");
    const OutsideChangeMerge m = mergeOutsideChange(kBase, changed, changed);
    EXPECT_EQ(m.kind, OutsideChangeMerge::Kind::EditorUpToDate);
}

// Texts with characters of several UTF-8 lengths merge into valid UTF-8.
TEST(TextMerge, MultibyteTextsMerge) {
    const std::string base = "Caf\xC3\xA9 \xE2\x80\x94 na\xC3\xAFve r\xC3\xA9sum\xC3\xA9\n\n"
                             "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\n\n"
                             "Smile \xF0\x9F\x98\x80 at the end of the note.\n";
    const std::string editor = "\xC3\x9C"
                               "berschrift\n\n" +
                               base;
    std::string disk = base;
    disk.replace(disk.find("Smile"), 5, "Grin");
    const OutsideChangeMerge m = mergeOutsideChange(base, disk, editor);
    ASSERT_EQ(m.kind, OutsideChangeMerge::Kind::Merged);
    EXPECT_EQ(m.mergedText, "\xC3\x9C"
                            "berschrift\n\n" +
                                disk);
}

// An input holding a NUL character cannot go through the NUL-terminated diff library
// without losing what follows it: it is a conflict, never a silent cut.
TEST(TextMerge, NulCharacterIsAConflict) {
    const std::string editor = kBase + "tail\0hidden"s;
    const OutsideChangeMerge m = mergeOutsideChange(kBase, kBase + "x", editor);
    ASSERT_EQ(m.kind, OutsideChangeMerge::Kind::Conflict);
    EXPECT_EQ(m.conflict->editorText, editor);
    EXPECT_EQ(m.conflict->diskText, kBase + "x");
}

// The whole road over files: the baseline was saved with Windows line endings, another
// program saved a change, and reading both back and merging with the editor keeps
// every change.
TEST(TextMerge, OutsideChangeReadFromFile) {
    TempFolder folder;
    const auto file = folder.write("note.md", convertStringToWindowsLineEndings(kBase));
    const auto baseline = textFromData(readBytes(file));
    ASSERT_EQ(baseline, kBase);

    std::string disk = kBase + "\nAdded by the other program.\n";
    folder.write("note.md", convertStringToOldMacLineEndings(disk));
    const auto now = textFromData(readBytes(file));
    ASSERT_EQ(now, disk);

    const std::string editor = "# Today\n\n" + kBase;
    const OutsideChangeMerge m = mergeOutsideChange(*baseline, *now, editor);
    ASSERT_EQ(m.kind, OutsideChangeMerge::Kind::Merged);
    EXPECT_EQ(m.mergedText, "# Today\n\n" + disk);
}

} // namespace

namespace {

// The outside change as the file manager merges it: a change stays on the copy of a
// repeated paragraph it was made on (or the user is asked), changes to different lines
// merge, and a change whose place among equal lines is not unique asks.
TEST(TextMerge, OutsideChangesMergeByPosition) {
    using Kind = OutsideChangeMerge::Kind;
    const std::string meeting = "## Meeting\nTODO: call Bob.\n\n";
    struct Case {
        const char* name;
        std::string base, disk, editor;
        Kind kind;
        std::string merged;
    };
    const Case cases[] = {
        {"the editor's edit to the second of two equal paragraphs", meeting + "x\n" + meeting,
         meeting + meeting + "x\n" + meeting, meeting + "x\n## Meeting\nTODO: mail Bob.\n\n", Kind::Merged,
         meeting + meeting + "x\n## Meeting\nTODO: mail Bob.\n\n"},
        {"first line on disk, last in the editor", "a\nb\nc\n", "A\nb\nc\n", "a\nb\nC\n", Kind::Merged, "A\nb\nC\n"},
        {"the same change on both sides, and one more on each", "a\nb\nc\nd\ne\n", "a\nB\nc\nD\ne\n",
         "a\nB\nc\nd\nE\n", Kind::Merged, "a\nB\nc\nD\nE\n"},
        {"a line inserted into a run of equal lines", "a\na\n", "a\na\na\n", "a\nb\n", Kind::Conflict, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OutsideChangeMerge m = mergeOutsideChange(c.base, c.disk, c.editor);
        EXPECT_EQ(m.kind, c.kind);
        if (c.kind == Kind::Merged) {
            EXPECT_EQ(m.mergedText, c.merged);
        } else {
            ASSERT_TRUE(m.conflict);
            EXPECT_EQ(m.conflict->diskText, c.disk);
            EXPECT_EQ(m.conflict->editorText, c.editor);
        }
    }
}

} // namespace
