// SPDX-License-Identifier: MIT
#include "search/update_listing.h"

#include "search/sqlite_statement.h"

#include <cstdio>

namespace zephnote::search {

void UpdateListing::add(std::string_view key, const FileTimes& times) {
    if (index_.contains(key)) return; // a key is listed once
    files_.push_back({std::string(key), times, false});
    index_.emplace(files_.back().key, files_.size() - 1);
}

void UpdateListing::markIgnored(const std::vector<std::string>& likePatterns) {
    for (const std::string& pattern : likePatterns) {
        if (pattern.empty()) continue;
        for (File& file : files_)
            if (!file.ignored && sqlite3_strlike(pattern.c_str(), file.key.c_str(), '\\') == 0)
                file.ignored = true;
    }
}

UpdateListing::Changes UpdateListing::compare(sqlite3* db,
                                              const std::optional<std::string>& activeKey) const {
    Changes changes;
    std::vector<bool> indexed(files_.size(), false);
    std::vector<std::string> changed;
    int rc;
    Statement rows = prepare(db,
                             "SELECT b.key, b.date, b.ignore, s.modified_ns, s.size FROM BINDEX b "
                             "LEFT JOIN note_stamp s ON s.key = b.key ORDER BY b.rowid;",
                             &rc);
    const bool stamped = static_cast<bool>(rows);
    if (!rows) // an index without the stamps' table: whole seconds alone
        rows = prepare(db, "SELECT key, date, ignore FROM BINDEX ORDER BY rowid;", &rc);
    if (!rows) {
        std::fprintf(stderr, "ERROR: %s\n\n", sqlite3_errmsg(db));
        return changes;
    }
    while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
        const auto* text = sqlite3_column_text(rows.get(), 0);
        if (!text) continue;
        const std::string_view key(reinterpret_cast<const char*>(text),
                                   static_cast<size_t>(sqlite3_column_bytes(rows.get(), 0)));
        const auto file = index_.find(key);
        if (file == index_.end()) {
            // The open note's row stays even when its file is gone: the editor still holds it.
            if (!activeKey || key != *activeKey) changes.vanished.emplace_back(key);
            continue;
        }
        indexed[file->second] = true;
        // A row without a date (a pin made before its note was indexed) is never "changed",
        // as NULL compares with nothing.
        const bool ignored = sqlite3_column_int64(rows.get(), 2) != 0;
        if (ignored || sqlite3_column_type(rows.get(), 1) == SQLITE_NULL) continue;
        const FileTimes& now = files_[file->second].times;
        bool differs = sqlite3_column_int64(rows.get(), 1) != now.modified;
        // A row without a stamp was read before stamps were kept: read once more, as its
        // file may have changed within the second of its date.
        if (stamped && !differs)
            differs = sqlite3_column_type(rows.get(), 3) == SQLITE_NULL ||
                      sqlite3_column_int64(rows.get(), 3) != now.modified_ns ||
                      sqlite3_column_int64(rows.get(), 4) != now.size;
        if (differs) changed.emplace_back(key);
    }
    if (rc != SQLITE_DONE) std::fprintf(stderr, "ERROR: %s\n\n", sqlite3_errmsg(db));
    for (size_t i = 0; i < files_.size(); ++i)
        if (!indexed[i] && !files_[i].ignored) changes.fresh.push_back(files_[i].key);
    for (std::string& key : changed)
        changes.fresh.push_back(std::move(key));
    return changes;
}

} // namespace zephnote::search
