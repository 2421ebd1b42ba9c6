// SPDX-License-Identifier: MIT
// Porter stemmer (1980), in the form of its author's reference implementation: words of
// one or two letters are left alone, "bli" becomes "ble" and "logi" becomes "log".
#pragma once

#include <cstdint>
#include <cstdio>

struct porter_stemmer {
    char* b;   // the word being stemmed, changed in place (not owned)
    int32_t k; // offset of the word's last letter
    int32_t j; // general offset, set when a suffix is found
};

porter_stemmer* create_stemmer();
void free_stemmer(porter_stemmer* z);
// Stems b[0..k] (lower case) in place and returns the new k; the caller puts a NUL after
// b[k].
int stem(porter_stemmer* z, char* b, int k);
// Copies the stream to standard output with every run of letters replaced by its
// lower-cased stem.
void stemfile(porter_stemmer* z, FILE* f);
