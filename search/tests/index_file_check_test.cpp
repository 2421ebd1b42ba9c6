// SPDX-License-Identifier: MIT
// A cached index is taken only as this build wrote it: damaged filters, a checksum that
// no longer fits, a table gone, or objects of the file's own make the notebook index
// its folder again instead.
#include "search/folder_indexer.h"
#include "search/index_file_check.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;
using namespace zephnote::search;

namespace {

// These tests save a real index file and check when it may be used again. SetUp indexes nine small
// notes in memory, adds a tag and a pin and saves the result to search_. Each test then loads that
// file into a new indexer from fresh(), either untouched or after change_file() has altered it
// with plain SQL. walruses() tells whether an indexer knows all the notes, since the word is in
// each of them.
class CachedNotebook : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zephnote-cache-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(pattern.data()));
        root_ = pattern;
        notes_ = root_ / "notebook";
        // The index files lie beside the notebook and not in it, so indexing the folder does not
        // meet them.
        search_ = root_ / "cache" / "1";
        similarity_ = root_ / "cache" / "2";
        fs::create_directories(notes_);
        for (int i = 0; i < 9; ++i)
            std::ofstream(notes_ / ("note " + std::to_string(i) + ".md")) << "walrus number" << i << "\n";
        auto indexer = fresh();
        indexer->indexFolder(search_, similarity_);
        indexer->drain();
        // The tag and the pin must be set before saveDB, as the tests look for both in the saved
        // file.
        indexer->addTag("kept", "note 1.md");
        indexer->pinFileKey("note 2.md", true);
        indexer->saveDB(*indexer->db(), search_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // Returns an indexer with an empty index in memory. A failure is only an EXPECT, because
    // ASSERT needs a function that returns void.
    std::unique_ptr<KLBFolderIndexer> fresh() const {
        auto indexer = std::make_unique<KLBFolderIndexer>();
        indexer->setFolderURL(notes_.string());
        EXPECT_TRUE(indexer->createNewIndex(":memory:", ":memory:"));
        return indexer;
    }
    // Uses a connection of its own and closes it, so the change is in the file before the checks
    // open it.
    void change_file(const char* sql) const {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(search_.c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }
    static std::set<std::string> walruses(KLBFolderIndexer& indexer) {
        indexer.setActiveQuery("walrus");
        std::set<std::string> out;
        sqlite3_stmt* s = nullptr;
        // Bit 1 is the words' answer and 2 is the bonus for a query found in the key, so a value
        // of 3 counts and a value of 2 does not. The function exists only on a connection it was
        // registered on, hence the indexer's own.
        sqlite3_prepare_v2(indexer.db()->connection(),
                           "SELECT key FROM BINDEX WHERE zephnote_mark(rowid, match) & 1;", -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW)
            out.insert(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
        return out;
    }

    fs::path root_, notes_, search_, similarity_;
};

} // namespace

TEST_F(CachedNotebook, IntactFileIsTaken) {
    // An empty text means that no fault was found.
    EXPECT_EQ(index_file_fault(search_.c_str()), "");
    auto indexer = fresh();
    ASSERT_TRUE(indexer->loadCachedIndex(search_, similarity_));
    EXPECT_EQ(walruses(*indexer).size(), 9u);
    EXPECT_EQ(indexer->tagsForKey("note 1.md"), (std::set<std::string>{"kept"}));
}

TEST_F(CachedNotebook, DamagedOrForeignFilesAreRefused) {
    struct Case {
        const char* what;
        const char* damage;
    };
    // rowid % 3 = 0 leaves most filters intact, so a check of a few rows could miss the damage.
    // The second case keeps each blob's length: one of 100 bytes keeps 40 and gets 60 zeros, which
    // a test of sizes cannot see. The changed key must not be that of "note 2.md", whose pin is
    // looked for below. The last case keeps the table's name and alters only its definition.
    const Case cases[] = {
        {"filters cut short", "UPDATE BINDEX SET blob = substr(blob, 1, 60) WHERE rowid % 3 = 0;"},
        {"filter bits changed, sizes kept",
         "UPDATE BINDEX SET blob = substr(blob, 1, 40) || zeroblob(length(blob) - 40) WHERE rowid % 3 = 0;"},
        {"a key changed", "UPDATE BINDEX SET key = 'other.md' WHERE rowid = 2;"},
        {"the notes' table dropped", "DROP TABLE BINDEX;"},
        {"a tag table dropped", "DROP TABLE tag_key;"},
        {"a trigger of its own",
         "CREATE TRIGGER again AFTER UPDATE ON BINDEX BEGIN UPDATE BINDEX SET match = match; END;"},
        {"a view of its own", "CREATE VIEW everything AS SELECT * FROM BINDEX;"},
        {"a table of its own", "CREATE TABLE extra (x);"},
        {"a table made otherwise",
         "DROP TABLE tag_key; CREATE TABLE tag_key (t_id INTEGER, k_id INTEGER);"},
    };
    const fs::path good = root_ / "good";
    fs::copy_file(search_, good);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting each time from the good copy keeps one case's damage out of the next.
        fs::copy_file(good, search_, fs::copy_options::overwrite_existing);
        change_file(c.damage);
        EXPECT_NE(index_file_fault(search_.c_str()), "");
        // The pins a refused file still holds carry over to the index made anew.
        const std::vector<std::string> pins = pinned_keys_in_index_file(search_.c_str());
        // The pins are a column of BINDEX, so nothing is expected of them once that table is
        // dropped.
        if (std::string(c.damage).find("DROP TABLE BINDEX") == std::string::npos)
            EXPECT_EQ(pins, std::vector<std::string>{"note 2.md"});
        auto indexer = fresh();
        EXPECT_FALSE(indexer->loadCachedIndex(search_, similarity_));
        // What the application does then: index the folder again, in full.
        ASSERT_TRUE(indexer->createNewIndex(":memory:", ":memory:"));
        indexer->indexFolder(std::nullopt, std::nullopt);
        indexer->drain();
        // All nine must be found again, which shows that no cut or zeroed filter from the refused
        // file is still in use.
        EXPECT_EQ(walruses(*indexer).size(), 9u);
    }
}
