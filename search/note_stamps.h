// SPDX-License-Identifier: MIT
// What the search index knows of each note's file beyond its row's whole-second date: the
// modification time to the nanosecond and the size the file had when it was read. A file
// replaced within the same second (cp -p, rsync -t, tar x) while its events were lost
// keeps the row's date; the update pass tells it by these.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string_view>

namespace zephnote::search {

inline constexpr char kNoteStampTable[] = "note_stamp";
inline constexpr char kNoteStampTableSql[] =
    "CREATE TABLE IF NOT EXISTS note_stamp (key TEXT NOT NULL UNIQUE ON CONFLICT REPLACE, "
    "modified_ns INTEGER NOT NULL, size INTEGER NOT NULL);";
inline constexpr char kWriteNoteStampSql[] =
    "INSERT INTO note_stamp (key, modified_ns, size) VALUES (?1, ?2, ?3);";
// Stamps of keys that no longer have a row: left by removals, which the store makes alone.
inline constexpr char kForgetStaleStampsSql[] =
    "DELETE FROM note_stamp WHERE key NOT IN (SELECT key FROM BINDEX);";

} // namespace zephnote::search
