// SPDX-License-Identifier: MIT
// The note index's query scanner and parser, and the evaluation of a parsed query
// against a note's filter and text. The first byte chooses the index settings; the
// rest is the query, then (after the first NUL) the note it is tested against.
#include "fuzz/fuzz_input.h"
#include "search/bloom.h"
#include "search/bloom_query.h"
#include "search/bloom_view.h"
#include "search/bloom_words.h"
#include "search/query_scanner.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input in(data, size);
    const uint8_t choice = in.take_byte();
    const std::string rest = in.rest();
    const size_t split = rest.find('\0');
    const std::string query = rest.substr(0, split);
    // The note ends at its own NUL, if any: the index reads a note only up to its first
    // NUL while a phrase test reads all the text it is given, so past a NUL a narrowed
    // phrase (filter first) and a plain one (text only) may answer differently.
    std::string note = split == std::string::npos ? std::string() : rest.substr(split + 1);
    note.resize(strlen(note.c_str()));

    QueryTokenPtr tokens(tokenize_query(query.data(), static_cast<long>(query.size())));

    bloom_config config{9728, 17, 100, 0.0, false, false, false, false, nullptr};
    config.stem = choice & 1;
    config.stop = choice & 2;
    config.partial = choice & 4;
    config.tags = choice & 8;
    config.max_len = (choice & 16) ? 4 : 100;
    const bool narrow_phrases = choice & 32;

    BloomPtr filter(bloom_index_string(note.c_str(), static_cast<long>(note.size()), config));
    if (!filter) return 0;
    const long length = static_cast<long>(query.size());
    const int once = bloom_query_filter(filter.get(), query.data(), length, nullptr, nullptr,
                                        note.c_str(), config, static_cast<long>(note.size()));
    BloomCompiledQueryPtr compiled(bloom_query_compile(query.data(), length, config,
                                                       narrow_phrases));
    if (compiled) {
        const int tested = bloom_query_compiled_test(compiled.get(), bloom_view_of(*filter),
                                                     nullptr, nullptr, note.c_str(),
                                                     static_cast<long>(note.size()));
        // Narrowing only skips phrase reads that cannot match; it never changes an answer.
        if (once != -1 && tested != -1 && once != tested) {
            fprintf(stderr, "compiled query answers %d, one-shot %d\n", tested, once);
            abort();
        }
    }
    return 0;
}
