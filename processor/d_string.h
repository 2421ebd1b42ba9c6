// SPDX-License-Identifier: MIT
// Growable byte-string buffer: the text currency of every library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

struct DString {
    char* text;    // heap block of `size` bytes; text[length] is always NUL
    size_t size;   // allocated bytes, at least length + 1
    size_t length; // bytes in use, not counting the NUL
};

// A length of all ones: to the end of the buffer (or of a NUL-terminated argument).
inline constexpr size_t D_STRING_TO_END = SIZE_MAX;

DString* d_string_new(const char* start);
char* d_string_free(DString* ripString, bool freeCharacterData);

void d_string_append(DString* baseString, const char* appendedString);
void d_string_append_c(DString* baseString, char appendedCharacter);
void d_string_append_c_array(DString* baseString, const char* appendedChars, size_t bytes);
// Copies n bytes, n at most 32, without a call into the C library: most pieces
// a writer appends are this short, and the call would cost more than the copy.
// Every access stays inside the n bytes; the loads come before the stores.
// Inlined where a caller appends from a small array, the branches for lengths
// that array cannot have look to the compiler like reads past it: they never run.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#if !defined(__clang__) // a GCC-only warning group, which Clang warns it does not know
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
inline void d_string_copy_short(char* to, const char* from, size_t n) {
    if (n >= 16) {
        char head[16], tail[16];
        memcpy(head, from, 16);
        memcpy(tail, from + n - 16, 16);
        memcpy(to, head, 16);
        memcpy(to + n - 16, tail, 16);
    } else if (n >= 8) {
        uint64_t head, tail;
        memcpy(&head, from, 8);
        memcpy(&tail, from + n - 8, 8);
        memcpy(to, &head, 8);
        memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4) {
        uint32_t head, tail;
        memcpy(&head, from, 4);
        memcpy(&tail, from + n - 4, 4);
        memcpy(to, &head, 4);
        memcpy(to + n - 4, &tail, 4);
    } else if (n) {
        const char first = from[0], middle = from[n / 2], last = from[n - 1];
        to[0] = first;
        to[n / 2] = middle;
        to[n - 1] = last;
    }
}

// d_string_append_c_array for a known length (never D_STRING_TO_END) with the
// common case, room to spare, done in line: the writers' hot path.
inline void d_string_append_bytes(DString* d, const char* bytes, size_t n) {
    if (d && bytes && n < d->size && d->length < d->size - 1 - n) { // the growth rule's test
        if (n <= 32)
            d_string_copy_short(d->text + d->length, bytes, n);
        else
            memcpy(d->text + d->length, bytes, n);
        d->length += n;
        d->text[d->length] = '\0';
        return;
    }
    d_string_append_c_array(d, bytes, n);
}
#pragma GCC diagnostic pop
// Grows the buffer by the usual rule until `bytes` more bytes fit, ahead of appending
// them; no effect on the text. Only a hint: nothing changes when memory runs short.
void d_string_reserve(DString* d, size_t bytes);
// Room for `bytes` more bytes exactly, for a caller that knows about how much it will
// write (the growth rule would round a few MB up to the next doubling). Only a hint too.
void d_string_reserve_exactly(DString* d, size_t bytes);
// Gives back the room past the text and its NUL when it exceeds `slack` bytes: a
// buffer reserved for more than was written is handed on at the size of its text.
void d_string_give_back_room(DString* d, size_t slack);
void d_string_append_printf(DString* baseString, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

void d_string_prepend(DString* baseString, const char* prependedString);
void d_string_insert(DString* baseString, size_t pos, const char* insertedString);
void d_string_insert_c(DString* baseString, size_t pos, char insertedCharacter);
void d_string_insert_c_array(DString* baseString, size_t pos, const char* insertedChars,
                             size_t bytes);
void d_string_insert_printf(DString* baseString, size_t pos, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

void d_string_erase(DString* baseString, size_t pos, size_t len);
char* d_string_copy_substring(DString* d, size_t start, size_t len);
long d_string_replace_text_in_range(DString* d, size_t pos, size_t len, const char* original,
                                    const char* replace);

// Owning handle for C++ callers: frees buffer and text together.
struct DStringDeleter {
    void operator()(DString* d) const { d_string_free(d, true); }
};
using DStringPtr = std::unique_ptr<DString, DStringDeleter>;

inline DStringPtr make_d_string(const char* start = nullptr) {
    return DStringPtr(d_string_new(start));
}

inline std::string_view d_string_view(const DString* d) {
    return d ? std::string_view(d->text, d->length) : std::string_view();
}

// Owning handle for the heap strings (malloc'd) that the C-style functions return.
struct FreeDeleter {
    void operator()(void* p) const;
};
using CStringPtr = std::unique_ptr<char, FreeDeleter>;
