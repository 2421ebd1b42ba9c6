// SPDX-License-Identifier: MIT
#include "processor/engine_state.h"

#include <cstdlib>

parser_record_pool::~parser_record_pool() {
    while (count)
        free(kept[--count]);
}

void* parser_record_pool::take(size_t record_size) {
    // Records are all one size; the first one asked for tells which.
    if (!size) size = record_size;
    if (count && size == record_size) return kept[--count];
    return malloc(record_size);
}

void parser_record_pool::give(void* record) {
    if (record && count < kKept) {
        kept[count++] = record;
        return;
    }
    free(record);
}
