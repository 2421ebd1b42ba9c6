// SPDX-License-Identifier: MIT
// What the system says of this process in /proc/self/status: the tests that bound a
// conversion's peak memory and the benchmarks that report it read VmRSS and VmHWM
// there, before and after one conversion in a fresh process.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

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
