// SPDX-License-Identifier: MIT
// Listings of a ternary search tree: every key below a node, keys by prefix, keys that
// hold a pattern as a subsequence, keys within a few edits of a pattern, and the sorted
// union of those. Keys are built in one fixed buffer; the walks recurse into lo and eq
// links only (hi links are followed in a loop), so their depth is bounded by the longest
// key plus one level's width.
#include "textengine/tst.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// The largest edit budget a bounded-edit walk honours: each unit multiplies the walk's
// branches, so a larger budget would list nearly every key at great cost.
constexpr int kMaxEditBudget = 3;

char lower_ascii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_byte(char a, char b) {
    return lower_ascii(a) == lower_ascii(b);
}

void list_key(DString* out, const char* prefix, char* key_buffer, uint64_t end) {
    key_buffer[end] = '\0';
    if (prefix) d_string_append(out, prefix);
    d_string_append_c_array(out, key_buffer, end);
    d_string_append_c(out, '\n');
}

// Drops the final LF and hands the text over.
char* finish_list(DString* out) {
    if (out->length && out->text[out->length - 1] == '\n') out->text[--out->length] = '\0';
    return d_string_free(out, false);
}

// A list's entries, sorted and without duplicates, through a temporary tree.
char* sorted_unique(const char* list) {
    DString* out = d_string_new("");
    tst_node* sorter = nullptr;
    core_add_completion_wordlist(&sorter, list, out);
    char key[TST_KEY_BUFFER_SIZE];
    tst_enumerate(sorter, key, 0, out, "");
    tst_node_free(sorter);
    return finish_list(out);
}

// The order of a tree's keys: byte by byte as signed characters, as tst_insert places
// them, a key before the keys it is a prefix of.
bool tree_order_less(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const auto x = static_cast<signed char>(a[i]), y = static_cast<signed char>(b[i]);
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

// The union of two lists each in tree order without duplicates, in tree order without
// duplicates, in one pass.
char* merged_lists(std::string_view a, std::string_view b) {
    DString* out = d_string_new("");
    const auto next = [](std::string_view& list) {
        const size_t end = std::min(list.find('\n'), list.size());
        std::string_view entry = list.substr(0, end);
        list.remove_prefix(std::min(end + 1, list.size()));
        return entry;
    };
    std::string_view x = next(a), y = next(b);
    while (!x.empty() || !y.empty()) {
        std::string_view taken;
        if (y.empty() || (!x.empty() && tree_order_less(x, y))) {
            taken = x;
            x = next(a);
        } else if (x.empty() || tree_order_less(y, x)) {
            taken = y;
            y = next(b);
        } else { // the same key in both
            taken = x;
            x = next(a);
            y = next(b);
        }
        d_string_append_c_array(out, taken.data(), taken.size());
        d_string_append_c(out, '\n');
    }
    return finish_list(out);
}

// The walk lists keys in tree order, each once, as the sorted copy would.
void fuzzy_walk(const tst_node* node, char* key, uint64_t depth, std::string_view pattern,
                DString* out) {
    for (; node && depth < TST_MAX_KEY_LENGTH; node = node->hi) {
        fuzzy_walk(node->lo, key, depth, pattern, out);
        key[depth] = node->splitchar;
        std::string_view rest = pattern;
        if (!rest.empty() && same_byte(node->splitchar, rest.front())) rest.remove_prefix(1);
        if (node->payload && rest.empty()) list_key(out, nullptr, key, depth + 1);
        fuzzy_walk(node->eq, key, depth + 1, rest, out);
    }
}

struct EditWalk {
    char* key;
    DString* out;

    void level(const tst_node* first, uint64_t depth, std::string_view pattern, int budget,
               bool barred) {
        if (!first || depth >= TST_MAX_KEY_LENGTH) return;
        // Deleting a pattern byte leaves the key where it is: the same level again.
        if (budget > 0 && !pattern.empty())
            level(first, depth, pattern.substr(1), budget - 1, false);
        nodes(first, depth, pattern, budget, barred);
    }

    // The level's nodes in order; only its first node may be barred from transposing.
    void nodes(const tst_node* node, uint64_t depth, std::string_view pattern, int budget,
               bool barred) {
        for (; node; node = node->hi, barred = false) {
            nodes(node->lo, depth, pattern, budget, false);
            visit(node, depth, pattern, budget, barred);
        }
    }

    void visit(const tst_node* node, uint64_t depth, std::string_view pattern, int budget,
               bool barred) {
        key[depth] = node->splitchar;
        auto list = [&] {
            if (node->payload) list_key(out, nullptr, key, depth + 1);
        };
        const bool has = !pattern.empty();
        const bool same = has && same_byte(node->splitchar, pattern.front());
        if (budget > 0 && !same) level(node->eq, depth + 1, pattern, budget - 1, false); // insert
        if (same && pattern.size() > 1) {
            if (pattern.size() <= static_cast<size_t>(budget) + 1) list();
            level(node->eq, depth + 1, pattern.substr(1), budget, false);
        } else if (same) { // the pattern's last byte
            list();
            if (budget > 0) level(node->eq, depth + 1, pattern, budget, false);
        } else if (has && budget > 0) { // substitute
            if (pattern.size() == 1) list();
            level(node->eq, depth + 1, pattern.substr(1), budget - 1, false);
        } else if (!has && budget > 0) {
            list(); // the pattern is used up: this key byte is one more insertion
        }
        if (budget > 0 && !barred && pattern.size() >= 2 &&
            same_byte(node->splitchar, pattern[1])) {
            std::string swapped(1, pattern[0]);
            swapped.append(pattern.substr(2));
            level(node->eq, depth + 1, swapped, budget - 1, true);
        }
    }
};

int clamp_budget(int budget) {
    return std::clamp(budget, 0, kMaxEditBudget);
}

void append_levenshtein(const tst_node* root, const char* pattern, int budget, DString* out) {
    char key[TST_KEY_BUFFER_SIZE];
    EditWalk{key, out}.level(root, 0, pattern, clamp_budget(budget), false);
}

void append_fuzzy(const tst_node* root, const char* pattern, DString* out) {
    char key[TST_KEY_BUFFER_SIZE];
    fuzzy_walk(root, key, 0, pattern, out);
}

} // namespace

void tst_enumerate(const tst_node* node, char* key_buffer, uint64_t depth, DString* out,
                   const char* prefix) {
    if (!key_buffer || !out) return;
    for (; node && depth < TST_MAX_KEY_LENGTH; node = node->hi) {
        tst_enumerate(node->lo, key_buffer, depth, out, prefix);
        key_buffer[depth] = node->splitchar;
        if (node->payload) list_key(out, prefix, key_buffer, depth + 1);
        tst_enumerate(node->eq, key_buffer, depth + 1, out, prefix);
    }
}

char* tst_enumerate_prefix_matches(const tst_node* root, const char* prefix) {
    const tst_node* node = tst_node_for_query(const_cast<tst_node*>(root), prefix);
    if (!node) return nullptr;
    DString* out = d_string_new("");
    if (node->payload) {
        d_string_append(out, prefix);
        d_string_append_c(out, '\n');
    }
    char key[TST_KEY_BUFFER_SIZE];
    tst_enumerate(node->eq, key, 0, out, prefix);
    return finish_list(out);
}

void tst_fuzzy_enumerate(const tst_node* node, char* key_buffer, uint64_t depth,
                         const char* pattern, DString* out) {
    if (!key_buffer || !pattern || !out) return;
    fuzzy_walk(node, key_buffer, depth, pattern, out);
}

char* tst_enumerate_fuzzy_matches(const tst_node* root, const char* pattern) {
    if (!root || !pattern) return strdup("");
    // In tree order and without duplicates already: no sorting copy of a list that, for
    // one typed letter, holds most of a notebook's words.
    DString* raw = d_string_new("");
    append_fuzzy(root, pattern, raw);
    return finish_list(raw);
}

void tst_levenshtein_enumerate(const tst_node* node, char* key_buffer, uint64_t depth,
                               const char* pattern, DString* out, int16_t budget,
                               bool transposition_barred) {
    if (!key_buffer || !pattern || !out) return;
    EditWalk{key_buffer, out}.level(node, depth, pattern, clamp_budget(budget),
                                    transposition_barred);
}

char* tst_enumerate_levenshtein_matches(const tst_node* root, const char* pattern, int16_t budget) {
    DString* out = d_string_new("");
    if (root && pattern) append_levenshtein(root, pattern, budget, out);
    return d_string_free(out, false);
}

char* tst_enumerate_all_matches(const tst_node* root, const char* pattern, int16_t budget) {
    if (!root || !pattern) return strdup("");
    DStringPtr fuzzy = make_d_string("");
    append_fuzzy(root, pattern, fuzzy.get());
    // The bounded-edit walk lists keys out of order and some twice: sorted on their own,
    // the few of them are merged with the subsequence matches.
    DStringPtr edits = make_d_string("");
    append_levenshtein(root, pattern, budget, edits.get());
    CStringPtr edits_sorted(sorted_unique(edits->text));
    return merged_lists(d_string_view(fuzzy.get()), edits_sorted.get());
}

namespace {

void append_fuzzy_in_keys(std::string_view keys, std::string_view pattern, DString* out) {
    while (!keys.empty()) {
        const size_t end = std::min(keys.find('\n'), keys.size());
        const std::string_view key = keys.substr(0, end);
        keys.remove_prefix(std::min(end + 1, keys.size()));
        // The walk's test: the pattern's bytes met in order along the key.
        size_t p = 0;
        for (size_t i = 0; i < key.size() && p < pattern.size(); ++i)
            if (same_byte(key[i], pattern[p])) ++p;
        if (p == pattern.size() && !key.empty()) {
            d_string_append_c_array(out, key.data(), key.size());
            d_string_append_c(out, '\n');
        }
    }
}

} // namespace

char* tst_fuzzy_matches_in_keys(std::string_view keys, const char* pattern) {
    if (!pattern) return strdup("");
    DString* out = d_string_new("");
    append_fuzzy_in_keys(keys, pattern, out);
    return finish_list(out);
}

char* tst_all_matches_in_keys(const tst_node* root, std::string_view keys, const char* pattern,
                              int16_t budget) {
    if (!root || !pattern) return strdup("");
    DStringPtr fuzzy = make_d_string("");
    append_fuzzy_in_keys(keys, pattern, fuzzy.get());
    DStringPtr edits = make_d_string("");
    append_levenshtein(root, pattern, budget, edits.get());
    CStringPtr edits_sorted(sorted_unique(edits->text));
    return merged_lists(d_string_view(fuzzy.get()), edits_sorted.get());
}

char* deduplicate_word_list(const char* list) {
    if (!list) return nullptr;
    return sorted_unique(list);
}
