// SPDX-License-Identifier: MIT
// An edit may change blocks other than the one it falls in: the block before it when no
// blank line parts them, the blocks after it, or blank lines at the end that belonged to
// no block. The re-style after the edit must reach them, so that the note ends styled as
// a whole highlight styles it.
// Each case is the smallest note found to show its fault.
#include "editor/tests/highlight_compare.h"
#include "editor/tests/storage_fixture.h"
#include "platform/serial_queue.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

// One edit of a small note, loaded and highlighted before it.
struct NoteEdit {
    const char* name;
    const char* note;
    int at;
    int replaced;
    const char* typed;
};

// Notes up to this many units are printed whole when they fail; of longer ones, the range
// that differs.
constexpr qsizetype kShownWhole = 400;

// One edit typed into a note already loaded.
struct Typed {
    int at;
    int replaced;
    const char* typed;
};

// Types the edits one after another into the note and expects the settled styles of a
// whole highlight.
void expectWholeStylesAfter(const char* name, const char* note, std::initializer_list<Typed> edits) {
    SCOPED_TRACE(name);
    platform::SerialQueue engineQueue("engine Q");
    StorageFixture f;
    f.create(&engineQueue);
    f.storage->loadThemeFromString(kEveryStyleTheme);
    f.load(QString::fromUtf8(note));
    for (const Typed& edit : edits) {
        f.type(uint64_t(edit.at), QString::fromUtf8(edit.typed), uint64_t(edit.replaced));
        settleHighlighting(*f.storage);
    }
    const QString after = f.storage->string();
    if (const auto diff = differenceFromWholeHighlight(*f.storage, kEveryStyleTheme))
        ADD_FAILURE() << "after the edit the range [" << diff->from << ", " << diff->to << ") of \""
                      << escaped(after.size() <= kShownWhole ? after : after.mid(diff->from, diff->to - diff->from))
                      << "\" is styled " << diff->edited << ", a whole pass " << diff->whole;
}

void expectWholeStylesAfter(const NoteEdit& edit) {
    expectWholeStylesAfter(edit.name, edit.note, {{edit.at, edit.replaced, edit.typed}});
}

TEST(EditReachTest, TheBlockBeforeTakesTheEditedLinesIn) {
    const NoteEdit edits[] = {
        // A custom tag opens an HTML block only where it cannot interrupt a paragraph.
        {"an HTML line that a letter makes a paragraph's", "A paragraph\n<div>\n", 13, 0, "x"},
        {"a link definition broken into a definition's lines", ": text\n[f]: x\n", 8, 0, "\n"},
        {"dashes split into a heading's underline", "Title\n--- \n", 8, 0, "\n"},
        // The quote's marker line after indented code in the quote makes no block, and the
        // paragraph the definition becomes goes on with the quote over it.
        {"a link definition made text under a quote's marker line", ">    code\n>\n[ref]: /url\n", 12, 0, "x"},
        // Indented code takes the blank lines after it in, and drops them at the text's end.
        {"a line deleted under indented code, a line of spaces after it", "    x\n\n\xC3\xA9\n\n  \n", 7, 2, ""},
        {"a line's text deleted under indented code, a line of spaces after it", "    x\n\n: \n  \n", 7, 2, ""},
    };
    for (const NoteEdit& edit : edits)
        expectWholeStylesAfter(edit);
}

// A line that opens a comment is an HTML block only while the comment closes, which it
// may do blocks later: up to a '>' or a blank line.
TEST(EditReachTest, ACommentsOpeningReadsAsItsCloseTellsBlocksLater) {
    const NoteEdit edits[] = {
        {"its close taken away", "Intro\n\n<!-- a\n# h\n- l\nb -->\n\nEnd.\n", 26, 1, ""},
        {"its close put back", "Intro\n\n<!-- a\n# h\n- l\nb --\n\nEnd.\n", 26, 0, ">"},
    };
    for (const NoteEdit& edit : edits)
        expectWholeStylesAfter(edit);
}

TEST(EditReachTest, TheEditedBlockTakesTheBlocksAfterItIn) {
    const NoteEdit edits[] = {
        {"a paragraph made an item of the list after the blank line", "Intro\n\n- b\n", 0, 0, "- "},
        {"a blank line deleted under a list item", "- \n\nn\n\nLast\n", 2, 1, ""},
        {"a definition's blank line deleted", "m\n:t\n\ne\n\nLast\n", 4, 1, ""},
        {"indented code made a list item over the blank line after it", "    :\n\n`", 0, 0, "-"},
    };
    for (const NoteEdit& edit : edits)
        expectWholeStylesAfter(edit);
}

// The re-styled blocks are parsed as a text of their own, whose last lines may read
// otherwise than with the lines after them.
TEST(EditReachTest, TheLastEditedLinesReadAsWithTheLinesAfterThem) {
    const NoteEdit edits[] = {
        {"a colon line between list items", "1. one\n: \n3. three\n", 6, 0, "Z"},
        {"an empty item before an HTML block", "Text\n* \n<div>\n", 0, 0, "x"},
    };
    for (const NoteEdit& edit : edits)
        expectWholeStylesAfter(edit);
}

// A block led by a space or a tab must read as after the line end before it (where one
// space is indentation, not text), and indented it may go on with the block above a
// blank line.
TEST(EditReachTest, ALineLedByABlankReadsAsAfterTheLineBefore) {
    const NoteEdit edits[] = {
        {"a line of one space and equals signs ended", "Text\n\n ==", 9, 0, "\n"},
        {"a paragraph indented by a tab after indented code", "    code\n\ne\n", 10, 0, "\tb"},
        {"a paragraph indented by spaces after indented code", "    code\n\ne\n", 10, 0, "    "},
        {"a line after one led by one space", "Text\n\n ==\n=", 11, 0, " "},
        {"typing after a last line led by one space", "Text\n\n --\n ", 11, 0, "9"},
        // The re-style steps off the blank line it would start at, onto a line led by a
        // space, and then back over that line too.
        {"typing after a blank line under a line led by one space", "Text\n\n ==\n\n", 11, 0, "x"},
        {"typing in a line led by one space two blocks under another", "Text\n\n --\n\n c", 13, 0, "9"},
        // More blocks led by a blank than the re-style steps back over: it starts on one,
        // whose single space still reads as indentation.
        {"a tab typed under more lines led by one space than are stepped back over",
         "\n ==\n \n 2\n\n h\n\n i", 17, 0, "\t"},
    };
    for (const NoteEdit& edit : edits)
        expectWholeStylesAfter(edit);
}

// Metadata is read only at the top, after the lines that may open it there.
TEST(EditReachTest, MetadataReadsAsAtTheTopOfTheNote) {
    const NoteEdit edits[] = {
        {"a metadata line deleted under an opening line and a title",
         "---\nTitle line\nauthor: Me\ndate: today\n\nText\n", 26, 12, ""},
        {"typing in metadata under an opening line and a title",
         "---\nTitle line\nauthor: Me\ndate: today\n\nText\n", 24, 0, "x"},
        // Metadata runs on over blocks up to the first blank line.
        {"the first line made metadata, and a line blocks later with it",
         "Title\n===\nx\n***\nDate: c\n\nEnd.\n", 5, 0, ": a"},
        // A line of dashes first opens it whatever the line after it is.
        {"a line of dashes that opened it made text, and a metadata line blocks later with it",
         "---\ntit\n> le: x\nsection: 1\n\nEnd\n", 2, 0, "x"},
        {"a line made metadata blocks after a line of dashes that opened it",
         "---\n# H\ntit\nabc\n\nEnd.\n", 12, 3, "k: v"},
    };
    for (const NoteEdit& edit : edits)
        expectWholeStylesAfter(edit);
}

// A fence near the edit makes the re-style parse on until its blocks meet the cached ones
// again, from the block before the edited one: that start steps back as any re-style's
// start does, over lines led by a space and to the top when metadata lies there.
TEST(EditReachTest, AFencesReStyleStartsWhereAnEditsWould) {
    const NoteEdit edits[] = {
        {"typing after a line led by one space under a fence in a list item", "+ ```\n ==\n ", 11, 0, "x"},
        {"lines deleted under a line led by one space after a fence", "/```\n\n ==\n-++}==========\n", 11, 14, ""},
        {"a heading deleted under metadata opened by dashes and a title",
         "---\n# Title\nauthor: Me\ndate: today\n---\n\n### Head\n\n```\ncode\n```\n", 40, 9, ""},
    };
    for (const NoteEdit& edit : edits)
        expectWholeStylesAfter(edit);
}

// A line end typed in the blank line after a fence, in a note longer than the first
// window a fence's re-style parses: the new blank block meets a cached one right where
// the edit ends, and the line that the document split off there is styled again too.
TEST(EditReachTest, TheLineSplitOffAfterAFenceKeepsItsStyles) {
    std::string note = "```\n```\n\nSee the `foo` package.\n\n";
    while (note.size() < 8 * 1024)
        note += "Paragraph with `code` and *emphasis*.\n\n";
    expectWholeStylesAfter({"a line end before a paragraph after a fence", note.c_str(), 9, 0, "\n"});
}

// An edit in a fence of a note longer than the last window a fence's re-style parses at
// once, with no blank line after the fence to meet the cached blocks at: the blocks up to
// the last one the window ends are styled, and the rest in the background. A paragraph
// that the window's end cuts goes on past it, here with a line indented as code would be.
TEST(EditReachTest, AParagraphCutByAFencesLastWindowGoesOnPastIt) {
    std::string note = "```\n";
    while (note.size() < 16 * 1024 - 150)
        note += "code line\n";
    note += "```\n" + std::string(300, 'x') + "\n      continued by an indented line.\n";
    expectWholeStylesAfter({"a letter typed in the fence", note.c_str(), 4, 0, "x"});
}

// A fence opened in the note's first block, with nothing closing it in the last window a
// fence's re-style parses at once: the window holds one block, which goes on past it, so
// nothing settles there and the background parses from that block's start (parsed from
// the window's end, the rest read as paragraphs outside the fence).
TEST(EditReachTest, AFenceOpenedAtTheTopOfALongNoteRunsToItsEnd) {
    std::string note;
    while (note.size() < 24 * 1024)
        note += "A paragraph of the note.\n\n";
    expectWholeStylesAfter({"a fence typed before the first paragraph", note.c_str(), 0, 0, "```"});
}

// A last line that makes no block (a quote marker led by a space after a quote) is re-styled
// with the last block, and the blocks kept for the next edit are those a whole parse makes.
TEST(EditReachTest, TypingInALastLineThatMakesNoBlock) {
    expectWholeStylesAfter("three edits at a last quote marker", "> \n1.   {>\n>\n> ",
                           {{13, 0, " "}, {15, 0, "- "}, {13, 0, " >-  \n"}});
}

TEST(EditReachTest, ABlockTakesTheBlankLinesAtTheEndIn) {
    const NoteEdit edits[] = {
        {"indented code made a list item over the last blank lines", "Text\n\n    >\n\n", 9, 0, "-"},
        {"a bullet before the last space", "Text\n\n ", 6, 0, "*"},
        // Typed into the blank lines after the last block, which the map holds no block for.
        {"a tab-indented line after indented code", "    e\n\n", 7, 0, "\tb"},
        {"spaces on a blank line after indented code", "    m\n\n\n", 7, 0, "  "},
        // A fence left open runs to the end of the text, and the list's last space after
        // it is in no block.
        {"a closing fence broken above a list", "```\n```\n+ ", 4, 0, "x"},
        // The re-style reaches over the blank line to the last block, an HTML block, and on
        // to the text's end: the list marker ending it reads as one only with the space
        // after it, which is in no block.
        {"a paragraph made an item before a last HTML block", "r\n\n<!--\n+ ", 0, 0, "+ "},
    };
    for (const NoteEdit& edit : edits)
        expectWholeStylesAfter(edit);
}

} // namespace
