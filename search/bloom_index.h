// SPDX-License-Identifier: MIT
// The index store's free functions: one bloom filter per note in SQLite (table BINDEX), the
// version row (table METADATA), match marking for a search and similarity scoring, over a
// bare handle. Each pass reads the rows from SQLite; the application's stores are
// zephnote::search::IndexStore objects (index_store.h), which make the same writes and
// search a copy of the rows they keep in memory.
#pragma once

#include "processor/stack.h"
#include "search/bloom.h"

#include <sqlite3.h>

inline constexpr char BLOOM_INDEX_VERSION[] = "3.0";

inline constexpr char BLOOM_INDEX_BINDEX_SQL[] =
    "CREATE TABLE `BINDEX` (`rowid` INTEGER NOT NULL,`key` TEXT NOT NULL ON CONFLICT IGNORE "
    "UNIQUE ON CONFLICT REPLACE,`blob` BLOB NOT NULL ON CONFLICT IGNORE,`match` INTEGER NOT NULL "
    "DEFAULT 0,`pinned` INTEGER NOT NULL DEFAULT 0,`ignore` INTEGER NOT NULL DEFAULT "
    "0,`similarity` REAL DEFAULT 0,`date` INTEGERDATETIME,`creation` INTEGERDATETIME,`size` "
    "INTEGER DEFAULT 0,PRIMARY KEY(rowid));";
inline constexpr char BLOOM_INDEX_METADATA_SQL[] =
    "CREATE TABLE `METADATA` (`key` TEXT NOT NULL UNIQUE ON CONFLICT REPLACE,`value` TEXT "
    "DEFAULT NULL);";
// Tag tables of the search index; the folder indexer creates them after the store.
inline constexpr char BLOOM_INDEX_FOREIGN_KEYS_SQL[] = "PRAGMA foreign_keys = ON;";
inline constexpr char BLOOM_INDEX_TAG_SQL[] =
    "CREATE TABLE tag (rowid INTEGER NOT NULL, t TEXT NOT NULL ON CONFLICT IGNORE UNIQUE ON "
    "CONFLICT IGNORE, PRIMARY KEY(rowid));";
inline constexpr char BLOOM_INDEX_TAG_KEY_SQL[] =
    "CREATE TABLE tag_key (t_id INTEGER NOT NULL REFERENCES tag ON DELETE CASCADE, k_id INTEGER "
    "NOT NULL REFERENCES BINDEX ON DELETE CASCADE);";

// Finds a note's tag pairs without reading every pair (re-indexing and deleting a note).
inline constexpr char BLOOM_INDEX_TAG_KEY_BY_NOTE_SQL[] =
    "CREATE INDEX IF NOT EXISTS tag_key_k_id ON tag_key (k_id);";

// Element of the similarity list; the caller frees the key and the entry.
struct bloom_score_entry {
    double score;
    char* key;
};

int bloom_index_create(sqlite3** db, const char* path);
void bloom_index_close(sqlite3* db);
bool bloom_index_verify_version(sqlite3* db, const char* version);

// match -1 leaves the stored match as it is.
int bloom_store_for_key_in_sqlite(sqlite3* db, const bloom_filter* filter, const char* key,
                                  int match, long size);
int bloom_index_string_key(sqlite3* db, const char* text, long length, const char* key, int match,
                           bloom_config config);
int bloom_index_file_key(sqlite3* db, const char* path, const char* key, const char* extra,
                         int match, bloom_config config);
int bloom_index_pin_key(sqlite3* db, const char* key, bloom_config config);
bloom_filter* bloom_for_key_from_sqlite(sqlite3* db, const char* key);

// Sets `match` of every row to the query's answer (1 or 0), writing only rows that change.
int bloom_index_match_query(sqlite3* db, const char* query, long length, bloom_config config);
// A whole search on one database: the words' answer as above plus 2 for every row whose
// key contains the query (an SQL LIKE with the query between two "%", its "%" and "_"
// escaped with a backslash, the escape character; ASCII case ignored). The stored values
// equal those of bloom_index_match_query followed by that LIKE update adding 2, but each row
// is written at most once, and only when its value changes.
int bloom_index_match_query_with_key_bonus(sqlite3* db, const char* query, long length,
                                           bloom_config config);
// Copies (malloc) of the keys whose filters pass the query.
stack* bloom_index_query(sqlite3* db, const char* query, long length, bloom_config config);
int bloom_index_delete_key(sqlite3* db, const char* key);

stack* bloom_index_similar_keys(sqlite3* db, const char* key, double threshold);
int bloom_index_update_similarity(sqlite3* db, const char* key);

int sort_similarity(const void* a, const void* b);
void match_stack_sort_similarity(stack* s);
int sort_similarity_reversed(const void* a, const void* b);
void match_stack_sort_similarity_reversed(stack* s);
int sort_alphabet(const void* a, const void* b);
void match_stack_sort_alphabetically(stack* s);

long distance_between_keys(sqlite3* db, const char* key_a, const char* key_b);
int bloom_index_cluster_for_key(sqlite3* db, const char* key);
