// SPDX-License-Identifier: MIT
#include "processor/d_string.h"

#include <cstdarg>
#include <cstdio>
#include <new>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kInitialSize = 1024;
constexpr size_t kLinearGrowth = 104857600; // past 100 MiB, grow by 100 MiB steps
// The C library's allocator serves a block of 32 MiB or more from a fresh mapping
// every time (its adaptive threshold stops there) and unmaps it on free, so every
// conversion whose output reached that size faulted all its pages in afresh; smaller
// blocks stay in the heap and the next conversion reuses them. A doubling that would
// land on 32 MiB stops short of it when the text fits there, with room for the
// allocator's header and page rounding: a wide table of 1 MB writes 18 MB of HTML.
constexpr size_t kFreshMappingSize = size_t{32} << 20;
constexpr size_t kLargestReusedSize = kFreshMappingSize - (size_t{64} << 10);

bool has_room(const DString* d, size_t added) {
    return added < d->size && d->length < d->size - 1 - added; // length + added + 1 fits
}

// The size the growth rule reaches for `added` more bytes plus the NUL; 0 when no
// such buffer can exist.
size_t grown_size(const DString* d, size_t added) {
    size_t needed = d->length + added + 1;
    if (needed < d->length || needed <= added) return 0; // would wrap
    size_t newSize = d->size;
    while (newSize < needed) {
        if (newSize < kLargestReusedSize && 2 * newSize >= kLargestReusedSize &&
            needed <= kLargestReusedSize)
            newSize = kLargestReusedSize;
        else if (newSize <= kLinearGrowth)
            newSize *= 2;
        else
            newSize += kLinearGrowth;
    }
    return newSize;
}

// Makes room for `added` more bytes plus the NUL. When memory runs out the message is
// printed and std::bad_alloc thrown: the conversion under way ends with a failure its
// caller sees (engine_convert.cpp, converter.cpp) instead of the whole program.
void ensure_room(DString* d, size_t added) {
    if (has_room(d, added)) return;
    const size_t newSize = grown_size(d, added);
    if (!newSize) {
        fprintf(stderr, "Error reallocating memory for d_string. Current buffer size %lu.\n",
                static_cast<unsigned long>(d->size));
        throw std::bad_alloc();
    }
    char* grown = static_cast<char*>(realloc(d->text, newSize));
    if (!grown) {
        fprintf(stderr, "Error reallocating memory for d_string. Current buffer size %lu.\n",
                static_cast<unsigned long>(d->size));
        throw std::bad_alloc();
    }
    d->text = grown;
    d->size = newSize;
}

size_t clamp_position(const DString* d, size_t pos) {
    return pos > d->length ? d->length : pos;
}

} // namespace

void FreeDeleter::operator()(void* p) const {
    free(p);
}

DString* d_string_new(const char* start) {
    if (!start) start = "";
    size_t length = strlen(start);
    size_t size = kInitialSize;
    while (size < length + 1)
        size *= 2;

    DString* d = static_cast<DString*>(malloc(sizeof(DString)));
    if (!d) return nullptr;
    d->text = static_cast<char*>(malloc(size));
    if (!d->text) {
        free(d);
        return nullptr;
    }
    memcpy(d->text, start, length + 1);
    d->size = size;
    d->length = length;
    return d;
}

char* d_string_free(DString* ripString, bool freeCharacterData) {
    if (!ripString) return nullptr;
    char* text = ripString->text;
    free(ripString);
    if (freeCharacterData) {
        free(text);
        return nullptr;
    }
    return text;
}

void d_string_append_c_array(DString* baseString, const char* appendedChars, size_t bytes) {
    if (!baseString || !appendedChars) return;
    if (bytes == D_STRING_TO_END) bytes = strlen(appendedChars);
    if (bytes == 0) return;
    ensure_room(baseString, bytes);
    memcpy(baseString->text + baseString->length, appendedChars, bytes);
    baseString->length += bytes;
    baseString->text[baseString->length] = '\0';
}

void d_string_reserve(DString* d, size_t bytes) {
    if (!d || has_room(d, bytes)) return;
    const size_t newSize = grown_size(d, bytes);
    if (!newSize) return;
    // Only a hint: when the block cannot grow now, appending grows it later (or fails).
    if (char* grown = static_cast<char*>(realloc(d->text, newSize))) {
        d->text = grown;
        d->size = newSize;
    }
}

void d_string_reserve_exactly(DString* d, size_t bytes) {
    if (!d || has_room(d, bytes)) return;
    const size_t newSize = d->length + bytes + 1;
    if (newSize <= bytes) return; // would wrap
    if (char* grown = static_cast<char*>(realloc(d->text, newSize))) {
        d->text = grown;
        d->size = newSize;
    }
}

void d_string_give_back_room(DString* d, size_t slack) {
    if (!d || d->size - d->length - 1 <= slack) return;
    // The C library shrinks a block in place; should it refuse, the room stays.
    if (char* fitted = static_cast<char*>(realloc(d->text, d->length + 1))) {
        d->text = fitted;
        d->size = d->length + 1;
    }
}

void d_string_append(DString* baseString, const char* appendedString) {
    d_string_append_c_array(baseString, appendedString, D_STRING_TO_END);
}

void d_string_append_c(DString* baseString, char appendedCharacter) {
    if (!baseString || appendedCharacter == '\0') return;
    ensure_room(baseString, 1);
    baseString->text[baseString->length++] = appendedCharacter;
    baseString->text[baseString->length] = '\0';
}

void d_string_insert_c_array(DString* baseString, size_t pos, const char* insertedChars,
                             size_t bytes) {
    if (!baseString || !insertedChars) return;
    if (bytes == D_STRING_TO_END) bytes = strlen(insertedChars);
    if (bytes == 0) return;
    pos = clamp_position(baseString, pos);
    ensure_room(baseString, bytes);
    memmove(baseString->text + pos + bytes, baseString->text + pos, baseString->length - pos);
    memcpy(baseString->text + pos, insertedChars, bytes);
    baseString->length += bytes;
    baseString->text[baseString->length] = '\0';
}

void d_string_insert(DString* baseString, size_t pos, const char* insertedString) {
    d_string_insert_c_array(baseString, pos, insertedString, D_STRING_TO_END);
}

void d_string_prepend(DString* baseString, const char* prependedString) {
    d_string_insert(baseString, 0, prependedString);
}

void d_string_insert_c(DString* baseString, size_t pos, char insertedCharacter) {
    if (!baseString || insertedCharacter == '\0') return;
    pos = clamp_position(baseString, pos);
    ensure_room(baseString, 1);
    memmove(baseString->text + pos + 1, baseString->text + pos, baseString->length - pos);
    baseString->text[pos] = insertedCharacter;
    baseString->length++;
    baseString->text[baseString->length] = '\0';
}

namespace {

// Formats into a temporary block; returns null when the result would be empty.
CStringPtr format_va(size_t* length, const char* format, va_list args) {
    va_list measure;
    va_copy(measure, args);
    char scratch[1];
    int needed = vsnprintf(scratch, 1, format, measure);
    va_end(measure);
    if (needed < 1) return nullptr;
    CStringPtr block(static_cast<char*>(malloc(static_cast<size_t>(needed) + 1)));
    if (!block) return nullptr;
    vsnprintf(block.get(), static_cast<size_t>(needed) + 1, format, args);
    *length = static_cast<size_t>(needed);
    return block;
}

} // namespace

void d_string_append_printf(DString* baseString, const char* format, ...) {
    if (!baseString || !format) return;
    va_list args;
    va_start(args, format);
    // Most results are short: formatted once on the stack, they need no second pass
    // and no temporary block.
    char small[256];
    va_list attempt;
    va_copy(attempt, args);
    const int needed = vsnprintf(small, sizeof small, format, attempt);
    va_end(attempt);
    if (needed >= 1 && static_cast<size_t>(needed) < sizeof small) {
        va_end(args);
        d_string_append_c_array(baseString, small, static_cast<size_t>(needed));
        return;
    }
    size_t length = 0;
    CStringPtr formatted = format_va(&length, format, args);
    va_end(args);
    if (formatted) d_string_append_c_array(baseString, formatted.get(), length);
}

void d_string_insert_printf(DString* baseString, size_t pos, const char* format, ...) {
    if (!baseString || !format) return;
    va_list args;
    va_start(args, format);
    size_t length = 0;
    CStringPtr formatted = format_va(&length, format, args);
    va_end(args);
    if (formatted) d_string_insert_c_array(baseString, pos, formatted.get(), length);
}

void d_string_erase(DString* baseString, size_t pos, size_t len) {
    if (!baseString || len == 0 || pos > baseString->length) return;
    size_t rest = baseString->length - pos;
    if (len >= rest) { // covers -1 and any length reaching the end, without overflow
        baseString->length = pos;
    } else {
        memmove(baseString->text + pos, baseString->text + pos + len, rest - len);
        baseString->length -= len;
    }
    baseString->text[baseString->length] = '\0';
}

char* d_string_copy_substring(DString* d, size_t start, size_t len) {
    if (!d) return nullptr;
    if (len == D_STRING_TO_END) len = start > d->length ? 0 : d->length - start;
    if (start > d->length || len > d->length - start) {
        fprintf(stderr, "d_string: Asked to copy invalid substring range.\n");
        fprintf(stderr, "start: %lu  len: %lu  string: %lu\n", static_cast<unsigned long>(start),
                static_cast<unsigned long>(len), static_cast<unsigned long>(d->length));
        return nullptr;
    }
    char* copy = static_cast<char*>(malloc(len + 1));
    if (!copy) return nullptr;
    memcpy(copy, d->text + start, len);
    copy[len] = '\0';
    return copy;
}

long d_string_replace_text_in_range(DString* d, size_t pos, size_t len, const char* original,
                                    const char* replace) {
    if (!d || !original || !replace || pos > d->length) return 0;
    size_t originalLength = strlen(original);
    if (originalLength == 0) return 0; // nothing to find: leave the text alone
    size_t replaceLength = strlen(replace);

    size_t end = (len == D_STRING_TO_END || len > d->length - pos) ? d->length : pos + len;
    long delta = static_cast<long>(replaceLength) - static_cast<long>(originalLength);
    long total = 0;
    size_t from = pos;

    while (from <= d->length) {
        const char* hit = static_cast<const char*>(
            memmem(d->text + from, d->length - from, original, originalLength));
        if (!hit) break;
        size_t offset = static_cast<size_t>(hit - d->text);
        if (offset >= end) break;
        d_string_erase(d, offset, originalLength);
        d_string_insert_c_array(d, offset, replace, replaceLength);
        total += delta;
        // The range end shifts with the text; a range that ended inside this
        // occurrence now ends where the replacement does.
        end = end > offset + originalLength ? end - originalLength + replaceLength
                                            : offset + replaceLength;
        from = offset + replaceLength;
    }
    return total;
}
