// SPDX-License-Identifier: MIT
// Stored filter blobs as the index reads them back from its database, where any
// bytes may stand: a blob is taken whole or refused, a taken one stores back to the
// bytes it came from, and checks and queries read only inside its bit array.
#include "search/bloom.h"
#include "search/bloom_query.h"
#include "search/bloom_view.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void fail(const char* what) {
    fprintf(stderr, "%s\n", what);
    abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BloomPtr filter(bloom_from_data(data, size));
    const auto view = bloom_view_of_blob(data, size);
    if (!filter) {
        if (view) fail("a blob refused as a filter is read as a view");
        return 0;
    }
    if (!view) fail("a blob taken as a filter is refused as a view");

    // Stored again, it reads back as the same header and the same bits (the flag byte
    // and the padding may be written in their one canonical form).
    DStringPtr stored(bloom_to_data(filter.get()));
    if (!stored) fail("a filter read from a blob cannot be stored");
    const auto again = bloom_blob_read_header(stored->text, stored->length);
    const auto first = bloom_blob_read_header(data, size);
    if (!again || again->m != first->m || again->k != first->k ||
        again->count_bits != first->count_bits || again->bits_set != first->bits_set ||
        again->seed1 != first->seed1 || again->seed2 != first->seed2 ||
        stored->length != BLOOM_BLOB_HEADER + (first->m + 7) / 8 ||
        memcmp(stored->text + BLOOM_BLOB_HEADER, data + BLOOM_BLOB_HEADER,
               stored->length - BLOOM_BLOB_HEADER) != 0)
        fail("a filter does not store back to what it was read from");

    static const char* const words[] = {"note", "#tag", "zephyr", "x"};
    for (const char* w : words) {
        const int held = bloom_check(filter.get(), w, -1);
        const bloom_hashes h = bloom_hash(w, strlen(w), view->seed1, view->seed2);
        if ((held == 1) != bloom_view_check(*view, h))
            fail("the filter and its view disagree about a word");
    }

    const bloom_config config{filter->m, filter->k, 100, 0.0, false, false, true, true, nullptr};
    BloomCompiledQueryPtr query(bloom_query_compile("note OR #tag -zephyr", -1, config));
    if (query) bloom_query_compiled_test(query.get(), *view, nullptr, nullptr, "", 0);
    return 0;
}
