// SPDX-License-Identifier: MIT
#include "editor/document_database.h"
#include "editor/document_lists.h"

#include "processor/d_string.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <thread>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using editor::DocumentDatabase;

namespace {

// Each test parses short notes with the processor, hands the finished engine to a process call of
// the database with a number that stamps the tables, and then reads the SQLite tables back as text
// to compare them with literal rows. The asset tests add a small folder on disk, against which
// relative paths are resolved. The last test skips parsing and sets two threads on one database to
// show that its transactions exclude each other.
constexpr uint64_t kExtensions = EXT_COMPLETE | EXT_NOTES | EXT_CRITIC;

// A processor engine that has parsed `text` and written it as HTML, as a run leaves it.
struct ParsedNote {
    explicit ParsedNote(const std::string& text) : engine(orv_engine_create_with_string(text.c_str(), kExtensions)) {
        html.reset(orv_engine_convert_to_data(engine, EXPORT_HTML_ASSETS, nullptr));
    }
    // The engine is freed here, and html only after it, because members are destroyed once the
    // destructor's body has run.
    ~ParsedNote() { orv_engine_free(engine, true); }
    orv_engine* engine;
    DStringPtr html;
};

// Rows of a query as "a|b|c" lines.
std::vector<std::string> rows(sqlite3* db, const char* sql) {
    std::vector<std::string> out;
    sqlite3_stmt* s = nullptr;
    // A failed prepare is reported without ending the test: the statement stays null, stepping it
    // returns an error instead of a row, finalizing it does nothing, and the caller gets an empty
    // list.
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    while (sqlite3_step(s) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(s); ++i) {
            if (i)
                row += '|';
            // SQLite gives a null pointer for an SQL NULL, and its text lasts only until the next
            // step, so it is copied into the row at once.
            const auto* v = sqlite3_column_text(s, i);
            row += v ? reinterpret_cast<const char*>(v) : "NULL";
        }
        out.push_back(row);
    }
    sqlite3_finalize(s);
    return out;
}

using Rows = std::vector<std::string>;

TEST(DocumentDatabase, HeadingsFormATreeWithSectionRanges) {
    struct Case {
        const char* note;
        Rows toc; // key|level|parent|children|start|len|indentedkey
    };
    // A section runs to the next heading of its own or a higher level, or to the end of the note.
    // One covers its own 6 units, Two's 7 and Three's 9, so its len is 22 and Four starts there. X
    // has no parent although it is level 2, as no heading comes before it. Deep sits two levels
    // under Setext and is indented by four spaces, two for each level below the first.
    const Case cases[] = {
        {"# One\n## Two\n## Three\n# Four\n",
         {"One|1|NULL|2|0|22|One", "Two|2|1|0|6|7|  Two", "Three|2|1|0|13|9|  Three", "Four|1|NULL|0|22|7|Four"}},
        {"## X\n# Y\n", {"X|2|NULL|0|0|5|  X", "Y|1|NULL|0|5|4|Y"}},
        // The two-byte letter counts one UTF-16 unit: 8 bytes, 7 units.
        {"# Über\n# Next\n", {"Über|1|NULL|0|0|7|Über", "Next|1|NULL|0|7|7|Next"}},
        {"Setext\n======\n\ntext *em*\n\n### Deep *er*  \n",
         {"Setext|1|NULL|1|0|42|Setext", "Deep er|3|1|0|26|16|    Deep er"}},
        {"no headings\n", {}},
    };
    for (const Case& c : cases) {
        ParsedNote note(c.note);
        DocumentDatabase db;
        db.withExclusiveTransaction([&] { db.processTOC(note.engine, 1); });
        EXPECT_EQ(rows(db.db(), "SELECT key, level, parent, children, start, len, indentedkey FROM toc "
                               "ORDER BY start"),
                  c.toc)
            << c.note;
    }
}

TEST(DocumentDatabase, ChangesFoldAttachedCommentsAndSubstitutions) {
    // A comment that directly follows a change shares its row. The addition starts at 2 and takes
    // 9 units, its comment 9 more, which gives len 18. The substitution starts at 25 with 16 units
    // and 13 of comment, which gives 29.
    ParsedNote note("A {++new++}{>>why<<} and {~~old~>fresh~~}{>>because<<}, {--gone--} {==see==}.\n");
    DocumentDatabase db;
    db.processChanges(note.engine, 1);
    EXPECT_EQ(rows(db.db(), "SELECT key, type, start, len FROM change ORDER BY start"),
              (Rows{"{++new++}{>>why<<}|98|2|18", "{~~old~>fresh~~}{>>because<<}|102|25|29", "{--gone--}|99|56|10",
                    "{==see==}|103|67|9"}));
}

TEST(DocumentDatabase, ReferencesAreDefinedKeysAndMetadataKeys) {
    ParsedNote note("Title: T\nAuthor: A\n\nText[^n] and [link].\n\n[^n]: The note.\n\n[link]: http://x.org\n"
                    "[link]: http://dup.org\n");
    DocumentDatabase db;
    db.processReferences(note.engine, 1);
    // Definitions come first, then the metadata keys in lower case behind a percent sign. The
    // second definition of link adds no row.
    EXPECT_EQ(rows(db.db(), "SELECT key FROM reference ORDER BY rowid"), (Rows{"n", "link", "%title", "%author"}));
}

class DocumentAssets : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time out of each other's
        // folders. Tests in one process share the name, which works because TearDown removes the
        // folder before the next SetUp.
        root_ = fs::temp_directory_path() / ("docassets-" + std::to_string(::getpid()));
        fs::create_directories(root_ / "n/a");
        fs::create_directories(root_ / "n/b");
        // The stream is a temporary, so the file is written out and closed at the end of this
        // statement, before a test can look for it.
        std::ofstream(root_ / "n/a/x.png") << "x";
        std::ofstream(root_ / "n/b/y.png") << "y";
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

TEST_F(DocumentAssets, LocalFilesResolvedAgainstTheFolder) {
    const std::string n = (root_ / "n").string();
    // The web image, the web and mail links and the in-page anchor must leave no row. The path
    // through ../n must come out without its detour, and images/a.png is expected although SetUp
    // creates no such file, so a row doesn't depend on the file being there.
    ParsedNote note("![a](a/x.png) ![b](../n/b/y.png) ![web](https://x.org/i.png)\n\n"
                    "[web]: http://x.org\n[mail]: mailto:a@b.org\n[here]: #top\n[pic]: images/a.png\n");
    DocumentDatabase db;
    std::vector<std::string> asked;
    int updates = 0;
    db.setFolderAccessRequest([&](const std::string& folder) {
        asked.push_back(folder);
        return true;
    });
    db.setNearestParentFolderUpdated([&] { ++updates; });
    db.processAssets(note.engine, 1, n + "/note.md", n);
    EXPECT_EQ(rows(db.db(), "SELECT key FROM asset ORDER BY key"),
              (Rows{n + "/a/x.png", n + "/b/y.png", n + "/images/a.png"}));
    // The assets lie in different subfolders of n, so the nearest folder that holds them all is n
    // itself, and access is asked for once, for that folder rather than for each file.
    EXPECT_EQ(db.nearestParentFolder(), n);
    EXPECT_EQ(asked, (std::vector<std::string>{n}));
    EXPECT_EQ(updates, 1);

    // The same folder again is neither asked for nor announced.
    db.processAssets(note.engine, 2, n + "/note.md", n);
    // The second call passes a new stamp on purpose: a table that is already at the given stamp
    // may be left alone, as the stamp test shows for the toc, and the call would then prove
    // nothing about asking.
    EXPECT_EQ(asked.size(), 1u);

    // No folder path: nothing is stored.
    DocumentDatabase noFolder;
    noFolder.processAssets(note.engine, 1, std::nullopt, std::nullopt);
    EXPECT_TRUE(rows(noFolder.db(), "SELECT key FROM asset").empty());
}

TEST_F(DocumentAssets, StyleSheetAndBibliographyAreAssets) {
    const std::string n = (root_ / "n").string();
    ParsedNote note("CSS: style.css\nBibTeX: refs.bib\n\nText.\n");
    DocumentDatabase db;
    db.processAssets(note.engine, 1, std::nullopt, n);
    // The folder alone is enough to resolve both names, as no note path is passed. Neither file
    // exists in this test, and the rows keep the order of the metadata lines.
    EXPECT_EQ(rows(db.db(), "SELECT key FROM asset ORDER BY rowid"), (Rows{n + "/style.css", n + "/refs.bib"}));
    ParsedNote web("CSS: https://x.org/s.css\n\nText.\n");
    DocumentDatabase webDB;
    webDB.processAssets(web.engine, 1, std::nullopt, n);
    EXPECT_TRUE(rows(webDB.db(), "SELECT key FROM asset").empty());
}

TEST_F(DocumentAssets, CitationKeysOfTheBibliography) {
    const std::string n = (root_ / "n").string();
    // The second key has spaces on both sides before its comma. They are expected back untrimmed,
    // so the key is the exact text between the brace and the comma.
    std::ofstream(root_ / "n/refs.bib") << "@book{knuth84,\n  title={TeX}\n}\n\n@article{ lamport94 ,\n}\n";
    std::ofstream(root_ / "n/lead.bib") << "% comment\n@misc{first,\n}\n@misc{noComma}\n";
    const struct {
        const char* note;
        std::vector<std::string> keys;
    } cases[] = {
        {"BibTeX: refs.bib\n\nText.\n", {"knuth84", " lamport94 "}},
        {"BibTeX: refs\n\nText.\n", {"knuth84", " lamport94 "}}, // ".bib" added
        {"BibTeX: lead.bib\n\nText.\n", {"first"}},              // an entry without "," ends the list
        {"BibTeX: missing.bib\n\nText.\n", {}},
        {"Text without a bibliography.\n", {}},
    };
    for (const auto& c : cases) {
        ParsedNote note(c.note);
        // A missing file and a note that names no bibliography both give an empty list, so a
        // caller can't tell them apart by the result.
        EXPECT_EQ(editor::orv_export_bibtex_keys(note.engine, n), c.keys) << c.note;
    }
}

TEST_F(DocumentAssets, RefusedAccessStopsAsking) {
    const std::string n = (root_ / "n").string();
    ParsedNote note("![a](a/x.png)\n");
    DocumentDatabase db;
    // One refusal is enough to set doNotAsk. The folder is still recorded, and with a single image
    // it is the image's own folder, n/a, rather than the note's.
    db.setFolderAccessRequest([](const std::string&) { return false; });
    EXPECT_FALSE(db.doNotAsk());
    db.processAssets(note.engine, 1, std::nullopt, n);
    EXPECT_TRUE(db.doNotAsk());
    EXPECT_EQ(db.nearestParentFolder(), n + "/a");
}

TEST(DocumentDatabase, StampsSkipCurrentTablesAndDataUnitesThem) {
    ParsedNote first("# A\n{++x++}\n");
    ParsedNote second("# B\n# C\n");
    DocumentDatabase db;
    // The toc and change tables are filled before processData, which builds its rows from them.
    // All three calls carry stamp 7, which the next call repeats with another note.
    db.withExclusiveTransaction([&] {
        db.processTOC(first.engine, 7);
        db.processChanges(first.engine, 7);
        db.processData(7);
    });
    db.processTOC(second.engine, 7); // current: left alone
    EXPECT_EQ(rows(db.db(), "SELECT key FROM toc"), (Rows{"A"}));
    EXPECT_EQ(rows(db.db(), "SELECT label, key, source FROM data ORDER BY source"),
              (Rows{"{++x++}|{++x++}|1", "A|A|3"}));
    // Only the new stamp lets the second note in: its two headings replace A instead of joining
    // it.
    db.processTOC(second.engine, 8);
    EXPECT_EQ(rows(db.db(), "SELECT key FROM toc ORDER BY start"), (Rows{"B", "C"}));
}

TEST(DocumentDatabase, TocFilterKeepsMatchingSectionsAndTheirAncestors) {
    const std::string text = "# One\n## Two\n### Three\nneedle\n## Four\n# Five\n";
    ParsedNote note(text);
    DocumentDatabase db;
    db.processTOC(note.engine, 1);
    // The search ignores case. The word lies in the body of Three, so Three stays along with Two
    // and One above it, while Four and Five are ignored.
    db.searchText(text, "NEEDLE");
    EXPECT_EQ(rows(db.db(), "SELECT key FROM toc WHERE ignore = 0 ORDER BY start"), (Rows{"One", "Two", "Three"}));
    // An unclosed parenthesis is malformed as a regular expression. It must leave no heading
    // rather than keep the result of the search before.
    db.searchText(text, "(unclosed");
    EXPECT_TRUE(rows(db.db(), "SELECT key FROM toc WHERE ignore = 0").empty());
    db.searchText(text, "");
    EXPECT_EQ(rows(db.db(), "SELECT count(*) FROM toc WHERE ignore = 0"), (Rows{"5"}));
}

TEST(DocumentDatabase, TransactionsOfTwoThreadsNeverInterleave) {
    DocumentDatabase db;
    // Each refill empties the table, inserts its own number of rows and counts them before the
    // transaction ends. If the other thread got in between, the count could be off, for example 8
    // where 3 or 5 is expected.
    auto refill = [&](int rowsPerRefill, int* mismatches) {
        for (int round = 0; round < 200; ++round) {
            db.withExclusiveTransaction([&] {
                sqlite3_exec(db.db(), "DELETE FROM reference", nullptr, nullptr, nullptr);
                for (int i = 0; i < rowsPerRefill; ++i) {
                    const std::string sql =
                        "INSERT INTO reference (key) values ('k" + std::to_string(i) + "')";
                    sqlite3_exec(db.db(), sql.c_str(), nullptr, nullptr, nullptr);
                }
                if (rows(db.db(), "SELECT count(*) FROM reference") != Rows{std::to_string(rowsPerRefill)})
                    ++*mismatches;
            });
        }
    };
    // Each thread has a counter of its own, read only after both joins, so the counters need no
    // lock.
    int mismatchesA = 0, mismatchesB = 0;
    std::thread a(refill, 3, &mismatchesA);
    std::thread b(refill, 5, &mismatchesB);
    a.join();
    b.join();
    EXPECT_EQ(mismatchesA, 0);
    EXPECT_EQ(mismatchesB, 0);
}

} // namespace
