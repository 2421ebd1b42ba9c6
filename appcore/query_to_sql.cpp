// SPDX-License-Identifier: MIT
#include "appcore/query_to_sql.h"

#include "appcore/where_parse.h"
#include "sqlite_private.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// LIKE's escape character, used only when a word holds one of LIKE's wildcards.
constexpr char kLikeEscape = '\\';

// The word as the inside of a LIKE pattern literal: single quotes doubled so the
// literal ends where the pattern ends, and, when `escaped`, "%", "_" and the escape
// character itself preceded by the escape character so they match only themselves.
std::string like_pattern_body(std::string_view word, bool escaped) {
    std::string body;
    body.reserve(word.size() + 4);
    for (char c : word) {
        if (escaped && (c == '%' || c == '_' || c == kLikeEscape)) body += kLikeEscape;
        body += c;
        if (c == '\'') body += '\'';
    }
    return body;
}

// True when the text (digits and dots only, as the scanner gives numbers) is an SQL
// numeric literal: at least one digit and at most one dot. "1.2.3" and ".." are not.
bool is_sql_number(std::string_view text) {
    size_t digits = 0, dots = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c == '.') {
            ++dots;
        } else {
            return false;
        }
    }
    return digits > 0 && dots <= 1;
}

} // namespace

void text_search(DString* out, const char* word, size_t length, const char* const* columns,
                 int16_t count) {
    if (!out || count <= 0) return;
    std::string_view typed(word, word ? length : 0);
    // A word searches for exactly what was typed: "100%" must not find "1000".
    bool escaped = typed.find_first_of("%_") != std::string_view::npos;
    std::string body = like_pattern_body(typed, escaped);
    if (count > 1) d_string_append_c(out, '(');
    for (int16_t i = 0; i < count; ++i) {
        if (i) d_string_append(out, " OR ");
        d_string_append(out, columns[i]);
        d_string_append(out, " LIKE '%");
        d_string_append_c_array(out, body.data(), body.size());
        d_string_append(out, escaped ? "%' ESCAPE '\\'" : "%'");
    }
    if (count > 1) d_string_append_c(out, ')');
}

void number_search(DString* out, const char* number, size_t length, const char* op,
                   const char* const* columns, int16_t count) {
    if (!out || count <= 0) return;
    if (count > 1) d_string_append_c(out, '(');
    for (int16_t i = 0; i < count; ++i) {
        if (i) d_string_append(out, " OR ");
        d_string_append(out, columns[i]);
        d_string_append(out, op);
        d_string_append_c_array(out, number, length);
    }
    if (count > 1) d_string_append_c(out, ')');
}

void append_columns(DString* out, const char* prefix, const char* const* columns, int16_t count) {
    if (!out) return;
    for (int16_t i = 0; i < count; ++i) {
        if (i) d_string_append(out, ", ");
        if (prefix) {
            d_string_append(out, prefix);
            d_string_append_c(out, '.');
        }
        d_string_append(out, columns[i]);
    }
}

void append_all_columns(sqlite3* db, DString* out, const char* prefix, const char* table) {
    if (!db || !out || !table) return;
    SqlText sql(sqlite3_mprintf("PRAGMA table_info(%s)", table));
    sqlite3_stmt* raw = nullptr;
    if (!sql || sqlite3_prepare_v2(db, sql.get(), -1, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        return;
    }
    Stmt stmt(raw);
    std::vector<std::string> names;
    while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
        const unsigned char* name = sqlite3_column_text(stmt.get(), 1);
        names.emplace_back(name ? reinterpret_cast<const char*>(name) : "");
    }
    std::vector<const char*> pointers;
    for (const std::string& n : names)
        pointers.push_back(n.c_str());
    append_columns(out, prefix, pointers.data(), static_cast<int16_t>(pointers.size()));
}

void translate_token(DString* out, const query_token* node, const char* text,
                     const char* const* text_columns, int16_t text_column_count,
                     const char* const* number_columns, int16_t number_column_count,
                     bool force_text) {
    if (!out || !text) return;
    // Operator chains nest to the left without limit ("a b c ..." is AND(AND(a, b), c)),
    // so the tree is walked with an explicit list of pending nodes and closing texts.
    struct Pending {
        const query_token* node;
        const char* literal;
    };
    std::vector<Pending> todo{{node, nullptr}};
    while (!todo.empty()) {
        Pending item = todo.back();
        todo.pop_back();
        if (item.literal) {
            d_string_append(out, item.literal);
            continue;
        }
        const query_token* t = item.node;
        if (!t) continue;
        const char* bytes = text + t->start;
        auto length = static_cast<size_t>(t->length);
        switch (t->type) {
        case query::WORD:
        case query::RAW: // \where after the first token: searched as the word it is
            text_search(out, bytes, length, text_columns, text_column_count);
            break;
        case query::NUMBER:
            // A number-like text that SQL cannot read as a number is the word it is.
            if (force_text || !is_sql_number({bytes, length})) {
                text_search(out, bytes, length, text_columns, text_column_count);
            } else {
                number_search(out, bytes, length, " = ", number_columns, number_column_count);
            }
            break;
        case query::OR:
        case query::AND:
            if (!t->child) break;
            todo.push_back({t->child->next, nullptr});
            todo.push_back({nullptr, t->type == query::OR ? " OR " : " AND "});
            todo.push_back({t->child, nullptr});
            break;
        case query::NOT:
            d_string_append(out, "NOT ");
            todo.push_back({t->child, nullptr});
            break;
        case query::GROUP:
            d_string_append_c(out, '(');
            todo.push_back({nullptr, ")"});
            todo.push_back({t->child, nullptr});
            break;
        default: // the root token
            break;
        }
    }
}

static size_t resolved_length(const char* text, size_t length) {
    return length == SIZE_MAX ? strlen(text) : length;
}

// The search condition of a parsed query: the raw clause, or "WHERE " and the tree's.
static void append_condition(DString* out, const query_token* tree, const char* text, size_t length,
                             const char* const* text_columns, int16_t text_column_count,
                             const char* const* number_columns, int16_t number_column_count,
                             bool force_text) {
    if (where_parse_is_raw(tree)) {
        // The clause starts after the backslash of \where, wherever blanks put it.
        uint64_t start = tree->next->start + 1;
        if (start < length) d_string_append_c_array(out, text + start, length - start);
        return;
    }
    d_string_append(out, "WHERE ");
    translate_token(out, tree, text, text_columns, text_column_count, number_columns,
                    number_column_count, force_text);
}

char* query_to_sqlite(const char* text, size_t length, const char* const* text_columns,
                      int16_t text_column_count, const char* const* number_columns,
                      int16_t number_column_count, bool force_text) {
    DString* out = d_string_new("");
    if (!out) return nullptr;
    if (text) {
        length = resolved_length(text, length);
        QueryTokenPtr tree(where_parse(text, length));
        if (tree) {
            append_condition(out, tree.get(), text, length, text_columns, text_column_count,
                             number_columns, number_column_count, force_text);
        }
    }
    return d_string_free(out, false);
}

char* query_to_recursive_sqlite(sqlite3* db, const char* text, size_t length,
                                const char* const* text_columns, int16_t text_column_count,
                                const char* const* number_columns, int16_t number_column_count,
                                const char* tree_table, const char* parent_column,
                                const char* key_column, const char* expanded_column,
                                bool force_text) {
    DString* out = d_string_new("");
    if (!out) return nullptr;
    QueryTokenPtr tree;
    if (text) {
        length = resolved_length(text, length);
        tree.reset(where_parse(text, length));
    }
    DStringPtr condition = make_d_string("");
    if (tree) {
        append_condition(condition.get(), tree.get(), text, length, text_columns, text_column_count,
                         number_columns, number_column_count, force_text);
    }
    d_string_append(out, "\n(WITH RECURSIVE p(");
    append_all_columns(db, out, nullptr, tree_table);
    d_string_append(out, ") AS (\nSELECT ");
    append_all_columns(db, out, nullptr, tree_table);
    d_string_append(out, "\n FROM ");
    d_string_append(out, tree_table);
    d_string_append(out, "\n");
    if (tree) {
        d_string_append(out, condition->text);
        d_string_append(out, "\nAND %s\nUNION ALL\nSELECT ");
    } else {
        d_string_append(out, "WHERE %s\nUNION ALL\nSELECT ");
    }
    append_all_columns(db, out, tree_table, tree_table);
    d_string_append(out, "\nFROM p JOIN\n");
    d_string_append_printf(out, "%s\nON %s.%s = p.%s\n", or_empty(tree_table), or_empty(tree_table),
                           or_empty(parent_column), or_empty(key_column));
    if (expanded_column) d_string_append(out, " WHERE p.expanded = 1");
    d_string_append(out, ") SELECT DISTINCT * FROM p\n");
    if (tree) d_string_append(out, condition->text);
    d_string_append(out, ")");
    return d_string_free(out, false);
}
