// SPDX-License-Identifier: MIT
// How a search sets one row's match, shared by the store's in-memory pass and the free
// functions' pass over the table: the words' answer from the row's filter, plus 2 when
// the key contains the query.
#pragma once

#include "search/bloom_query.h"
#include "search/bloom_view.h"
#include "search/search_status.h"

#include <sqlite3.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace zephnote::search {

// The key-bonus pattern: the query between two "%", its "%" and "_" escaped with "\\".
inline std::string key_pattern(std::string_view query) {
    std::string pattern = "%";
    for (char c : query) {
        if (c == '%' || c == '_') pattern += '\\';
        pattern += c;
    }
    pattern += '%';
    return pattern;
}

// The key bonus test: SQL LIKE of the key against the pattern. A query of ASCII without a
// backslash is a plain substring under LIKE (ASCII case folded; an ASCII byte of the key
// is always a character of its own), tested here without the general matcher. A NUL
// byte ends a LIKE pattern; as a needle it would match the key's own end and read past
// it, so a query with one goes to the general matcher.
class KeyBonus {
  public:
    explicit KeyBonus(std::string_view query) : pattern_(key_pattern(query)) {
        literal_ = true;
        for (size_t i = 0; i < query.size() && literal_; i++) {
            const auto c = static_cast<unsigned char>(query[i]);
            literal_ = c != 0 && c < 0x80 && c != '\\';
            needle_ += static_cast<char>(fold(c));
        }
    }
    bool contains(const char* key) const {
        if (!key) return false;
        if (!literal_) return sqlite3_strlike(pattern_.c_str(), key, '\\') == 0;
        const size_t n = needle_.size();
        if (n == 0) return true;
        // The needle holds no NUL, so a comparison stops at the key's end: the key is
        // not measured first, and most keys have the needle near their start.
        for (size_t i = 0; key[i]; i++) {
            size_t j = 0;
            while (j < n && fold(static_cast<unsigned char>(key[i + j])) ==
                                static_cast<unsigned char>(needle_[j]))
                j++;
            if (j == n) return true;
        }
        return false;
    }

    // The folded needle, when the bonus is a plain substring test of ASCII folded keys.
    std::optional<std::string_view> folded_needle() const {
        if (!literal_) return std::nullopt;
        return std::string_view(needle_);
    }

  private:
    static unsigned char fold(unsigned char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
    }
    std::string pattern_;
    std::string needle_;
    bool literal_ = false;
};

// A row's new match: the words' answer (a blob that is no filter does not match; an empty
// query matches every note), plus 2 when a key bonus is given and the key has it. Phrases
// read the note file from the configuration's folder and the key.
// `answers`, when given, holds what is known of the note's phrases (see
// bloom_query_compiled_test_knowing) and receives what the test found out; `pairs`, when
// given, are the neighbouring words of the note's file.
inline int wanted_match(bloom_compiled_query* compiled, bool every,
                        const std::optional<bloom_view>& filter, const char* key,
                        const bloom_config& config, const KeyBonus* bonus,
                        PhraseAnswer* answers = nullptr, const PhrasePairs* pairs = nullptr) {
    int wanted = 1;
    if (!every)
        wanted = filter && bloom_query_compiled_test_knowing(compiled, *filter, key, config.dir,
                                                             nullptr, -1, answers, pairs) == 1;
    if (bonus && bonus->contains(key)) wanted += 2;
    return wanted;
}

// bloom_index_create with its messages sent to the sink.
int create_index(sqlite3** db, const char* path, const ErrorSink& sink);

// Scores every row against the key's filter and stores the score in `similarity`. The
// pass goes on past a failed write; the first failure is reported to the sink and its
// code returned. -1 when the key has no filter.
int update_similarity_rows(sqlite3* db, const char* key, const ErrorSink& sink);
// The same against a given filter, over rows read by rows_sql (filter, rowid).
int update_similarity_rows(sqlite3* db, const bloom_filter& reference, const char* rows_sql,
                           const ErrorSink& sink);

} // namespace zephnote::search
