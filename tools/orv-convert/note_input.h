// SPDX-License-Identifier: MIT
// Reads the note to convert, from a file or from standard input, the same way for both:
// what cannot be a note (a directory, a device, 2 GiB or more) is refused before or
// while reading, with the reason, and a byte-order mark at the start is dropped.
#pragma once

#include "processor/limits.h"

#include <cstddef>
#include <string>

struct NoteInput {
    std::string text;      // the note, without its byte-order mark
    size_t mark_bytes = 0; // length of the byte-order mark dropped
    std::string error;     // why it could not be read; empty when it was
};

// The largest note the processor converts: it refuses longer texts, so reading more
// than this is wasted (and a 2 GiB file takes most of a minute to read).
inline constexpr size_t kMaxNoteBytes = kMaxTokenText;

NoteInput read_note_file(const char* path);
NoteInput read_standard_input();
