// SPDX-License-Identifier: MIT
// The notes list and the search field over a real folder indexer's search index.
#include <gtest/gtest.h>

#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>
#include <utility>
#include <vector>

#include <unistd.h>

#include "app/folder_indexer_notes_list.h"
#include "app/zp_search_field.h"

namespace {

using zephnote::search::KLBFolderIndexer;

// Rows, a pin and a tag are put straight into the indexer's store without a pass over the folder.
// The list and the field then each read them through a query of their own on the same connection.
TEST(FolderIndexerNotesList, ListAndFieldReadTheIndexersStore) {
  // The process id in the name keeps test runs going on at the same time out of each other's
  // folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("notes-list-indexer-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // Each stream is a temporary, so its file is flushed and closed at the end of the statement,
  // before the indexer is given the folder.
  for (const char* name : {"a.md", "b.md"}) std::ofstream(folder / name) << "words of " << name;

  platform::UserDefaults defaults{std::filesystem::path()};
  defaults.registerDefaults({{"ZPHideFileExtension", true}, {"defaultSort", 2}});
  {
    // Declared first in this block so that it is destroyed last: the list, the field and their
    // queries all use its database connection. The block ends before the folder is removed.
    KLBFolderIndexer indexer;
    indexer.setFolderURL(folder.string());
    ASSERT_TRUE(indexer.createNewIndex(":memory:", ":memory:").ok());
    for (const char* key : {"a.md", "b.md"})
      ASSERT_TRUE(indexer.db()->index_text(key, key, 1, indexer.bloomConfigIndex()).ok());
    indexer.pinFileKey("b.md", true);
    indexer.addTag("work", "a.md");

    ZPFolderIndexerNotesList seen(indexer);
    ZPNotesTableView list(defaults);
    list.hideRowID = true;
    list.setIndexer(&seen);
    sqlite3* db = indexer.db()->connection();
    // The order is built from the defaults, so they have to be registered before this line.
    const std::string order = customOrderString(defaults);
    list.setQuery(CachedQueryPtr(sqlite_cached_query_new(db, kNotesListSelectList, kNotesListTable, kNotesListWhere, order.c_str())));
    ASSERT_EQ(list.model()->rowCount(), 2);
    // b.md comes first because it is pinned, and its title carries the flag. Both titles lack
    // ".md" because ZPHideFileExtension is on, while rowForKey still takes the full key.
    EXPECT_EQ(list.titleForRow(0), QString::fromUtf8("\u2691 b"));
    EXPECT_EQ(list.titleForRow(1), "a");
    EXPECT_EQ(list.rowForKey("a.md"), 1);

    ZPSearchField field(defaults);
    // Same table, condition and order as the list's query, but with the key as its single column.
    field.setQuery(CachedQueryPtr(sqlite_cached_query_new(db, "key", kNotesListTable, kNotesListWhere, order.c_str())));
    // The tag was added before the field existed, so the field is told of it here, before "#" asks
    // for completions.
    field.tagsChanged();
    QTest::keyClicks(&field, "#");
    EXPECT_EQ(field.tagCompletions(), QStringList{"#work"});
    // Without this the "a" below would be typed after the "#" and continue a tag.
    field.clearSearch();
    QTest::keyClicks(&field, "a");
    // The typed "a" is completed to the first key that begins with it, and just the added ".md" is
    // selected.
    EXPECT_EQ(field.text(), "a.md");
    EXPECT_EQ(field.selectedText(), ".md");
  }
  std::filesystem::remove_all(folder);
}

// The list reads a search's marks through zephnote_mark while the indexer keeps them
// unwritten: as the user types, it shows the rows, in the order, that a list over the
// written column showed, here an indexer of the same folder whose stores write at once.
TEST(FolderIndexerNotesList, KeptMarksListTheRowsTheWrittenColumnListed) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("notes-list-marks-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::vector<std::pair<const char*, const char*>> notes = {
      {"stream.md", "a stream of data"},       {"start here.md", "start with the install #work"},
      {"Strategy.md", "plans for spring"},     {"python.md", "python error handling"},
      {"javascript.md", "javascript notes"},   {"install.md", "install with npm"},
      {"by hand.md", "install by hand"},       {"ignored stream.md", "stream"},
      {"pinned.md", "nothing to find"},        {"Old/streams.md", "error handling in streams"},
      {"plain.md", "words"},                   {"st.md", "st"},
  };
  for (const auto& [name, text] : notes) {
    // An ofstream creates no directories, and "Old/streams.md" needs "Old" to exist.
    std::filesystem::create_directories((folder / name).parent_path());
    std::ofstream(folder / name) << text;
  }
  platform::UserDefaults defaults{std::filesystem::path()};
  defaults.registerDefaults({{"ZPFilenameMatchesFirst", true}, {"defaultSort", 0}});
  {
    // Both indexers read one folder, but each has its own in-memory stores, so they differ only in
    // how they keep marks.
    KLBFolderIndexer kept, written;
    for (KLBFolderIndexer* indexer : {&kept, &written}) {
      indexer->setFolderURL(folder.string());
      ASSERT_TRUE(indexer->createNewIndex(":memory:", ":memory:").ok());
      // The pin, the ignore pattern and the dates below apply to notes from this pass, hence the
      // drain before them.
      indexer->indexFolder(std::nullopt, std::nullopt);
      indexer->drain();
      indexer->pinFileKey("pinned.md", true);
      indexer->setIgnorePatterns({"ignored%"});
      for (size_t i = 0; i < notes.size(); ++i)  // no two notes share a date: one order
        ASSERT_TRUE(indexer->db()->set_dates(notes[i].first, static_cast<int64_t>(1000 + i * 7 % 12), 0).ok());
    }
    ASSERT_TRUE(written.db()->keep_marks_unwritten(false).ok());

    ZPFolderIndexerNotesList seen(kept);
    ZPNotesTableView list(defaults);
    list.hideRowID = true;
    list.setIndexer(&seen);
    list.setQuery(CachedQueryPtr(sqlite_cached_query_new(kept.db()->connection(), kNotesListSelectList,
                                                         kNotesListTable, kNotesListWhere,
                                                         customOrderString(defaults).c_str())));
    // Keys are taken from the top row down, so comparing two results checks the order as well as
    // the set.
    auto listed = [&] {
      QStringList keys;
      for (int row = 0; row < list.model()->rowCount(); ++row) keys << list.fileKeyForRow(row);
      return keys;
    };
    auto listedByColumn = [&](sqlite3* db) {
      QStringList keys;
      sqlite3_stmt* s = nullptr;
      // The order is spelled out here instead of taken from customOrderString, so a mistake there
      // shows as a difference. Pinned notes are listed whatever their mark, and ignored ones only
      // if pinned.
      sqlite3_prepare_v2(db,
                         "SELECT key FROM BINDEX WHERE (pinned > 0) OR (match > 0 AND ignore = 0) "
                         "ORDER BY BINDEX.pinned DESC, BINDEX.match DESC, BINDEX.date DESC;",
                         -1, &s, nullptr);
      while (sqlite3_step(s) == SQLITE_ROW) keys << reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
      sqlite3_finalize(s);
      return keys;
    };
    // The queries grow letter by letter, are cleared, jump ahead and go back, since marks may
    // build on the search before. "install NOT" is an expression caught half typed, and "nothing"
    // occurs only in the pinned note.
    for (const char* query : {"s", "st", "str", "stream", "", "stream", "st", "#work", "python OR javascript",
                              "install NOT npm", "install NOT", "\"error handling\"", "ST", "nothing", ""}) {
      kept.setActiveQuery(query);
      written.setActiveQuery(query);
      // The application hears of the search from the indexer's delegate.
      sqlite_cached_query_note_change(list.query());
      // Both sides are read afresh on each try, as either may still be catching up with the query.
      EXPECT_TRUE(QTest::qWaitFor([&] { return listed() == listedByColumn(written.db()->connection()); }, 5000))
          << query << ": " << listed().join(", ").toStdString() << " against "
          << listedByColumn(written.db()->connection()).join(", ").toStdString();
    }
    // Written, the kept store's column lists the same.
    ASSERT_TRUE(kept.db()->write_marks().ok());
    // The last query set was the empty one, so the two columns are compared for that query alone.
    EXPECT_EQ(listedByColumn(kept.db()->connection()), listedByColumn(written.db()->connection()));
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
