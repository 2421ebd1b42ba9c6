// SPDX-License-Identifier: MIT
// Search queries evaluated against one note's bloom filter, and, for quoted phrases,
// against the note's text or file.
#pragma once

#include "search/bloom.h"
#include "search/bloom_view.h"
#include "search/phrase_pairs.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// 1 match, 0 no match, -1 when the filter or the query is NULL or memory runs out. An
// empty query matches; a query without any token does not.
int bloom_query_filter(const bloom_filter* filter, const char* query, long query_length,
                       const char* key, const char* dir, const char* text, bloom_config config,
                       long text_length);

bool bloom_query_word(const bloom_filter* filter, const char* word, long length,
                      bloom_config config);
int bloom_query_tag(const bloom_filter* filter, const char* tag, long length, bloom_config config);
bool bloom_query_quote(const char* text, long text_length, const char* phrase, long phrase_length);
bool bloom_query_quote_file(const char* key, const char* dir, const char* phrase,
                            long phrase_length);

// Substring tests; the case-insensitive ones compare normalised forms (case, accents).
bool exact_match_string_case_insensitive(const char* text, long text_length, const char* pattern,
                                         long pattern_length);
bool exact_match_string(const char* text, const char* pattern);
bool exact_match_file(const char* key, const char* dir, const char* pattern);
bool exact_match_file_case_insensitive(const char* key, const char* dir, const char* pattern,
                                       long pattern_length);

// A query parsed once and then tested against many filters: the words are normalised and
// hashed once, and each test reads the filter's bits where they are.
struct bloom_compiled_query;
// With narrow_phrases, a phrase is looked for in a note's file only when the filter holds
// the phrase's words that any text containing it indexes (the filter must then be the
// note's own, as in the index; bloom_query_filter takes any filter and reads every file).
bloom_compiled_query* bloom_query_compile(const char* query, long length, bloom_config config,
                                          bool narrow_phrases = false);
void bloom_query_compiled_free(bloom_compiled_query* q);
// Whether the text reads as a whole query (an empty text does): "alpha AND", "(" or a lone
// '"' do not, and match no note; a search field says so.
bool bloom_query_is_complete(const char* query, long length);
// As bloom_query_filter for one note; phrases read the note file from dir and key when a
// key is given (a key that would leave the folder is not read), else the given text.
int bloom_query_compiled_test(bloom_compiled_query* q, const bloom_view& filter, const char* key,
                              const char* dir, const char* text, long text_length);
// What is known of one note and one phrase of a compiled query, before its test and after.
enum class PhraseAnswer : unsigned char { unknown, absent, present };
// The query's phrases that decide its answer, normalised, in evaluation order: the order
// of the answers below.
const std::vector<std::string>& bloom_query_compiled_phrases(const bloom_compiled_query* q);
// As bloom_query_compiled_test, given what is known of the note's phrases already (one
// answer per phrase; a phrase known present or absent is not looked for again) and
// receiving what the test found out (unknown where the note's text could not be read).
// `answers` may be null. `pairs`, when given, are the neighbouring words of the note's file
// (phrase_pairs.h): a narrowed query does not read a file that lacks a pair of a phrase.
int bloom_query_compiled_test_knowing(bloom_compiled_query* q, const bloom_view& filter,
                                      const char* key, const char* dir, const char* text,
                                      long text_length, PhraseAnswer* answers,
                                      const zephnote::search::PhrasePairs* pairs = nullptr);
// Gives `to` the buffers `from` kept from note to note (a note's file and its normalised
// text), so that a caller compiling a query for every keystroke does not grow new ones to
// its largest note each time; a buffer larger than kKeptPhraseBufferBytes is let go.
void bloom_query_compiled_take_buffers(bloom_compiled_query* to, bloom_compiled_query* from);
// A note's buffers kept beyond one search on each thread that reads notes: most notes
// fit, and a notebook with a note of tens of megabytes does not keep that much on every
// core.
inline constexpr size_t kKeptPhraseBufferBytes = size_t{1} << 20;
// Starts loading the bits of a note's neighbouring words (phrase_pairs.h) that
// bloom_query_compiled_ruled_out will read first. Changes no answer.
void bloom_query_compiled_prefetch_pairs(const bloom_compiled_query* q,
                                         const zephnote::search::PhrasePairs::View& pairs);
// The query's phrases (bit j: the j-th of bloom_query_compiled_phrases, the first 64) that
// a note whose neighbouring words are these cannot hold: a pair of the phrase is missing,
// or the phrase could not be normalised. What bloom_query_compiled_test_knowing would find
// absent in the note without reading it.
uint64_t bloom_query_compiled_ruled_out(const bloom_compiled_query* q,
                                        const zephnote::search::PhrasePairs::View& pairs);
// Whether the query fails on a note that lacks the phrases in `absent` (bits as above),
// whatever its filter and its other phrases hold: then neither need be looked at.
bool bloom_query_compiled_fails_without(bloom_compiled_query* q, uint64_t absent);
// Starts loading the bits of the filter that a test will read, so that a pass over many
// filters can fetch the next ones while it tests this one. Changes no answer.
void bloom_query_compiled_prefetch(bloom_compiled_query* q, const bloom_view& filter);

// Filters of one size and seeds turned on their side, in lanes of 64 notes: bit j of
// words[p * stride + lane] is bit p of the filter in the lane's slot j.
struct bloom_sliced_view {
    uint64_t m;
    uint64_t k;
    int32_t seed1;
    int32_t seed2;
    const uint64_t* words;
    size_t stride;
    size_t lanes;
};
// The compiled query tested on every lane at once. Per lane, `yes` receives the slots that
// match whatever their notes' phrases hold, and `maybe` those whose answer waits on a
// phrase of the note: test these one by one (bloom_query_compiled_test_knowing). No other
// slot matches. Both have room for `lanes` words.
void bloom_query_compiled_test_sliced(bloom_compiled_query* q, const bloom_sliced_view& filters,
                                      uint64_t* yes, uint64_t* maybe);
// bloom_query_compiled_ruled_out for every note of sliced pairs (pair_slices.h) at once:
// for each phrase j (the first 64), the slots whose notes may hold it, into
// may[j * pairs.lanes + lane]. Where a note's pairs are the slices' very bits, a slot left
// clear is a bit that function sets; folded pairs leave fewer clear, never more.
void bloom_query_compiled_pairs_sliced(const bloom_compiled_query* q,
                                       const bloom_sliced_view& pairs, uint64_t* may);

struct BloomCompiledQueryDeleter {
    void operator()(bloom_compiled_query* q) const { bloom_query_compiled_free(q); }
};
using BloomCompiledQueryPtr = std::unique_ptr<bloom_compiled_query, BloomCompiledQueryDeleter>;
