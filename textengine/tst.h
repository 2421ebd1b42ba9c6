// SPDX-License-Identifier: MIT
// Ternary search tree: NUL-terminated byte strings mapped to one opaque pointer each.
// It holds the completion word lists, the expansion triggers (stored last byte first)
// and the key bindings of a text object, and sorts and de-duplicates word lists.
// Bytes compare as signed 8-bit values, so every byte of a multi-byte UTF-8 character
// sorts before the ASCII bytes.
#pragma once

#include "processor/d_string.h"

#include <cstdint>
#include <string_view>

struct tst_node {
    signed char splitchar; // the key byte this node stands for
    void* payload;         // non-NULL exactly where a stored key ends
    tst_node* lo;          // siblings with smaller bytes
    tst_node* eq;          // the keys' next bytes
    tst_node* hi;          // siblings with larger bytes
};

// Listings build each key in one fixed buffer of this size, so a stored key has at most
// TST_MAX_KEY_LENGTH bytes; longer keys are refused at insertion.
inline constexpr uint64_t TST_KEY_BUFFER_SIZE = 4096;
inline constexpr uint64_t TST_MAX_KEY_LENGTH = TST_KEY_BUFFER_SIZE - 1;

// Building and freeing.
tst_node* tst_node_new(signed char splitchar, void* payload);
// The node of the key's last byte, or NULL for the empty key and for a key longer than
// TST_MAX_KEY_LENGTH (nothing is stored then).
tst_node* tst_insert(tst_node** root, const char* key, void* payload);
void core_add_completion_wordlist(tst_node** root, const char* list, void* payload);
// Both free without recursion: a tree may be as deep as its longest key.
void tst_node_free(tst_node* root);
void tst_node_destroy(tst_node* root); // also free()s every payload
bool node_is_free(const tst_node* node);

// Lookup.
void* tst_search(const tst_node* root, const char* key);
tst_node* tst_node_for_query(tst_node* root, const char* key);
void* tst_longest_match(const tst_node* root, const char* text, uint64_t* length);
void* tst_remove(tst_node** root, const char* key);
bool tst_delete_node(tst_node** level, const char* key, uint64_t depth, void** result);

// Listings: new heap strings, entries separated by LF.
void tst_enumerate(const tst_node* node, char* key_buffer, uint64_t depth, DString* out,
                   const char* prefix);
char* tst_enumerate_prefix_matches(const tst_node* root, const char* prefix);
void tst_fuzzy_enumerate(const tst_node* node, char* key_buffer, uint64_t depth,
                         const char* pattern, DString* out);
char* tst_enumerate_fuzzy_matches(const tst_node* root, const char* pattern);
void tst_levenshtein_enumerate(const tst_node* node, char* key_buffer, uint64_t depth,
                               const char* pattern, DString* out, int16_t budget,
                               bool transposition_barred);
char* tst_enumerate_levenshtein_matches(const tst_node* root, const char* pattern, int16_t budget);
char* tst_enumerate_all_matches(const tst_node* root, const char* pattern, int16_t budget);
char* deduplicate_word_list(const char* list);
// The same subsequence and union listings over `keys`, every key of the tree (`root`) in
// tree order, one per line, as tst_enumerate lists them: a scan of one string instead of a
// walk over every node of a large list.
char* tst_fuzzy_matches_in_keys(std::string_view keys, const char* pattern);
char* tst_all_matches_in_keys(const tst_node* root, std::string_view keys, const char* pattern,
                              int16_t budget);

// Trees whose keys are stored last byte first (expansion triggers).
bool tst_reverse_insert(tst_node** root, const char* key, void* payload);
bool tst_reverse_node_insert(tst_node** root, const char* key, void* payload, uint64_t last);
void* tst_reverse_search(const tst_node* root, const char* key);
void* tst_reverse_node_search(const tst_node* root, const char* key, uint64_t last);
void* tst_reverse_longest_match(const tst_node* root, const char* text, uint64_t* start);
void* tst_reverse_node_longest_match(const tst_node* root, const char* text, uint64_t index,
                                     uint64_t* start);
char* string_reverse(const char* text);
void prep_match_buffer(char** buffer, const char* text, uint64_t index);
void add_char_to_match_buffer(char** buffer, const char* text, uint64_t index, char byte);

// Owning handles for C++ callers.
struct TstFreeDeleter {
    void operator()(tst_node* root) const { tst_node_free(root); }
};
using TstPtr = std::unique_ptr<tst_node, TstFreeDeleter>;
