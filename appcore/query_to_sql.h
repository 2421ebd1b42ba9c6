// SPDX-License-Identifier: MIT
// Compiles a search-query text into an SQL condition over given columns: a flat
// WHERE clause, or a WITH RECURSIVE sub-query over a tree table for outlines. Every
// word goes into an SQL string literal with its single quotes doubled, and numbers
// hold only digits and dots, so typed text can never change the statement's shape.
// A query starting with \where (blanks before it aside) is raw SQL, passed on as typed.
#pragma once

#include "appcore/query_token.h"
#include "processor/d_string.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>

// "WHERE <condition>", the raw clause, or "" for an empty or unparsable query.
// A length of all ones means up to the NUL. The caller frees the result with free().
char* query_to_sqlite(const char* text, size_t length, const char* const* text_columns,
                      int16_t text_column_count, const char* const* number_columns,
                      int16_t number_column_count, bool force_text);

// The outline form: "(WITH RECURSIVE p(...) AS (...) SELECT DISTINCT * FROM p ...)"
// holding one "%s" where the parent clause goes. Caller frees with free().
char* query_to_recursive_sqlite(sqlite3* db, const char* text, size_t length,
                                const char* const* text_columns, int16_t text_column_count,
                                const char* const* number_columns, int16_t number_column_count,
                                const char* tree_table, const char* parent_column,
                                const char* key_column, const char* expanded_column,
                                bool force_text);

// Appends the condition of one tree node (and, for OR/AND, of its operands).
void translate_token(DString* out, const query_token* node, const char* text,
                     const char* const* text_columns, int16_t text_column_count,
                     const char* const* number_columns, int16_t number_column_count,
                     bool force_text);
// "col LIKE '%word%'" over each column, OR-ed and parenthesised when several. A word
// holding "%" or "_" gets an ESCAPE clause so that they match only themselves.
void text_search(DString* out, const char* word, size_t length, const char* const* columns,
                 int16_t count);
// "col<op>number" over each column, likewise.
void number_search(DString* out, const char* number, size_t length, const char* op,
                   const char* const* columns, int16_t count);
// Names joined by ", ", each after "prefix." when a prefix is given.
void append_columns(DString* out, const char* prefix, const char* const* columns, int16_t count);
// Every column of `table` (PRAGMA table_info), joined the same way.
void append_all_columns(sqlite3* db, DString* out, const char* prefix, const char* table);
