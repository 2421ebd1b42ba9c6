// SPDX-License-Identifier: MIT
// One index database of a notebook (the search index or the similarity index) and the
// only writer of its BINDEX table.
//
// Because every write to BINDEX goes through the store, it keeps an in-memory copy of
// the rows a search reads (rowid, key, filter, match) true by itself: a keystroke tests
// every note's filter in memory and writes only the rows whose match changes, without
// reading the filters back out of SQLite and without any hook or trigger on the
// connection. It registers two SQL functions: one (new_marks.h) answers only the store's
// own writes, the other (unwritten_marks.h) the matches it keeps unwritten, below.
// The copy is read from the table when first needed and again after whatever the store
// cannot follow row by row: a rolled-back transaction, a failed write, a database loaded
// from a file. Beside the rows, the copy keeps their filters bit-sliced by size
// (filter_slices.h): a keystroke tests 64 notes at a time, and reads a note's own filter
// only where the slices cannot answer (a phrase, a filter just written).
//
// A store in memory (the notebook's) keeps each filter in a table of its own beside BINDEX,
// whose `blob` then holds an empty blob, so that a search rewrites narrow rows; its index
// files keep the filters in BINDEX.blob as ever (filter_table.h). A store on a file keeps
// the file's layout.
//
// A store may keep the matches its searches find in memory instead of writing them
// (keep_marks_unwritten(), which the folder indexer turns on for its notes list): the
// list reads them through zephnote_mark(rowid, match) (unwritten_marks.h), which answers
// the value kept or else the column. The one rule: BINDEX.match holds every row's match
// after save_to_file() (the file gets them too) and after write_marks(); between those,
// BINDEX.match of a row may lag the last search, and only the function answers; handing
// out connection() writes nothing, since the indexer and the list take it for every read
// of pins and tags, and a write there would put the keystroke's cost back on the thread
// that asked. The store's other writes keep that true by themselves: one that sets a
// row's match, or removes a row, forgets the value kept for it; a rolled-back transaction
// (rollback(), a failed commit) takes the kept values back to what they were when it
// began, as it does the column; a load or reload() drops them, the table then answering
// for itself. A search whose values cannot be kept (more than one digit, or rowids too
// far apart) writes everything kept so far and then its own changes, as a store that
// keeps none does.
//
// Others may read any table through connection() and write the tables that are not
// BINDEX (tags, the indexer's lists). A change to BINDEX made anywhere else (through
// connection(), or by another connection to the same file) is not seen until reload():
// the notebook's stores are in memory, so nothing else reaches them. The free functions
// of bloom_index.h work on a bare handle without a copy, for tools and tests.
//
// A store may be used from several threads (the indexer's queue, the main thread); its
// operations are serialised by its own mutex. The folder indexer holds two of them.
#pragma once

#include "search/bloom.h"
#include "search/bloom_query.h"
#include "search/phrase_pairs.h"
#include "search/search_status.h"
#include "search/unwritten_marks.h"

#include <sqlite3.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zephnote::search {

class StatementCache;
class WorkerThreads;
struct KeyedPairs;

struct ScoredKey {
    double score;
    std::string key;
};

class IndexStore {
  public:
    // Opens (creating when missing) the database at path, or an empty one for ":memory:",
    // and creates BINDEX, METADATA and the version row where they are missing
    // (bloom_index_create).
    static Result<std::unique_ptr<IndexStore>> open(std::string_view path,
                                                    ErrorSink sink = stderr_sink());
    // Compacts ("VACUUM;", "PRAGMA optimize;") and closes (bloom_index_close).
    ~IndexStore();
    IndexStore(const IndexStore&) = delete;
    IndexStore& operator=(const IndexStore&) = delete;

    // For reading, and for writing the tables other than BINDEX.
    sqlite3* connection() const { return db_; }
    bool verify_version(std::string_view version) const;

    // "BEGIN TRANSACTION;" / "COMMIT TRANSACTION;" / "ROLLBACK TRANSACTION;". A begin
    // inside an open transaction or a commit outside one fails harmlessly.
    Status begin();
    Status commit();
    Status rollback();

    // The whole database copied from a file into the store, or from the store to a file
    // (the cached index). Loading replaces every table, the version row included; a store
    // in memory reads the file into its own layout (filter_table.h), and leaves the
    // filters, which the notes list does not read, in the file until a search, a save or
    // move_loaded_filters_apart() needs them (index_file_load.h).
    Status load_from_file(std::string_view path);
    Status save_to_file(std::string_view path);
    // True while the file at path holds what the store holds: it was last loaded from or
    // saved to that file, and no row of any table changed since (and the file is there).
    bool in_step_with_file(std::string_view path);
    // A store in memory keeps each filter apart from its BINDEX row (filter_table.h): takes
    // the filters a load left in its file, and moves apart those of a file copied page for
    // page (one it cannot read row by row, or one loaded inside a transaction), whose
    // filters stay in their rows: searches read them there, yet every match they write
    // copies the filter too. Moves them a few hundred rows at a time, letting other calls
    // on the store run in between; for after the load, off the path of opening the index.
    // The copy a search reads, when it was read for the notes list without the filters,
    // takes them too. Nothing to do for a store on a file, or when no filter is left
    // behind.
    Status move_loaded_filters_apart();

    // Stores a note's filter under its key: a new row, or the row of the key with its
    // rowid, pin, dates and tag pairs kept. match -1 leaves the stored match as it is.
    // `pairs`, the neighbouring words of the note's file when the caller read it, are kept
    // in memory beside the row until the row is written again (a move keeps them), sparing
    // phrase searches the notes that lack a phrase's pairs; a save keeps them in the file,
    // and a load leaves them there until the filters are taken (pairs_table.h). A row
    // stored without them (and every row after a failed write, or of a file saved
    // without them) has its file read as before.
    Status store(std::string_view key, const bloom_filter& filter, int match, long size,
                 PhrasePairs pairs = {});
    // The filter of a text, or of a file's text, a line feed and the extra text, stored
    // with the text's length as size (bloom_index_string_key, bloom_index_file_key).
    Status index_text(std::string_view key, std::string_view text, int match,
                      const bloom_config& config);
    Status index_file(std::string_view key, std::string_view path, std::string_view extra,
                      int match, const bloom_config& config);
    // Pins the key's row; a key without one gets a pinned row of the key's own words
    // (bloom_index_pin_key).
    Status pin_key(std::string_view key, const bloom_config& config);
    Status set_pinned(std::string_view key, bool pinned);
    // Modification and creation times in whole seconds since 1970.
    Status set_dates(std::string_view key, int64_t date, int64_t creation);
    // Resets every row's ignore flag, then sets it where the key is LIKE one of the
    // patterns (backslash escapes); an empty pattern is skipped. Every failing pattern
    // is reported; the first failure is returned.
    Status set_ignored(const std::vector<std::string>& like_patterns);
    Status remove_key(std::string_view key);
    // The key's row and the rows of everything under it as a folder ("key/...").
    Status remove_key_and_contents(std::string_view key);
    // The row takes the new key; a row that had it goes.
    Status move_key(std::string_view from, std::string_view to);

    // Every row's match from the words (1 or 0), and with the bonus 2 more where the key
    // contains the query (SQL LIKE, "%" and "_" matching themselves, ASCII case
    // ignored). Only rows whose value changes are written.
    Status match_query(std::string_view query, const bloom_config& config);
    Status match_query_with_key_bonus(std::string_view query, const bloom_config& config);
    // Only the bonus: 2 more for every row whose key contains the query, as above; for a
    // search whose words are tested on the other store (similarity mode).
    Status add_key_bonus(std::string_view query);
    // Keys whose filters pass the query, in rowid order.
    Result<std::vector<std::string>> matching_keys(std::string_view query,
                                                   const bloom_config& config);

    // Each row's similarity to the key's filter, stored in `similarity`.
    Status update_similarity(std::string_view key);
    // Rows whose similarity to the key's filter is at least the threshold, in rowid order.
    Result<std::vector<ScoredKey>> similar_keys(std::string_view key, double threshold);

    // Runs a statement on a table other than BINDEX (the indexer's tag tables), with text
    // parameters ?1, ?2, ..., prepared at its first use and kept.
    Status execute(const char* sql, std::initializer_list<std::string_view> params);

    // Reads the copy from the table at the next search: for a caller that changed
    // BINDEX through connection(). Matches kept unwritten are dropped: the table answers.
    void reload();

    // From now on searches keep the matches they find in memory (see the top of this
    // file) instead of writing BINDEX.match; turning it off writes them.
    Status keep_marks_unwritten(bool keep);
    // Writes the matches kept in memory to BINDEX.match (only the rows whose column
    // differs), for a reader of the column.
    Status write_marks();

    struct Copy; // the rows a search reads, in rowid order
    struct RowTest;

  private:
    IndexStore(sqlite3* db, ErrorSink sink, bool filters_apart);
    Status failed(const char* format, int code);
    Status load_file(std::string_view path);
    Status exec(const char* sql);
    Status mark(std::string_view query, const bloom_config& config, bool key_bonus);
    // The copy, read again when it is not valid; with `filters` also when it was read
    // without them.
    Copy* fresh_copy(Status& status, bool filters = true);
    // Copies the filters a load left in its file (index_file_load.h) into the filter table;
    // nothing when none are left.
    Status take_loaded_filters();
    // The pairs the loaded file saved for rows unchanged since (pairs_table.h), into the
    // copy's rows or, while it is not read, to wait for it; before the filters are taken.
    Status take_loaded_pairs();
    // Every key's pairs known in memory, for a save.
    std::vector<KeyedPairs> pairs_to_save() const;
    // A row's new match: its place in the copy's rows, its rowid, the value.
    struct MatchChange {
        size_t at;
        int64_t rowid;
        int64_t match;
    };
    Status write_matches(const std::vector<MatchChange>& changes);
    // Keeps the changes in memory when the store keeps marks and can hold them, and
    // otherwise writes what it kept and then the changes; the copy takes the values.
    Status record_matches(const std::vector<MatchChange>& changes);
    Status write_kept_marks();
    // Before a change to the kept marks: inside a transaction, what they were when it
    // began is remembered for a rollback.
    void before_changing_marks();
    void forget_mark(int64_t rowid);
    // The filter table of the working layout (filter_table.h); SQLite's results.
    void bind_filter(sqlite3_stmt* s, int index, const DString& blob) const;
    int write_filter(int64_t rowid, const DString& blob);
    int drop_filter(int64_t rowid);
    // Steps a DELETE … RETURNING rowid and takes the deleted rows out of the copy and
    // the filter table.
    int remove_returned(sqlite3_stmt* s);
    std::optional<int64_t> rowid_of_key(std::string_view key);
    static bloom_filter* filter_of_key(Copy& copy, std::string_view key);

    sqlite3* db_;
    ErrorSink sink_;
    // Filters kept in a table of their own instead of BINDEX.blob (filter_table.h).
    const bool filters_apart_;
    std::mutex mutex_;
    std::mutex save_mutex_; // taken before mutex_, never after
    std::unique_ptr<StatementCache> statements_;
    std::unique_ptr<Copy> copy_;
    // Pairs stored while the copy was not read (a whole-folder pass before the first
    // search, or taken from a loaded file), by key, for the rows the copy reads next.
    // Forgotten by whatever may have changed a row since: a removal, a rolled-back
    // transaction, a load; a move takes them to the new key.
    std::unordered_map<std::string, PhrasePairs> waiting_pairs_;
    // The threads a phrase search reads files on, kept from one search to the next.
    std::unique_ptr<WorkerThreads> workers_;
    // The last search's compiled queries, one for each thread that tested rows (this one
    // first): the next search's queries take the buffers they read notes into.
    std::vector<BloomCompiledQueryPtr> spent_queries_;
    // A load left its file attached, its filters still to copy; and they were copied in the
    // transaction now open, which may yet be rolled back.
    bool filters_in_file_ = false;
    bool loaded_filters_uncommitted_ = false;
    // Matches not yet written (read by the SQL function on other threads) and, inside a
    // transaction that changed them, what they were when it began.
    bool keep_marks_ = false;
    UnwrittenMarks marks_;
    // The file last loaded or saved and the connection's count of changed rows then.
    struct FileInStep {
        std::string path;
        int64_t changes;
    };
    std::optional<FileInStep> in_step_with_;
    // After filters moved between the layouts, which changes rows but not what they hold:
    // a store in step with its file before stays so.
    void moved_within(int64_t changes_before);
    std::optional<UnwrittenMarks::Values> marks_before_transaction_;
};

} // namespace zephnote::search
