// SPDX-License-Identifier: MIT
// From a note's text to its bloom filter: words, tags, word parts and prefixes, each
// normalised so that case, accents and Unicode form do not matter. Queries normalise
// their words the same way, so both sides meet in one form.
#pragma once

#include "search/bloom.h"
#include "search/porter.h"

#include <cstddef>
#include <string>

// Seeds of every filter the index builds.
inline constexpr int32_t BLOOM_SEED1 = 42;
inline constexpr int32_t BLOOM_SEED2 = 1000;
// Suffix of the tag form: "#Project" is stored as "projectzztagz".
inline constexpr char BLOOM_TAG_SUFFIX[] = "zztagz";

// Normalised word as a new NUL-terminated string (free() it), possibly empty; nullptr when
// the bytes are not valid UTF-8.
char* clean_word(const char* bytes, size_t n, porter_stemmer* stemmer, bloom_config config);
// Byte length of the longest English stop word the text begins with; 0 when none.
size_t scan_english_stopword(const char* text);
// Byte length of the first character when it is a CJK character, else 0.
size_t is_cjk(const char* text);
// The bytes followed by the tag suffix (free() it).
char* tag_word(const char* bytes, long length);

void index_word(bloom_filter* filter, const char* bytes, long length, porter_stemmer* stemmer,
                bloom_config config);
bloom_filter* bloom_index_string(const char* text, long length, bloom_config config);
// Filter of the file's text, a line feed and the extra text; the combined byte length goes
// to *size. nullptr (size untouched) when the file cannot be read.
bloom_filter* bloom_index_file(const char* path, const char* extra, size_t* size,
                               bloom_config config);

DString* custom_scan_file(const char* path);
DString* custom_scan_file_dir(const char* name, const char* dir);

// Shared with the query side.
namespace bloom_words {
// Decomposed, case-folded and stripped of marks, the form every word is indexed in;
// false when the bytes are not valid UTF-8.
bool normalise_word_bytes(const char* bytes, size_t n, std::string& out);
// The same written into `out` from `length` on, `length` advanced past what was written;
// `out` is grown as needed and never shrunk (its bytes past `length` mean nothing), so a
// buffer kept from text to text is not filled again. Text cut before a byte that begins a
// character (one that is not 10xxxxxx) normalises piece by piece to what it gives whole,
// and is UTF-8 as a whole only where every piece is.
bool normalise_at(const char* bytes, size_t n, std::string& out, size_t& length);
// Whether normalise_word_bytes would succeed on the bytes, found without writing the text.
bool normalisable(const char* bytes, size_t n);
// clean_word into a reusable buffer; false when the bytes are not valid UTF-8.
bool clean_into(std::string& out, const char* bytes, size_t n, porter_stemmer* stemmer,
                const bloom_config& config);
// Byte length of the CJK character at the start of [text, text + n), else 0.
size_t cjk_length(const char* text, size_t n);
bool is_cjk_code_point(int32_t cp);
} // namespace bloom_words
