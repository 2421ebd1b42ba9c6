// SPDX-License-Identifier: MIT
// Reading a note file for indexing and phrase tests: regular files only, never more
// than the size the file had when it was opened.
#pragma once

#include "processor/d_string.h"

// The whole file with leading byte-order marks removed (as scan_file does), or nullptr
// when it cannot be opened or is not a regular file (a FIFO or device would block or
// never end).
DString* read_note_file(const char* path);
