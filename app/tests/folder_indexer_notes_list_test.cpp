// SPDX-License-Identifier: MIT
// The notes list and the search field over a real folder indexer's search index.
#include <gtest/gtest.h>

#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>

#include <unistd.h>

#include "app/folder_indexer_notes_list.h"
#include "app/zp_search_field.h"

namespace {

using zephnote::search::KLBFolderIndexer;

TEST(FolderIndexerNotesList, ListAndFieldReadTheIndexersStore) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("notes-list-indexer-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  for (const char* name : {"a.md", "b.md"}) std::ofstream(folder / name) << "words of " << name;

  platform::UserDefaults defaults{std::filesystem::path()};
  defaults.registerDefaults({{"ZPHideFileExtension", true}, {"defaultSort", 2}});
  {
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
    const std::string order = customOrderString(defaults);
    list.setQuery(CachedQueryPtr(sqlite_cached_query_new(db, kNotesListSelectList, kNotesListTable, kNotesListWhere, order.c_str())));
    ASSERT_EQ(list.model()->rowCount(), 2);
    EXPECT_EQ(list.titleForRow(0), QString::fromUtf8("\u2691 b"));
    EXPECT_EQ(list.titleForRow(1), "a");
    EXPECT_EQ(list.rowForKey("a.md"), 1);

    ZPSearchField field(defaults);
    field.setQuery(CachedQueryPtr(sqlite_cached_query_new(db, "key", kNotesListTable, kNotesListWhere, order.c_str())));
    field.tagsChanged();
    QTest::keyClicks(&field, "#");
    EXPECT_EQ(field.tagCompletions(), QStringList{"#work"});
    field.clearSearch();
    QTest::keyClicks(&field, "a");
    EXPECT_EQ(field.text(), "a.md");
    EXPECT_EQ(field.selectedText(), ".md");
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
