// SPDX-License-Identifier: MIT
#include "textengine/splice.h"

#include <cstring>

void d_string_splice(DString* d, uint64_t pos, uint64_t old_length, const char* bytes,
                     uint64_t new_length) {
    if (!d || pos > d->length || old_length > d->length - pos) return;
    if (new_length > old_length) {
        // Grow by inserting the surplus after the old span, then overwrite the span.
        d_string_insert_c_array(d, pos + old_length, bytes + old_length, new_length - old_length);
        if (old_length) memcpy(d->text + pos, bytes, old_length);
    } else {
        if (new_length) memcpy(d->text + pos, bytes, new_length);
        d_string_erase(d, pos + new_length, old_length - new_length);
    }
}
