// SPDX-License-Identifier: MIT
// What the system says of this process in /proc/self/status: the tests that bound a
// conversion's peak memory and the benchmarks that report it read VmRSS and VmHWM
// there, before and after one conversion in a fresh process.
#pragma once

#include <malloc.h>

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

// What one stretch of work adds to this process's resident memory at its peak: the
// high-water mark is started again from the resident size when made, and the pages of
// code and tables (file-backed, shared by every process running them) counted apart.
// The work is charged for all the memory it takes: what was freed before, while its
// input was made, is given back to the system first.
struct PeakWatch {
    long before_kb;
    long code_before_kb;

    PeakWatch() {
        // Heap freed while the input was made would take the work's blocks unseen.
        malloc_trim(0);
        if (FILE* f = fopen("/proc/self/clear_refs", "w")) {
            fputs("5", f); // the high-water mark starts again from here
            fclose(f);
        }
        before_kb = status_kb("VmRSS:");
        code_before_kb = status_kb("RssFile:");
    }
    // KB added at the peak so far.
    long peak_kb() const { return status_kb("VmHWM:") - before_kb; }
    // KB of code and tables made resident so far.
    long code_kb() const { return status_kb("RssFile:") - code_before_kb; }
};
