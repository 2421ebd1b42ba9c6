// SPDX-License-Identifier: MIT
// The document database: a small SQLite database in memory that describes the note
// a document engine last parsed. Its tables are asset (local files the note uses),
// change (CriticMarkup changes), reference (keys the note defines), toc (headings
// as a tree, each with the range of its whole section) and data (a union of the
// four). Each writer empties its table and refills it, and does nothing when its
// stamp (the storage's undo-history hash) is already current.
//
// Threads: the writers run inside `withExclusiveTransaction`, which also keeps two
// threads from interleaving their transactions on the one connection; readers (the
// panes' query caches) use the same connection from their own threads, which SQLite
// serialises.
#pragma once

#include "editor/document_lists.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <initializer_list>

struct sqlite3;
struct sqlite3_stmt;

namespace editor {

class DocumentDatabase {
  public:
    using ErrorSink = std::function<void(std::string_view message)>;
    // Asked once per new nearest parent folder of the assets; answers whether access
    // was granted.
    using FolderAccessRequest = std::function<bool(const std::string& folder)>;

    // The message shown when the assets' folder needs to be opened for reading.
    static constexpr const char* kFolderAccessMessageFormat =
        "The application needs read-only access to \"%@\"\nin order to read files referenced in "
        "your document.\nPress \"Open\" to approve.";

    // Messages ("SQLite error: %s") go to `sink`, or to standard error.
    explicit DocumentDatabase(ErrorSink sink = nullptr);
    ~DocumentDatabase();
    DocumentDatabase(const DocumentDatabase&) = delete;
    DocumentDatabase& operator=(const DocumentDatabase&) = delete;

    sqlite3* db() const { return db_; }

    // Runs `work` between "BEGIN EXCLUSIVE TRANSACTION;" and "COMMIT;", never
    // overlapping another thread's transaction on this connection.
    void withExclusiveTransaction(const std::function<void()>& work);

    void processAssets(orv_engine* e, uint64_t stamp, const std::optional<std::string>& filePath,
                       const std::optional<std::string>& folderPath);
    void processChanges(const orv_engine* e, uint64_t stamp);
    void processReferences(orv_engine* e, uint64_t stamp);
    // The reference table holds exactly `keys`; the reference stamp stays as it is.
    void replaceReferences(const std::vector<std::string>& keys);
    void processTOC(const orv_engine* e, uint64_t stamp);
    void processData(uint64_t stamp);

    // The TOC filter: hides every heading whose section holds no case-insensitive
    // match of `pattern` in `text` (positions in UTF-16 units); an empty pattern
    // shows all, a pattern that does not compile hides all.
    void searchText(std::string_view text, std::string_view pattern);

    // The deepest existing folder holding every existing asset, or nothing.
    std::optional<std::string> nearestParentFolder() const;
    void setFolderAccessRequest(FolderAccessRequest request) { folderAccessRequest_ = std::move(request); }
    // Called when access to a new nearest parent folder was granted.
    void setNearestParentFolderUpdated(std::function<void()> updated) { folderUpdated_ = std::move(updated); }
    // Set once the user refused access: the asset table is no longer refreshed.
    bool doNotAsk() const { return doNotAsk_; }
    // Access was granted after a refusal (the user answered later): the next run
    // refreshes the assets and asks about their folder again. Any thread.
    void allowAskingAgain();

    // Written by the writers' thread, read by the thread that decides on a run.
    struct Stamps {
        std::atomic<uint64_t> asset{0}, change{0}, reference{0}, toc{0}, data{0};
    };
    const Stamps& stamps() const { return stamps_; }
    void resetStamps() {
        for (std::atomic<uint64_t>* s : {&stamps_.asset, &stamps_.change, &stamps_.reference, &stamps_.toc, &stamps_.data})
            s->store(0);
    }

  private:
    struct Value {
        enum class Kind { text, integer, null } kind;
        std::string_view text;
        int64_t integer = 0;
        Value(std::string_view t) : kind(Kind::text), text(t) {}
        Value(const std::string& t) : kind(Kind::text), text(t) {}
        Value(int64_t i) : kind(Kind::integer), integer(i) {}
        Value(std::nullptr_t) : kind(Kind::null) {}
    };
    void buildDB();
    bool exec(const std::string& sql);
    // A statement prepared once and kept (reset, bindings cleared) for each refill.
    sqlite3_stmt* cached(const char* sql);
    // Binds the values in order (text, integer or NULL) and steps once; logs failures.
    bool run(sqlite3_stmt* statement, std::initializer_list<Value> values);
    void updateNearestParentFolder();
    int addHeader(const std::vector<const token*>& headers, const char* source,
                  const std::vector<uint64_t>& startUnits, uint64_t endUnits, size_t& index, int minimumLevel,
                  int64_t parent);
    int64_t addHeaderToDB(std::string_view text, uint64_t start, uint64_t length, int level, int64_t parent);

    sqlite3* db_ = nullptr;
    std::vector<std::pair<const char*, sqlite3_stmt*>> statements_;
    ErrorSink sink_;
    std::mutex transactionMutex_;
    mutable std::mutex folderMutex_;
    std::optional<std::string> nearestParentFolder_;
    FolderAccessRequest folderAccessRequest_;
    std::function<void()> folderUpdated_;
    std::atomic<bool> doNotAsk_{false};
    Stamps stamps_;
};

} // namespace editor
