// SPDX-License-Identifier: MIT
#include "appcore/query_to_sql.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Columns = std::vector<const char*>;

// Uses one column list for both list parameters. A null result becomes "<null>", so a test can
// tell it from the empty string that stands for a query with nothing to run.
std::string compile(const std::string& q, const Columns& cols, bool force_text = false) {
    char* sql = query_to_sqlite(q.data(), q.size(), cols.data(), static_cast<int16_t>(cols.size()),
                                cols.data(), static_cast<int16_t>(cols.size()), force_text);
    std::string out = sql ? sql : "<null>";
    // The returned text belongs to the caller and is released with free(), after it was copied.
    free(sql);
    return out;
}

TEST(QueryToSql, FlatConditions) {
    // One column gives a bare condition, while two are joined by OR in parentheses, so that a NOT
    // or AND beside them applies to the whole group. The empty list leaves "WHERE " with nothing
    // after it.
    const Columns one{"key"}, two{"key", "title"}, ids{"rowid", "key"}, none{};
    struct Case {
        const char* query;
        const Columns& columns;
        bool force_text;
        const char* sql;
    } cases[] = {
        {"dog", two, false, "WHERE (key LIKE '%dog%' OR title LIKE '%dog%')"},
        {"dog", one, false, "WHERE key LIKE '%dog%'"},
        {"dog cat", one, false, "WHERE key LIKE '%dog%' AND key LIKE '%cat%'"},
        {"dog OR cat", one, false, "WHERE key LIKE '%dog%' OR key LIKE '%cat%'"},
        {"a OR b OR c", one, false, "WHERE key LIKE '%a%' OR key LIKE '%b%' OR key LIKE '%c%'"},
        {"NOT dog", one, false, "WHERE NOT key LIKE '%dog%'"},
        {"NOT dog", two, false, "WHERE NOT (key LIKE '%dog%' OR title LIKE '%dog%')"},
        {"(a OR b) c", one, false, "WHERE (key LIKE '%a%' OR key LIKE '%b%') AND key LIKE '%c%'"},
        {"!(a || b)", one, false, "WHERE NOT (key LIKE '%a%' OR key LIKE '%b%')"},
        {"42", ids, false, "WHERE (rowid = 42 OR key = 42)"},
        {"42", ids, true, "WHERE (rowid LIKE '%42%' OR key LIKE '%42%')"},
        {"1.5", one, false, "WHERE key = 1.5"},
        {"it's", one, false, "WHERE key LIKE '%it''s%'"},
        // LIKE's wildcards and the escape character itself stand for themselves.
        {"50%", one, false, "WHERE key LIKE '%50\\%%' ESCAPE '\\'"},
        {"a_b", two, false,
         "WHERE (key LIKE '%a\\_b%' ESCAPE '\\' OR title LIKE '%a\\_b%' ESCAPE '\\')"},
        {"c:\\x_", one, false, "WHERE key LIKE '%c:\\\\x\\_%' ESCAPE '\\'"},
        {"c:\\x", one, false, "WHERE key LIKE '%c:\\x%'"},
        // A number-like text that is no SQL number is searched as the word it is.
        {"1.2.3", one, false, "WHERE key LIKE '%1.2.3%'"},
        {"..5", ids, false, "WHERE (rowid LIKE '%..5%' OR key LIKE '%..5%')"},
        {"..", one, false, "WHERE key LIKE '%..%'"},
        {"5.", one, false, "WHERE key = 5."},
        {".5", one, false, "WHERE key = .5"},
        {"x \\where", one, false, "WHERE key LIKE '%x%' AND key LIKE '%\\where%'"},
        {"\\where rowid > 10", one, false, "where rowid > 10"},
        {"\\WHERE", one, false, "WHERE"},
        // Blanks before a raw query are not part of its clause.
        {"  \\where rowid > 10", one, false, "where rowid > 10"},
        {"\t\n\\where key = 'a'", one, false, "where key = 'a'"},
        {"\xC2\xA0\\where n < 2", one, false, "where n < 2"},
        {"", one, false, ""},
        {"a OR", one, false, ""},
        {"(a", one, false, ""},
        {"dog", none, false, "WHERE "},
    };
    // The expected texts fix when ESCAPE appears: only if the word holds % or _. So c:\x keeps its
    // single backslash and gets no clause, while c:\x_ has the backslash doubled as well, because
    // it has become the escape character. Queries that break off, such as "a OR" and "(a", give an
    // empty string and not half a clause.
    for (const Case& c : cases) {
        EXPECT_EQ(compile(c.query, c.columns, c.force_text), c.sql) << c.query;
    }
}

TEST(QueryToSql, LengthOfAllOnesReadsToTheNul) {
    const Columns one{"key"};
    char* sql = query_to_sqlite("dog cat", SIZE_MAX, one.data(), 1, one.data(), 1, false);
    EXPECT_STREQ(sql, "WHERE key LIKE '%dog%' AND key LIKE '%cat%'");
    free(sql);
    // The length cuts the text after "dog", so the second word is not read even though the string
    // goes on.
    sql = query_to_sqlite("dog cat", 3, one.data(), 1, one.data(), 1, false);
    EXPECT_STREQ(sql, "WHERE key LIKE '%dog%'");
    free(sql);
    // A null query gives an empty string whatever the length says, and that string is still the
    // caller's to free.
    sql = query_to_sqlite(nullptr, 3, one.data(), 1, one.data(), 1, false);
    EXPECT_STREQ(sql, "");
    free(sql);
}

TEST(QueryToSql, ColumnLists) {
    const Columns cols{"a", "b"};
    DStringPtr out = make_d_string();
    append_columns(out.get(), "t", cols.data(), 2);
    // Separates the results of the calls, so the expected text shows which one wrote what. A null
    // table name leaves out the prefix, and a count of 0 or below adds nothing, not even a comma.
    d_string_append(out.get(), " | ");
    append_columns(out.get(), nullptr, cols.data(), 2);
    append_columns(out.get(), "t", cols.data(), 0);
    append_columns(out.get(), "t", cols.data(), -1);
    EXPECT_EQ(d_string_view(out.get()), "t.a, t.b | a, b");
}

TEST(QueryToSql, LongQueriesCompileWithoutDeepRecursion) {
    std::string q;
    for (int i = 0; i < 50000; ++i)
        q += "w ";
    std::string sql = compile(q, {"key"});
    // 6 is the length of "WHERE " and 5 that of " AND ", which stands between neighbouring terms
    // only. With 14 characters a term this makes 6 + 700,000 + 249,995 = 950,001. The blank at the
    // end of the query adds no term.
    EXPECT_EQ(sql.size(), 6 + 50000 * std::string("key LIKE '%w%'").size() + 49999 * 5);
}

class QueryToSqlDb : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
        exec("CREATE TABLE t (key TEXT);");
        for (const char* k : keys_) {
            // %Q adds the quotes and doubles apostrophes, so it's is stored unchanged. The rows
            // are inserted in the order of keys_ and get the rowids 1 to 14, which the rowid tests
            // rely on.
            char* sql = sqlite3_mprintf("INSERT INTO t VALUES (%Q);", k);
            exec(sql);
            // The text was allocated by SQLite and has to go back through its own function, not
            // through free().
            sqlite3_free(sql);
        }
    }
    void TearDown() override { sqlite3_close(db_); }
    void exec(const char* sql) { ASSERT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), 0); }

    // Runs "SELECT count(*) FROM t <where>", which must be one read-only statement.
    int64_t count(const std::string& where) {
        std::string sql = "SELECT count(*) FROM t " + where + ";";
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, &tail), SQLITE_OK) << sql;
        // -1 cannot be a count, so a caller's comparison fails as well when the statement did not
        // prepare.
        if (!stmt) return -1;
        // SQLite prepares one statement and points tail at what follows it. Text that broke out of
        // its literal and started a second statement would be left there.
        EXPECT_STREQ(tail, "") << sql;
        // Catches the other case, a single statement that would write.
        EXPECT_TRUE(sqlite3_stmt_readonly(stmt));
        int64_t n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
        sqlite3_finalize(stmt);
        return n;
    }

    sqlite3* db_ = nullptr;
    // Several keys are near misses of each other: "5000" must not be found by 50%, and "it is"
    // must not be found by it's.
    std::vector<const char*> keys_{"it's",       "it is",   "x' OR 1=1 --", "'; DROP TABLE t; --",
                                   "say \"hi\"", "50% off", "5000",         "a'b'c",
                                   "--",         "plain",   "snake_case",   "back\\%slash",
                                   "v1.2.3",     "..5 dots"};
};

TEST_F(QueryToSqlDb, HostileWordsStayInsideTheirLiterals) {
    // Each word must find exactly the keys that contain it (these hold no letters
    // whose case could differ, and no LIKE wildcards).
    const char* words[] = {"it's",  "x'",         "1=1", "';DROP", "--", "''",  "\"hi\"",
                           "a'b'c", "'||SELECT'", "*/",  "/*",     ";;", "\\'", "x'--"};
    for (const char* w : words) {
        // The expected number comes from a plain substring search, independent of SQL. For "--" it
        // is 3: the two keys ending in it and the key that is nothing else.
        size_t expected = std::count_if(keys_.begin(), keys_.end(), [w](const char* k) {
            return std::string(k).find(w) != std::string::npos;
        });
        std::string where = compile(w, {"key"});
        EXPECT_EQ(count(where), static_cast<int64_t>(expected)) << w << " -> " << where;
    }
    // Whole hostile queries prepare as one read-only statement (checked by count()).
    const char* queries[] = {"x' OR 1=1 --",  "'; DROP TABLE t; --",   "\" OR \"\"=\"",   "%' --",
                             "') OR ('1'='1", "1); DELETE FROM t; --", "'||(SELECT 1)||'"};
    for (const char* q : queries) {
        // Naming the column twice produces the parenthesised OR form, so a stray bracket or quote
        // in the query has a group to break out of.
        int64_t n = count(compile(q, {"key", "key"}));
        EXPECT_GE(n, 0) << q;
        EXPECT_LE(n, static_cast<int64_t>(keys_.size())) << q;
    }
    // All rows are still there after the hostile queries were run.
    EXPECT_EQ(count(""), static_cast<int64_t>(keys_.size()));
}

TEST_F(QueryToSqlDb, ApostrophesAndWildcardsMatchAsLike) {
    EXPECT_EQ(count(compile("it's", {"key"})), 1);
    EXPECT_EQ(count(compile("50%", {"key"})), 1); // "50% off", not "5000"
    EXPECT_EQ(count(compile("0%", {"key"})), 1);
    // Unescaped, the underscore would stand for any character and also match keys where something
    // else follows an e.
    EXPECT_EQ(count(compile("e_", {"key"})), 1); // "snake_case" only
    EXPECT_EQ(count(compile("5_", {"key"})), 0);
    EXPECT_EQ(count(compile("\\%", {"key"})), 1); // "back\\%slash"
    EXPECT_EQ(count(compile("\\%s", {"key"})), 1);
    // LIKE ignores case for ASCII letters, so both "it's" and "it is" are found.
    EXPECT_EQ(count(compile("IT", {"key"})), 2);
    EXPECT_EQ(count(compile("5000", {"key"})), 1); // number test: key = 5000
}

TEST_F(QueryToSqlDb, NumberLikeWordsFindTheirText) {
    // Each compiles to a statement that prepares (checked by count()) and filters.
    struct Case {
        const char* query;
        int64_t over_key, over_rowid_and_key;
    } cases[] = {{"1.2.3", 1, 1}, {"..5", 1, 1},  {"..", 1, 1},
                 {"1.2", 0, 0},   {"5000", 1, 1}, {"5.", 0, 1}};
    // "5." shows the difference between the columns: as a number it equals rowid 5, but the text
    // column compares it as text and no key reads that way. "1.2" is a number too, so it is not
    // searched for inside "v1.2.3" and finds nothing.
    for (const Case& c : cases) {
        EXPECT_EQ(count(compile(c.query, {"key"})), c.over_key) << c.query;
        EXPECT_EQ(count(compile(c.query, {"rowid", "key"})), c.over_rowid_and_key) << c.query;
    }
    EXPECT_EQ(count(compile(" \\where key = 'plain'", {"key"})), 1);
}

TEST_F(QueryToSqlDb, OutlineSubQuery) {
    exec("CREATE TABLE toc (key TEXT, parent INTEGER, expanded INTEGER);");
    // 1 intro (expanded) > 2 intro detail, 3 other; 4 outro (collapsed) > 5 intro late
    exec("INSERT INTO toc (rowid, key, parent, expanded) VALUES (1, 'intro', NULL, 1), "
         "(2, 'intro detail', 1, 0), (3, 'other', 1, 0), (4, 'outro', NULL, 0), "
         "(5, 'intro late', 4, 0);");
    const Columns cols{"key"};
    // The result is a template: it keeps a literal %s where the caller puts the condition that
    // picks the starting rows. Here the text is only compared, not run.
    char* sql = query_to_recursive_sqlite(db_, "intro", 5, cols.data(), 1, cols.data(), 1, "toc",
                                          "parent", "rowid", "expanded", false);
    EXPECT_STREQ(sql, "\n(WITH RECURSIVE p(key, parent, expanded) AS (\n"
                      "SELECT key, parent, expanded\n FROM toc\n"
                      "WHERE key LIKE '%intro%'\nAND %s\nUNION ALL\n"
                      "SELECT toc.key, toc.parent, toc.expanded\nFROM p JOIN\n"
                      "toc\nON toc.parent = p.rowid\n WHERE p.expanded = 1"
                      ") SELECT DISTINCT * FROM p\nWHERE key LIKE '%intro%')");
    free(sql);

    // With an empty query both key conditions vanish, along with the AND before %s, and a null
    // name for the expanded column drops the test that stops at collapsed rows.
    sql = query_to_recursive_sqlite(db_, "", 0, cols.data(), 1, cols.data(), 1, "toc", "parent",
                                    "rowid", nullptr, false);
    EXPECT_STREQ(sql, "\n(WITH RECURSIVE p(key, parent, expanded) AS (\n"
                      "SELECT key, parent, expanded\n FROM toc\n"
                      "WHERE %s\nUNION ALL\n"
                      "SELECT toc.key, toc.parent, toc.expanded\nFROM p JOIN\n"
                      "toc\nON toc.parent = p.rowid\n"
                      ") SELECT DISTINCT * FROM p\n)");
    free(sql);

    // A runnable tree keyed by an explicit id column.
    exec("CREATE TABLE tree (id INTEGER PRIMARY KEY, key TEXT, parent INTEGER, expanded "
         "INTEGER);");
    exec("INSERT INTO tree VALUES (1, 'intro', NULL, 1), (2, 'intro detail', 1, 0), "
         "(3, 'other', 1, 0), (4, 'outro', NULL, 0), (5, 'intro late', 4, 0), "
         "(6, 'intro deep', 2, 0);");
    sql = query_to_recursive_sqlite(db_, "intro", 5, cols.data(), 1, cols.data(), 1, "tree",
                                    "parent", "id", "expanded", false);
    std::string top = sql;
    // Fills the placeholder so that only rows without a parent start the tree. If %s were absent,
    // replace() would throw for the position.
    top.replace(top.find("%s"), 2, "parent is NULL");
    // Seed: top-level rows matching; children only under expanded rows; result filtered.
    std::string ids;
    sqlite3_stmt* stmt = nullptr;
    std::string select = "SELECT id FROM " + top + " ORDER BY id";
    ASSERT_EQ(sqlite3_prepare_v2(db_, select.c_str(), -1, &stmt, nullptr), SQLITE_OK) << select;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        ids += std::to_string(sqlite3_column_int(stmt, 0));
    sqlite3_finalize(stmt);
    // Row 1 is the only top-level match, as 'outro' does not contain "intro"; row 5 below it is
    // thus never reached. Row 1 is expanded and brings in 2 and 3. Row 2 is collapsed, so 6 stays
    // out, and the final filter drops 3, 'other'. That leaves 1 and 2, written one after the
    // other.
    EXPECT_EQ(ids, "12");
    free(sql);

    // A table without columns (pragma fails) gives an empty column list.
    DStringPtr out = make_d_string();
    append_all_columns(db_, out.get(), "x", "missing");
    append_all_columns(db_, out.get(), "tree", "tree");
    // The failed call left no stray separator in front of the first column.
    EXPECT_EQ(d_string_view(out.get()), "tree.id, tree.key, tree.parent, tree.expanded");
}

} // namespace
