// SPDX-License-Identifier: MIT
// An edit inside a long list re-parses only the items around it; the styles must still
// be those a full re-highlight of the new text gives, edit after edit, also once edits
// before the list have moved it.
#include "editor/tests/highlight_compare.h"
#include "editor/tests/storage_fixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace {

QString longLists() {
    QString note = "# Lists\n\nBefore the lists.\n\n";
    for (int i = 0; i < 400; ++i)
        note += QString("* bullet %1 with *emphasis* and `code` 😀\n").arg(i);
    note += "\nBetween the lists.\n\n";
    for (int i = 1; i <= 400; ++i)
        note += QString("%1. numbered %2 with **strong** 中文\n").arg(i).arg(i);
    note += "\nAfter the lists.\n";
    return note;
}

TEST(ListItemsTest, EditsInsideLongListsEndWithTheFullHighlightsStyles) {
    const AnchoredEdit edits[] = {
        {"Return with a new item", "bullet 200 with", 30, 0, "\n* "},
        {"a letter in an item", "bullet 150 with", 3, 0, "x"},
        {"emphasis opened in an item", "bullet 151 with", 0, 0, "*"},
        {"an item's marker taken away", "* bullet 152 with", 0, 2, ""},
        {"a blank line between items", "bullet 153 with", -2, 0, "\n"},
        {"a nested item", "bullet 154 with", 15, 0, "\n  * nested *deep*"},
        {"a paragraph splitting the list", "* bullet 155 with", 0, 0, "\nText\n\n"},
        {"an item joined to the one before", "* bullet 156 with", -1, 1, ""},
        {"a fence inside an item", "bullet 157 with", 0, 0, "```"},
        {"the first item", "bullet 0 with", 0, 0, "y"},
        {"the second item", "bullet 1 with", 0, 0, "y"},
        {"the item before the last", "bullet 398 with", 0, 0, "y"},
        {"the last item", "bullet 399 with", 0, 0, "y"},
        {"Return in a numbered list", "numbered 200 with", 10, 0, "\n201. "},
        {"a bullet inside the numbered list", "numbered 300 with", -5, 0, "* "},
        {"a heading marker at an item", "* bullet 160", 0, 2, "# "},
    };
    for (const AnchoredEdit& edit : edits) {
        SCOPED_TRACE(edit.name);
        StorageFixture f;
        f.create();
        f.storage->loadThemeFromString(kCompareTheme);
        QString text = longLists();
        f.load(text);
        const qsizetype at = text.indexOf(QString::fromUtf8(edit.anchor)) + edit.offset;
        ASSERT_GE(at, 0);
        f.type(uint64_t(at), QString::fromUtf8(edit.text), uint64_t(edit.replaced));
        text.replace(at, edit.replaced, QString::fromUtf8(edit.text));
        QCoreApplication::processEvents();
        expectStylesOfWholeHighlight(*f.storage, text);
        ASSERT_TRUE(f.storage->undo());
        expectStylesOfWholeHighlight(*f.storage, longLists());
    }
}

TEST(ListItemsTest, ListsMovedByEarlierEditsAreReparsedAtTheirItems) {
    StorageFixture f;
    f.create();
    f.storage->loadThemeFromString(kCompareTheme);
    QString text = longLists();
    f.load(text);
    // Edits before each list move it (only its place in the cache, not its items), then
    // edits inside it must find their items; Return twice, as typing a new item does.
    const std::pair<const char*, const char*> edits[] = {
        {"Before the lists", "More before. "}, {"bullet 100 with", "\n* "},   {"bullet 300 with", "z"},
        {"Between the lists", "# "},           {"numbered 50 with", "\n51. "}, {"bullet 101 with", "\n* "},
        {"numbered 51 with", "**"},            {"Lists", "Two "},             {"numbered 399 with", "w"},
        {"bullet 250 with", "\n* new *one*"},  {"bullet 251 with", "\n* "},
    };
    for (const auto& [anchor, typed] : edits) {
        const qsizetype at = text.indexOf(anchor);
        ASSERT_GE(at, 0) << anchor;
        f.type(uint64_t(at), typed);
        text.insert(at, typed);
        QCoreApplication::processEvents();
        expectStylesOfWholeHighlight(*f.storage, text);
    }
}

} // namespace
