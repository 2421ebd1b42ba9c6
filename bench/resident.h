// SPDX-License-Identifier: MIT
// A process's resident memory as the system counts it, for the benchmarks that report
// what one conversion makes resident. The total mixes two kinds: the memory the
// conversion takes (anonymous: heap, stack, mappings of its own) and the pages of the
// program's code and read-only tables it runs for the first time. Those are pages of
// the program's file, shared with every process that runs it and dropped by the
// system at will; and the system maps them 64 KB at a time around each first touch, so
// a short note's first conversion makes a few hundred KB of them resident, about as
// much as a long note's. A figure per input byte at 10 KB is then mostly code.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zephnote::bench {

// A line "<key> <n> kB" of /proc/self/status, in KB; -1 when missing.
inline long status_kb(const char* key) {
    long kb = -1;
    if (FILE* f = fopen("/proc/self/status", "r")) {
        char line[256];
        const size_t n = strlen(key);
        while (fgets(line, sizeof line, f))
            if (strncmp(line, key, n) == 0) kb = strtol(line + n, nullptr, 10);
        fclose(f);
    }
    return kb;
}

// Resident pages of files (the program's and its libraries' code and tables), in KB.
// They only grow while a conversion runs: nothing unmaps code.
inline long file_backed_kb() {
    return status_kb("RssFile:");
}

} // namespace zephnote::bench
