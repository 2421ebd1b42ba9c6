// SPDX-License-Identifier: MIT
#include "appcore/event_log.h"

#include <cstdio>
#include <cstring>

// Linux reports the boot time as "btime <seconds since 1970>" in /proc/stat.
struct timeval get_boottime() {
    struct timeval boot {
        0, 0
    };
    FILE* f = fopen("/proc/stat", "r");
    bool found = false;
    if (f) {
        char line[256];
        while (fgets(line, sizeof line, f)) {
            long long seconds = 0;
            // The six compared characters include the space, so the number starts at offset 6:
            // "btime 1700000000" sets tv_sec to 1700000000 and tv_usec stays 0.
            if (strncmp(line, "btime ", 6) == 0 && sscanf(line + 6, "%lld", &seconds) == 1) {
                boot.tv_sec = static_cast<time_t>(seconds);
                found = true;
                break;
            }
        }
        fclose(f);
    }
    // The zero time returned here is earlier than any logged Launch, so launch detection then
    // reports a crash, not a reboot.
    if (!found) fprintf(stderr, "get_boottime() error\n");
    return boot;
}

struct timespec get_uptime() {
    struct timespec now {
        0, 0
    };
    // The raw clock is not slewed by time synchronisation.
    if (clock_gettime(CLOCK_MONOTONIC_RAW, &now) != 0) {
        fprintf(stderr, "get_uptime() error\n");
        now = {0, 0};
    }
    return now;
}
