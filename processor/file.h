// SPDX-License-Identifier: MIT
// Whole-file reading and path joining, splitting and resolving.
#pragma once

#include "processor/d_string.h"

// The whole file, with leading byte-order marks removed; nullptr when it cannot be opened
// or read (a folder, say).
DString* scan_file(const char* fname);
// All of standard input, which is then closed.
DString* stdin_buffer();

bool is_separator(char c);
// Appends '/' unless the path already ends with one; an empty path becomes "/".
void add_trailing_sep(DString* path);
// Joins directory and file name (an absolute file name wins); heap string, or nullptr.
char* path_from_dir_base(const char* dir, const char* base);
// Splits at the last '/' found at index 1 or later; outputs are heap strings.
void split_path_file(char** dir, char** file, const char* path);
// realpath(): every link, "." and ".." resolved; nullptr when it cannot be resolved.
char* absolute_path_for_argument(const char* arg);
