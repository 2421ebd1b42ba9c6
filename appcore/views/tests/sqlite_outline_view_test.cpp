// SPDX-License-Identifier: MIT
#include "appcore/views/klb_sqlite_outline_view.h"

#include "appcore/tests/cache_fixture.h"

#include <gtest/gtest.h>

#include <QHeaderView>

namespace {

// A table of contents: Intro (Intro A, Intro B (Intro B i)), Body, and an ignored row.
struct Toc {
    sqlite3* db = open_memory_db();
    // The parent column holds the tree, and each stored children count matches the rows that name
    // that row as parent: 2 for rowid 1 and 1 for rowid 3. Hidden has no parent either, so it
    // would show as a third top-level row if ignore were not honoured.
    Toc() {
        exec_sql(db, "CREATE TABLE toc (key TEXT, parent INTEGER, expanded INTEGER DEFAULT 0, children INTEGER DEFAULT 0,"
                     " ignore INTEGER DEFAULT 0, start INTEGER, len INTEGER);"
                     "INSERT INTO toc (rowid, key, parent, children, start, len) VALUES"
                     " (1, 'Intro', NULL, 2, 0, 10), (2, 'Intro A', 1, 0, 1, 3), (3, 'Intro B', 1, 1, 5, 4),"
                     " (4, 'Intro B i', 3, 0, 6, 1), (5, 'Body', NULL, 0, 20, 5);"
                     "INSERT INTO toc (rowid, key, parent, children, ignore, start, len) VALUES (6, 'Hidden', NULL, 0, 1, 30, 1);");
    }
    ~Toc() { sqlite3_close_v2(db); }
    // The WHERE clause asks for top-level rows and says nothing of ignore, so leaving out rowid 6
    // is up to the view.
    CachedQueryPtr query() const {
        return CachedQueryPtr(sqlite_cached_query_new(db, "rowid, key, expanded, children", "toc", "WHERE parent is NULL",
                                                      "ORDER BY start ASC"));
    }
    // Reads the column straight from the database, so a check on it shows what the view has
    // written, not what it holds in memory.
    int64_t expanded(int64_t rowid) const {
        sqlite_cell cell = sqlite_value_from_query(db, ("SELECT expanded FROM toc WHERE rowid = " + std::to_string(rowid)).c_str());
        return cell.value.integer;
    }
};

// Goes one level deep. The default parent, an invalid index, gives the top-level rows.
QStringList titles(const QAbstractItemModel* model, const QModelIndex& parent = {}) {
    QStringList out;
    for (int r = 0; r < model->rowCount(parent); ++r) out << model->index(r, 0, parent).data().toString();
    return out;
}

} // namespace

TEST(KLBSQLiteOutlineView, ColumnsAndRowsFollowTheTree) {
    Toc toc;
    KLBSQLiteOutlineView outline;
    // Set before setQuery, which builds the columns. With it children is left out; without it, as
    // in the second view below, children is listed.
    outline.hideChildrenCount = true;
    outline.setQuery(toc.query());
    EXPECT_EQ(outline.columnIdentifiers(), (QStringList{"key", "expanded"}));
    // Shown column 0 is key, which is column 1 of the query because the rowid that is not shown
    // comes first.
    EXPECT_EQ(outline.columnForTableColumn(0), 1);
    EXPECT_EQ(outline.SQLiteFrom(), "toc");
    EXPECT_EQ(titles(outline.model()), (QStringList{"Intro", "Body"})); // the ignored row is left out

    const QModelIndex intro = outline.model()->index(0, 0);
    EXPECT_EQ(titles(outline.model(), intro), (QStringList{"Intro A", "Intro B"}));
    EXPECT_TRUE(outline.model()->hasChildren(intro));
    EXPECT_FALSE(outline.model()->hasChildren(outline.model()->index(1, 0)));

    KLBSQLiteOutlineView kept;
    kept.setQuery(toc.query());
    EXPECT_EQ(kept.columnIdentifiers(), (QStringList{"key", "expanded", "children"}));
    kept.configureTable(); // a later build keeps every shown column
    EXPECT_EQ(kept.columnIdentifiers(), (QStringList{"rowid", "key", "expanded", "children"}));
}

TEST(KLBSQLiteOutlineView, StoredChildCountUnlessSearching) {
    Toc toc;
    // The stored count on Intro is left as it was, so it still says 2 while Intro B is the one
    // child that can be read.
    exec_sql(toc.db, "UPDATE toc SET ignore = 1 WHERE rowid = 2;");
    KLBSQLiteOutlineView outline;
    outline.setQuery(toc.query());
    KLBOutlineItem intro = *outline.itemForPK(1);
    EXPECT_EQ(outline.numberOfChildrenOfItem(&intro), 2); // stored, ignored child included
    // A null item stands for the root, whose children here are Intro and Body.
    EXPECT_EQ(outline.numberOfChildrenOfItem(nullptr), 2);
    // The model shows only the rows that can be read.
    EXPECT_EQ(titles(outline.model(), outline.model()->index(0, 0)), (QStringList{"Intro B"}));
}

TEST(KLBSQLiteOutlineView, ItemForPKGivesParentClauseAndRank) {
    Toc toc;
    KLBSQLiteOutlineView outline;
    outline.setQuery(toc.query());
    // Intro B follows Intro A by start (5 after 1), and ranks count from zero, so its childRank is
    // 1.
    auto item = outline.itemForPK(3);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->parentString, "parent = 1");
    EXPECT_EQ(item->parent, 1);
    EXPECT_EQ(item->childRank, 1);
    EXPECT_EQ(item->children, 1);
    auto top = outline.itemForPK(5);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->parentString, "parent is NULL");
    EXPECT_FALSE(top->parent);
    EXPECT_FALSE(outline.itemForPK(99));
    EXPECT_EQ(KLBSQLiteOutlineView::parentClauseForItem(nullptr), "parent is NULL");
}

TEST(KLBSQLiteOutlineView, ExpansionSurvivesAReloadAndARestart) {
    Toc toc;
    {
        // The inner scope destroys this view before the next one is made, so the open state can
        // reach the second view through the database alone.
        KLBSQLiteOutlineView outline;
        outline.setQuery(toc.query());
        outline.expand(outline.model()->index(0, 0)); // as a click on the disclosure triangle
        EXPECT_EQ(toc.expanded(1), 1);
        outline.reloadData();
        // The index is looked up by rowid again, since a QModelIndex is not meant to be kept
        // across changes to its model.
        ASSERT_TRUE(outline.indexForRowid(1).isValid());
        EXPECT_TRUE(outline.isExpanded(outline.indexForRowid(1)));
        EXPECT_FALSE(outline.isExpanded(outline.indexForRowid(3)));
    }
    KLBSQLiteOutlineView restarted;
    restarted.setQuery(toc.query());
    EXPECT_TRUE(restarted.isExpanded(restarted.indexForRowid(1)));
    restarted.collapse(restarted.indexForRowid(1));
    EXPECT_EQ(toc.expanded(1), 0);
}

TEST(KLBSQLiteOutlineView, ExpandAndCollapseWithChildren) {
    Toc toc;
    KLBSQLiteOutlineView outline;
    outline.setQuery(toc.query());
    KLBOutlineItem intro = *outline.itemForPK(1);
    // The flag takes in the descendants, so rowids 1 and 3 are both written as 1. The caller's own
    // item is updated as well.
    outline.expandItem(&intro, true);
    EXPECT_TRUE(intro.expanded);
    EXPECT_EQ(toc.expanded(1), 1);
    EXPECT_EQ(toc.expanded(3), 1);
    EXPECT_EQ(toc.expanded(2), 0); // no children: stays closed
    EXPECT_TRUE(outline.isExpanded(outline.indexForRowid(3)));

    // A null item with the flag set closes the tree from the root down, the nested Intro B
    // included.
    outline.collapseItem(nullptr, true);
    for (int64_t rowid = 1; rowid <= 6; ++rowid) EXPECT_EQ(toc.expanded(rowid), 0) << rowid;
    EXPECT_FALSE(outline.isExpanded(outline.indexForRowid(1)));
}

TEST(KLBSQLiteOutlineView, SortsCaseSensitively) {
    Toc toc;
    KLBSQLiteOutlineView outline;
    outline.setQuery(toc.query());
    outline.setSortDescriptors({{"key", false}});
    EXPECT_EQ(outline.orderClause(), "ORDER BY key DESC");
    EXPECT_EQ(titles(outline.model()), (QStringList{"Intro", "Body"}));
    // The descriptors become ORDER BY terms in list order, so start would decide between rows with
    // equal keys.
    outline.setSortDescriptors({{"key", true}, {"start", false}});
    EXPECT_EQ(outline.orderClause(), "ORDER BY key ASC,start DESC");
    EXPECT_EQ(titles(outline.model()), (QStringList{"Body", "Intro"}));
}
