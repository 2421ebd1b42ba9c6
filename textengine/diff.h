// SPDX-License-Identifier: MIT
// Byte-oriented diff library: diff runs, patch hunks, the diff algorithm and its
// cleanups. Texts are UTF-8; lengths and offsets are bytes. A diff of two valid
// UTF-8 texts never cuts a character between two runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

enum diff_op : int32_t {
    DIFF_DELETE = 1, // only in the old text
    DIFF_EQUAL = 2,  // in both texts
    DIFF_INSERT = 3, // only in the new text
};

struct record_pool;

// Where a record made in a pool (record_pool.h) keeps what a malloc would have: freeing it
// leaves that memory to the pool's owner.
enum record_in_pool : uint8_t {
    RECORD_IN_POOL = 1, // the record itself
    TEXT_IN_POOL = 2,   // a diff's text
};

// One run of a singly linked diff list; the list owns its records and texts.
struct diff {
    int32_t op;
    uint8_t in_pool; // record_in_pool bits; 0 for a malloc'd record and text
    char* text;      // copy of the run's bytes, NUL-terminated
    uint64_t length; // bytes in text (a run may hold NUL bytes)
    diff* next;
};

// One hunk of a singly linked patch chain.
struct patch {
    diff* diffs; // owned
    uint64_t start1, start2;
    uint64_t length1, length2; // bytes covered in the old and in the new text
    patch* next;
    uint8_t in_pool; // RECORD_IN_POOL for a record made in a pool
};

struct dmp_settings {
    float match_threshold;        // highest match score accepted (0 perfect, 1 anything)
    int32_t match_distance;       // how far from the expected place a match may lie
    int32_t match_max_bits;       // longest pattern of the bit-parallel matcher
    float patch_delete_threshold; // highest share of differing bytes in a long hunk
    int32_t patch_margin;         // bytes of context around a hunk
};

// malloc'd settings with the defaults; free with free().
dmp_settings* dmp_default_settings();

// How long one diff may search for a minimal answer before it settles for a coarser
// one that is still exact (in the end one deletion plus one insertion).
inline constexpr double DMP_DIFF_DEADLINE_SECONDS = 0.1;
// Diffs whose two texts together are at most this long never settle: at their worst
// (Myers' steps grow with the square of the edit distance, here about a million) they
// take a few milliseconds, and what they give must not depend on how busy the machine is.
inline constexpr size_t DMP_DIFF_ALWAYS_EXACT_BYTES = 2048;

// Records.
diff* diff_new(int32_t op, const char* text, uint64_t length);
// The same with record and text in `pool` (in the heap when it is NULL); the pool frees them.
diff* diff_new_in(record_pool* pool, int32_t op, const char* text, uint64_t length);
void diff_free(diff* d); // and every diff after it
patch* patch_new(diff* diffs, uint64_t start1, uint64_t start2, uint64_t length1, uint64_t length2);
patch* patch_new_in(record_pool* pool, diff* diffs, uint64_t start1, uint64_t start2, uint64_t length1,
                    uint64_t length2);
patch* patch_copy(const patch* p);
patch* patch_chain_copy(const patch* p);
void patch_free(patch* p); // and every patch after it
diff* last_diff_in_patch(const patch* p);
void append_diffs_to_patch(patch* p, diff* d);
void prepend_diffs_to_patch(patch* p, diff* chain);
void copy_diff_to_patch(patch* p, const diff* d);
void copy_diff_chain_to_patch(diff** list, const diff* chain);
void patch_remove_first_diff(patch* p);
char* original_string_from_diffs(const diff* list); // malloc'd
char* modified_string_from_diffs(const diff* list); // malloc'd
char* dmp_critic_markup_from_diffs(const diff* list);
uint64_t diff_modified_offset(const diff* list, uint64_t x);
uint64_t diff_levenshtein(const diff* list);

// Diffing. Every function that takes a list takes it over and returns the result
// (which may start with another record); NULL texts give NULL.
diff* dmp_diff(const char* a, const char* b);
diff* dmp_diff_len(const char* a, const char* b, size_t la, size_t lb);
// As dmp_diff_len with a deadline in seconds (0 or less: no deadline).
diff* dmp_diff_len_within(const char* a, const char* b, size_t la, size_t lb, double seconds);
diff* dmp_diff_main(const char* a, const char* b, size_t la, size_t lb);
diff* dmp_diff_core(const char* a, const char* b, size_t la, size_t lb);
diff* dmp_bisect_len(const char* a, const char* b, size_t la, size_t lb);
diff* dmp_bisect_split(const char* a, const char* b, size_t x, size_t y, size_t la, size_t lb);

// A common middle shared by two texts: a[a_start, a_start + length) equals
// b[b_start, b_start + length); the parts around it are the prefixes and suffixes.
struct dmp_halfmatch_record {
    size_t a_start, b_start, length;
};
bool dmp_halfmatch(const char* a, const char* b, size_t la, size_t lb, dmp_halfmatch_record* out);
// With long text l, short text s and seed position i in l: the common middle in l-s order.
bool dmp_halfmatch_index(const char* l, const char* s, size_t ll, size_t ls, size_t i,
                         dmp_halfmatch_record* out);

diff* dmp_diff_cleanup(diff* list);
diff* dmp_semantic_cleanup(diff* list);
diff* dmp_semantic_lossless_cleanup(diff* list);
diff* dmp_utf8_cleanup(diff* list);
int semantic_score(const char* left, const char* right);
patch* dmp_compact_patch_chain(patch* chain);

// String helpers.
int64_t* kmp_borders(const char* pattern, size_t length); // malloc'd, length + 1 entries
const char* kmp_search(const char* text, size_t text_length, const char* pattern,
                       size_t pattern_length, const int64_t* borders);
const char* sstrnstr(const char* haystack, const char* needle, size_t haystack_length,
                     size_t needle_length);
size_t dmp_common_prefix(const char* a, size_t la, const char* b, size_t lb);
size_t dmp_common_suffix_n(const char* a, const char* b, size_t la, size_t lb);
size_t dmp_common_suffix(const char* a, const char* b);
void len_identical_leading_characters(const char* a, const char* b, size_t* out);
void len_identical_trailing_characters(const char* a, const char* b, size_t* out);
void modified_middle_of_string(const char* a, const char* b, size_t* prefix, size_t* suffix);
void dmp_modified_middle_of_string(const char* a, const char* b, size_t* prefix, size_t* suffix);
void dmp_modified_middle_of_string_len(const char* a, const char* b, size_t la, size_t lb,
                                       size_t* prefix, size_t* suffix);
bool string_has_prefix(const char* s, const char* prefix);
bool string_has_suffix(const char* s, const char* suffix);
void diff_prepend_bytes(diff* d, const char* bytes, size_t n);
void diff_append_bytes(diff* d, const char* bytes, size_t n);
void diff_trim_leading_bytes(diff* d, size_t n);
void diff_trim_trailing_bytes(diff* d, size_t n);
size_t diff_count_trailing_multibytes(const char* text, size_t length);

struct DiffDeleter {
    void operator()(diff* d) const { diff_free(d); }
};
using DiffPtr = std::unique_ptr<diff, DiffDeleter>;
struct PatchDeleter {
    void operator()(patch* p) const { patch_free(p); }
};
using PatchPtr = std::unique_ptr<patch, PatchDeleter>;
struct SettingsDeleter {
    void operator()(dmp_settings* s) const;
};
using SettingsPtr = std::unique_ptr<dmp_settings, SettingsDeleter>;
