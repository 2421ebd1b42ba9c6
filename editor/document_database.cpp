// SPDX-License-Identifier: MIT
#include "editor/document_database.h"

#include "editor/relative_paths.h"
#include "processor/token.h"

#include <sqlite3.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <memory>
#include <sys/stat.h>

namespace editor {
namespace {

// Keeps an in-memory SQLite database of what the engine exports from a note: assets, changes,
// references and headings, with a combined table copied from those four. Each stamped refill
// returns at once when the stamp equals the one saved last time; otherwise it empties its table,
// fills it again and saves the stamp. The combined table has to be refilled after the others to
// pick up their rows. Refills open no transaction themselves; a caller can group them in an
// exclusive one. The asset refill also works out a folder to ask access for, which is guarded by
// its own mutex.
struct SqliteFree {
    void operator()(char* p) const { sqlite3_free(p); }
};
using SqliteText = std::unique_ptr<char, SqliteFree>;

struct StatementFinalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// The arguments pass through C varargs, so each must have exactly the type its format names, such
// as unsigned long for %lu. When SQLite cannot allocate the text, the result is empty.
template <typename... Args>
std::string format(const char* fmt, Args... args) {
    SqliteText text(sqlite3_mprintf(fmt, args...));
    return text ? std::string(text.get()) : std::string();
}

// A repeated asset or reference key is skipped without an error, because its column is UNIQUE ON
// CONFLICT IGNORE. Changes and headings have no such rule on `key`, so two headings with the same
// text both get a row.
const char* const kSchema[] = {
    "CREATE TABLE `asset` (`rowid` INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT UNIQUE ON CONFLICT "
    "REPLACE,`key` TEXT NOT NULL UNIQUE ON CONFLICT IGNORE);",
    "CREATE TABLE `change` (`rowid` INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT UNIQUE ON CONFLICT "
    "REPLACE,`key` TEXT NOT NULL ON CONFLICT IGNORE, `type` INTEGER NOT NULL, `start` INTEGER NOT "
    "NULL, `len` INTEGER NOT NULL);",
    "CREATE TABLE `reference` (`rowid` INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT UNIQUE ON "
    "CONFLICT REPLACE,`key` TEXT NOT NULL UNIQUE ON CONFLICT IGNORE);",
    "CREATE TABLE `toc` (`rowid` INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT UNIQUE ON CONFLICT "
    "REPLACE,`key` TEXT NOT NULL ON CONFLICT IGNORE,`start` INTEGER NOT NULL, `len` INTEGER NOT "
    "NULL, `level` INTEGER NOT NULL,`indentedkey` TEXT NOT NULL, `parent` INTEGER, `expanded` "
    "INTEGER DEFAULT 0, `children` INTEGER DEFAULT 0, `ignore` INTEGER DEFAULT 0);",
    "CREATE INDEX toc_start ON toc (start);",
    "CREATE TABLE `data` (`rowid` INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT UNIQUE ON CONFLICT "
    "REPLACE,`label` TEXT NOT NULL,`key` TEXT NOT NULL,`source` INTEGER DEFAULT - 1,`id` INTEGER "
    "NOT NULL DEFAULT -1,`score` REAL DEFAULT 0);",
};

// stat follows symbolic links, so a link counts as what it points to. A path that cannot be
// examined gives false.
bool isPlainFile(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string withoutTrailingBlanks(std::string text) {
    while (!text.empty()) {
        const char c = text.back();
        if (c != ' ' && c != '\t' && c != '\0' && c != '\n' && c != '\r')
            break;
        text.pop_back();
    }
    return text;
}

} // namespace

DocumentDatabase::DocumentDatabase(ErrorSink sink) : sink_(std::move(sink)) { buildDB(); }

// Statements go first: sqlite3_close_v2 keeps a connection alive for as long as it has unfinalized
// statements.
DocumentDatabase::~DocumentDatabase() {
    for (auto& [sql, statement] : statements_)
        sqlite3_finalize(statement);
    sqlite3_close_v2(db_);
}

// Prepares a statement on first use and keeps it until the destructor finalizes it, so callers
// must not finalize what they get. A failed preparation is not stored, and the next call tries
// again.
sqlite3_stmt* DocumentDatabase::cached(const char* sql) {
    for (auto& [text, statement] : statements_)
        if (text == sql)
            return statement;
    sqlite3_stmt* statement = nullptr;
    if (!db_ || sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) {
        exec(sql); // logs the message
        return nullptr;
    }
    statements_.emplace_back(sql, statement);
    return statement;
}

// Runs a statement once and leaves it ready for reuse. A null statement, as `cached` returns on
// failure, gives false, so callers can pass its result straight in.
bool DocumentDatabase::run(sqlite3_stmt* statement, std::initializer_list<Value> values) {
    if (!statement)
        return false;
    // SQLite numbers parameters from 1.
    int i = 1;
    for (const Value& v : values) {
        switch (v.kind) {
        case Value::Kind::text:
            // SQLITE_STATIC makes SQLite keep the pointer without copying, so the text must
            // outlive the step. The bindings are cleared before returning, so the reused statement
            // holds no pointer into the caller's strings.
            sqlite3_bind_text(statement, i, v.text.data(), static_cast<int>(v.text.size()), SQLITE_STATIC);
            break;
        case Value::Kind::integer:
            sqlite3_bind_int64(statement, i, v.integer);
            break;
        case Value::Kind::null:
            sqlite3_bind_null(statement, i);
            break;
        }
        ++i;
    }
    const int rc = sqlite3_step(statement);
    bool ok = rc == SQLITE_DONE || rc == SQLITE_ROW;
    if (!ok) {
        // sqlite3_errmsg describes the latest call on the connection, so it is read before the
        // reset below.
        const std::string message = std::string("SQLite error: ") + sqlite3_errmsg(db_) + "\n";
        if (sink_)
            sink_(message);
        else
            std::fputs(message.c_str(), stderr);
    }
    // A statement that has been stepped refuses new bindings until it is reset.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return ok;
}

void DocumentDatabase::buildDB() {
    // Serialised mode: the panes' caches read this connection from their own threads.
    const int rc = sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                                         SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK)
        return;
    for (const char* sql : kSchema)
        exec(sql);
}

bool DocumentDatabase::exec(const std::string& sql) {
    if (!db_)
        return false;
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK)
        return true;
    const std::string message = std::string("SQLite error: ") + (error ? error : sqlite3_errmsg(db_)) + "\n";
    // The message was allocated by SQLite and is freed only after being copied; freeing null does
    // nothing.
    sqlite3_free(error);
    if (sink_)
        sink_(message);
    else
        std::fputs(message.c_str(), stderr);
    return false;
}

// The connection is shared and SQLite refuses a BEGIN inside an open transaction, so the mutex is
// held from BEGIN to COMMIT while `work` runs.
void DocumentDatabase::withExclusiveTransaction(const std::function<void()>& work) {
    std::lock_guard lock(transactionMutex_);
    // The results of the transaction statements are not needed: a failed BEGIN
    // leaves each statement its own transaction, which is still correct.
    sqlite3_exec(db_, "BEGIN EXCLUSIVE TRANSACTION;", nullptr, nullptr, nullptr);
    try {
        work();
    } catch (...) {
        // Rows written before the exception are kept, and the connection is not left inside a
        // transaction, where the next BEGIN would fail.
        sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr);
        throw;
    }
    sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr);
}

void DocumentDatabase::processAssets(orv_engine* e, uint64_t stamp, const std::optional<std::string>& filePath,
                                     const std::optional<std::string>& folderPath) {
    if (stamp == stamps_.asset)
        return;
    const std::vector<std::string> files = orv_export_local_assets(e, folderPath, filePath);
    exec("DELETE FROM asset");
    // Without a folder there is nothing to resolve relative names against, so the table stays
    // empty.
    if (folderPath) {
        for (const std::string& file : files) {
            // A file URL relative to the folder: an absolute path stays as it is.
            const std::string path =
                standardizedPath(!file.empty() && file.front() == '/' ? file : *folderPath + "/" + file);
            run(cached("INSERT INTO asset (key) values (?)"), {path});
        }
    }
    if (!files.empty()) {
        updateNearestParentFolder();
    } else {
        std::lock_guard lock(folderMutex_);
        nearestParentFolder_.reset();
    }
    stamps_.asset = stamp;
}

// Picks the folder from the two ends of the sorted asset list and asks for access to it. It
// returns early when the folder equals the remembered one, so the same folder is not asked for at
// every refill.
void DocumentDatabase::updateNearestParentFolder() {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT key FROM asset ORDER BY key COLLATE NOCASE ASC;", -1, &raw,
                           nullptr) != SQLITE_OK) {
        exec("SELECT key FROM asset ORDER BY key COLLATE NOCASE ASC;"); // logs the message
        return;
    }
    Statement statement(raw);
    std::optional<std::string> first, last;
    // The first existing file goes to `first` and each later one overwrites `last`: a.png, b.png,
    // c.png end as a.png and c.png. With a single file, `last` stays unset.
    while (sqlite3_step(statement.get()) == SQLITE_ROW) {
        const auto* key = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
        if (!key || !isPlainFile(key))
            continue;
        (first ? last : first) = std::string(key);
    }
    if (!first)
        return;
    const std::optional<std::string> folder = parentFolderOfPath(first, last);
    if (!folder || folder->empty())
        return;
    {
        // The lock ends with this block, before the callbacks run, so a callback may call
        // nearestParentFolder(), which takes the same mutex.
        std::lock_guard lock(folderMutex_);
        if (nearestParentFolder_ == folder)
            return;
        nearestParentFolder_ = folder;
    }
    const bool granted = folderAccessRequest_ ? folderAccessRequest_(*folder) : false;
    if (granted) {
        if (folderUpdated_)
            folderUpdated_();
    } else if (folderAccessRequest_) {
        // Only a refusal by an installed callback gets here; having no callback does not count as
        // one.
        doNotAsk_ = true;
    }
}

void DocumentDatabase::allowAskingAgain() {
    {
        std::lock_guard lock(folderMutex_);
        nearestParentFolder_.reset();
    }
    // Clearing the stamp lets processAssets run again for a note that has not changed, and the
    // forgotten folder above then no longer matches, so the request is made again.
    stamps_.asset = 0;
    doNotAsk_ = false;
}

std::optional<std::string> DocumentDatabase::nearestParentFolder() const {
    std::lock_guard lock(folderMutex_);
    return nearestParentFolder_;
}

void DocumentDatabase::processChanges(const orv_engine* e, uint64_t stamp) {
    if (stamp == stamps_.change)
        return;
    const std::vector<header> changes = orv_export_changes(e);
    exec("DELETE FROM change");
    sqlite3_stmt* insert = cached("INSERT INTO change (key, type, start, len) values (?, ?, ?, ?)");
    for (const header& c : changes)
        run(insert, {c.text, int64_t(c.type), static_cast<int64_t>(c.start), static_cast<int64_t>(c.length)});
    stamps_.change = stamp;
}

void DocumentDatabase::processReferences(orv_engine* e, uint64_t stamp) {
    if (stamp == stamps_.reference)
        return;
    const std::vector<std::string> keys = orv_export_references(e);
    exec("DELETE FROM reference");
    sqlite3_stmt* insert = cached("INSERT INTO reference (key) values (?)");
    for (const std::string& key : keys)
        run(insert, {key});
    stamps_.reference = stamp;
}

// Leaves the reference stamp alone, so a later processReferences with the stamp already saved
// keeps these keys.
void DocumentDatabase::replaceReferences(const std::vector<std::string>& keys) {
    exec("DELETE FROM reference");
    sqlite3_stmt* insert = cached("INSERT INTO reference (key) values (?)");
    for (const std::string& key : keys)
        run(insert, {key});
}

void DocumentDatabase::processTOC(const orv_engine* e, uint64_t stamp) {
    if (stamp == stamps_.toc)
        return;
    exec("DELETE FROM toc;");
    const std::vector<const token*> headers = orv_header_stack(e);
    const char* source = e->source ? e->source->text : "";
    const size_t length = e->source ? e->source->length : 0;
    // Every heading's start in UTF-16 units, counted in one pass over the source.
    Utf16Counter counter(std::string_view(source, length));
    std::vector<uint64_t> startUnits;
    startUnits.reserve(headers.size());
    for (const token* h : headers)
        startUnits.push_back(counter.unitsBefore(h->start));
    // Asked for after the headings' offsets because the counter moves through the source once, and
    // this is its end.
    const uint64_t endUnits = counter.unitsBefore(length);
    size_t index = 0;
    addHeader(headers, source, startUnits, endUnits, index, 0, -1);
    stamps_.toc = stamp;
}

// Adds the headings from `index` on that are at least `minimumLevel` deep, and recurses for deeper
// ones. `index` is shared by all depths. Levels 1, 2, 2, 1 starting at 0, 10, 20, 30 in a text of
// 40 units give the first heading two children and length 30, and the last one length 10. The
// result counts direct children only.
int DocumentDatabase::addHeader(const std::vector<const token*>& headers, const char* source,
                                const std::vector<uint64_t>& startUnits, uint64_t endUnits, size_t& index,
                                int minimumLevel, int64_t parent) {
    int added = 0;
    while (index < headers.size()) {
        const token* h = headers[index];
        const int level = local_raw_level_for_header(h);
        if (level < minimumLevel) {
            --index; // the caller's loop moves on to this heading
            return added;
        }
        std::string text;
        export_token_tree_text(text, source, h->child);
        text = withoutTrailingBlanks(std::move(text));
        const uint64_t start = startUnits[index];
        if (index + 1 < headers.size()) {
            const token* next = headers[index + 1];
            // The row goes in before its children because they need its rowid as parent. Its
            // length reaches just to the next heading for now, which is final unless that heading
            // is deeper.
            const int64_t rowid = addHeaderToDB(text, start, startUnits[index + 1] - start, level, parent);
            if (local_raw_level_for_header(next) > level) {
                ++index;
                // Any deeper level will do, not just the next: with levels 1, 3, 2, both later
                // headings become children of the first.
                const int children = addHeader(headers, source, startUnits, endUnits, index, level + 1, rowid);
                // The inner call leaves `index` on the last heading it took, so the section ends
                // where the next one starts. When it ran out of headings, `index` is past the end
                // and the section runs to the end of the text.
                const uint64_t end = index + 1 < headers.size() ? startUnits[index + 1] : endUnits;
                run(cached("UPDATE toc SET children = ?, start = ?, len = ? WHERE rowid = ?;"),
                    {int64_t(children), static_cast<int64_t>(start), static_cast<int64_t>(end - start), rowid});
            }
        } else {
            addHeaderToDB(text, start, endUnits - start, level, parent);
        }
        ++added;
        ++index;
    }
    return added;
}

int64_t DocumentDatabase::addHeaderToDB(std::string_view text, uint64_t start, uint64_t length, int level,
                                        int64_t parent) {
    const std::string key(text);
    // Two spaces for each level below the first: level 3 gets four, levels 0 and 1 get none.
    const std::string indented = std::string(2 * static_cast<size_t>(level > 0 ? level - 1 : 0), ' ') + key;
    sqlite3_stmt* insert =
        cached("INSERT into toc (key, start, len, level, parent, indentedkey) values (?, ?, ?, ?, ?, ?);");
    // A parent of -1 is stored as NULL. That is also what this method returns on failure, so
    // children of a heading that could not be inserted are stored without a parent.
    const bool ok = parent == -1 ? run(insert, {key, static_cast<int64_t>(start), static_cast<int64_t>(length),
                                                int64_t(level), nullptr, indented})
                                 : run(insert, {key, static_cast<int64_t>(start), static_cast<int64_t>(length),
                                                int64_t(level), parent, indented});
    return ok ? sqlite3_last_insert_rowid(db_) : -1;
}

// `source` tells which table a row came from, 0 to 3 in the order below, and `id` is its rowid
// there. AUTOINCREMENT does not reuse rowids after a DELETE, so an id from before a refill does
// not point at a new row.
void DocumentDatabase::processData(uint64_t stamp) {
    if (stamp == stamps_.data)
        return;
    exec("DELETE FROM data;");
    exec("INSERT INTO data (label, key, source, id) SELECT key, key, 0, rowid FROM asset;");
    exec("INSERT INTO data (label, key, source, id) SELECT key, key, 1, rowid FROM change;");
    exec("INSERT INTO data (label, key, source, id) SELECT key, key, 2, rowid FROM reference;");
    exec("INSERT INTO data (label, key, source, id) SELECT key, key, 3, rowid FROM toc;");
    stamps_.data = stamp;
}

// Hides headings whose section holds no match of the pattern, by way of the `ignore` column.
// `text` must be the text the toc was built from, because match positions are compared with the
// stored ranges.
void DocumentDatabase::searchText(std::string_view text, std::string_view pattern) {
    // Hides the member `run` inside this method; errors here go to stderr, not to the sink.
    auto run = [this](const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
            std::fprintf(stderr, "SQLITE error: %s\n\n", error ? error : sqlite3_errmsg(db_));
        sqlite3_free(error);
    };
    if (pattern.empty()) {
        run("UPDATE toc SET ignore = 0;");
        return;
    }
    // Everything is hidden first, and each match then reveals the sections around it.
    run("UPDATE toc SET ignore = 1;");
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
        UREGEX_CASE_INSENSITIVE, status));
    if (U_FAILURE(status) || !compiled)
        return; // matches nothing: every heading stays hidden
    const icu::UnicodeString subject =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(subject, status));
    if (U_FAILURE(status) || !matcher)
        return;
    while (matcher->find(status) && U_SUCCESS(status)) {
        const int32_t start = matcher->start(status);
        const int32_t end = matcher->end(status);
        // ICU counts in UTF-16 units, as `start` and `len` do. A parent's range covers its
        // subsections, so ancestors are revealed too: a match at 12 to 15 shows a section {10, 10}
        // and its parent {0, 30}, but not a sibling starting at 20.
        run(format("UPDATE toc SET ignore = 0 WHERE (start <= %lu) AND (start + len >= %lu);",
                   static_cast<unsigned long>(start), static_cast<unsigned long>(end)));
        if (end == start && end >= subject.length())
            break;
    }
}

} // namespace editor
