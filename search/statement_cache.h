// SPDX-License-Identifier: MIT
// Statements prepared once per connection and kept: a pass stores thousands of notes with
// the same few statements, and preparing each anew costs more than running it.
#pragma once

#include "search/sqlite_statement.h"

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <unordered_map>

namespace zephnote::search {

// A kept statement lent for one use: reset and cleared of its bindings when the loan ends,
// so no statement stays open between uses (an open one would block dropping a table,
// copying the database or closing it).
class LentStatement {
  public:
    explicit LentStatement(sqlite3_stmt* s) : s_(s) {}
    ~LentStatement() {
        if (s_) {
            sqlite3_reset(s_);
            sqlite3_clear_bindings(s_);
        }
    }
    LentStatement(const LentStatement&) = delete;
    LentStatement& operator=(const LentStatement&) = delete;
    sqlite3_stmt* get() const { return s_; }
    explicit operator bool() const { return s_ != nullptr; }

  private:
    sqlite3_stmt* s_;
};

// Not thread-safe: the owner serialises its uses (the store holds its mutex).
class StatementCache {
  public:
    explicit StatementCache(sqlite3* db) : db_(db) {}

    // The statement of `sql`, prepared at its first use; empty when it does not prepare,
    // with SQLite's code in *rc.
    LentStatement lend(const char* sql, int* rc = nullptr) {
        if (rc) *rc = SQLITE_OK;
        auto found = kept_.find(sql);
        if (found == kept_.end()) {
            Statement made = prepare(db_, sql, rc);
            if (!made) return LentStatement(nullptr);
            found = kept_.emplace(std::string(sql), std::move(made)).first;
        }
        return LentStatement(found->second.get());
    }

    // Finalizes every kept statement (before the connection closes).
    void clear() { kept_.clear(); }

  private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    sqlite3* db_;
    std::unordered_map<std::string, Statement, Hash, std::equal_to<>> kept_;
};

} // namespace zephnote::search
