// SPDX-License-Identifier: MIT
// Replaces a span of a string buffer with new bytes, moving the tail only once.
#pragma once

#include "processor/d_string.h"

#include <cstdint>

// The span must lie inside the buffer; the new bytes may hold NUL.
void d_string_splice(DString* d, uint64_t pos, uint64_t old_length, const char* bytes,
                     uint64_t new_length);
