// SPDX-License-Identifier: MIT
// What one timed round of an editor benchmark did besides its work, to tell a slow round's
// cause: this thread's processor time, page faults and context switches, the processor
// time of the process's other threads (the engine queue, a parse made ahead) and which of
// them ran longest, and how the heap moved. Taken before and after the round; printed one line a round on request
// (ZEPHNOTE_BENCH_ROUNDS set), after the row's usual lines. Only then: the heap's figures
// (mallinfo2) walk every free chunk, which warms the lists the round's allocations use.
#pragma once

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#endif

#include <dirent.h>
#include <malloc.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace zephnote::bench {

inline bool roundsRequested() {
    const char* v = std::getenv("ZEPHNOTE_BENCH_ROUNDS");
    return v && *v && std::string(v) != "0";
}

// Each thread of the process but the calling one: its name and its time on a processor so
// far, in nanoseconds (the scheduler's own count, /proc/self/task/*/schedstat).
struct ThreadTimes {
    std::map<long, std::pair<std::string, uint64_t>> byId;

    static ThreadTimes now() {
        ThreadTimes t;
        const long self = long(gettid());
        DIR* dir = opendir("/proc/self/task");
        if (!dir) return t;
        while (const dirent* e = readdir(dir)) {
            const long id = std::atol(e->d_name);
            if (id <= 0 || id == self) continue;
            const std::string base = std::string("/proc/self/task/") + e->d_name;
            uint64_t ns = 0;
            std::string name;
            std::ifstream(base + "/schedstat") >> ns;
            std::getline(std::ifstream(base + "/comm"), name);
            t.byId[id] = {name, ns};
        }
        closedir(dir);
        return t;
    }
};

struct ProbeSample {
    timespec wall{};
    timespec threadCpu{};  // exact, where rusage's split of user and system time is not
    timespec processCpu{};
    rusage thread{};
    struct mallinfo2 heap{};
    ThreadTimes others;

    static ProbeSample now() {
        ProbeSample s;
        s.others = ThreadTimes::now();
        getrusage(RUSAGE_THREAD, &s.thread);
        s.heap = mallinfo2();
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &s.threadCpu);
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &s.processCpu);
        clock_gettime(CLOCK_MONOTONIC, &s.wall);
        return s;
    }
};

inline double msBetween(const timespec& a, const timespec& b) {
    return double(b.tv_sec - a.tv_sec) * 1e3 + double(b.tv_nsec - a.tv_nsec) / 1e6;
}

// One round as the report prints it. Heap figures in KB: the main arena's size (growth
// or trim shows here), memory in mappings of their own, and free bytes kept in the heap.
struct RoundRecord {
    int round = 0;
    double wallMs = 0;
    double threadMs = 0;
    double othersMs = 0; // processor time of every other thread of the process
    long minorFaults = 0;
    long voluntarySwitches = 0;
    long involuntarySwitches = 0;
    long arenaKb = 0;    // change of the heap's size over the round
    long mappedKb = 0;   // change of memory in separate mappings
    long freeKb = 0;     // free memory held by the heap at the round's start
    uint64_t queued = 0; // the engine queue's unfinished items at the round's start
    std::string busiest; // the other thread that ran longest in the round, and how long
    double peerMs = 0;   // the peer's time in the same round
    std::string note;    // what the round did differently, as the bench can tell

    static RoundRecord between(int round, const ProbeSample& a, const ProbeSample& b) {
        RoundRecord r;
        r.round = round;
        r.wallMs = msBetween(a.wall, b.wall);
        r.threadMs = msBetween(a.threadCpu, b.threadCpu);
        r.othersMs = msBetween(a.processCpu, b.processCpu) - r.threadMs;
        r.minorFaults = b.thread.ru_minflt - a.thread.ru_minflt;
        r.voluntarySwitches = b.thread.ru_nvcsw - a.thread.ru_nvcsw;
        r.involuntarySwitches = b.thread.ru_nivcsw - a.thread.ru_nivcsw;
        r.arenaKb = (long(b.heap.arena) - long(a.heap.arena)) / 1024;
        r.mappedKb = (long(b.heap.hblkhd) - long(a.heap.hblkhd)) / 1024;
        r.freeKb = long(a.heap.fordblks) / 1024;
        double longest = 0;
        for (const auto& [id, after] : b.others.byId) {
            const auto was = a.others.byId.find(id);
            const double ms = double(after.second - (was == a.others.byId.end() ? 0 : was->second.second)) / 1e6;
            if (ms > longest) {
                longest = ms;
                char line[64];
                snprintf(line, sizeof line, "%s %.2f", after.first.c_str(), ms);
                r.busiest = line;
            }
        }
        return r;
    }
};

// Under callgrind, each round's counts go to a dump of their own, named after the row and
// the round (run with --collect-atstart=no and --toggle-collect on the timed call, so a
// dump holds that call alone); elsewhere nothing.
inline void dumpRoundCounts([[maybe_unused]] const std::string& row, [[maybe_unused]] int round) {
#ifdef CALLGRIND_DUMP_STATS_AT
    const std::string name = row + " round " + std::to_string(round);
    CALLGRIND_DUMP_STATS_AT(name.c_str());
#endif
}

inline void printRounds(const char* row, const std::vector<RoundRecord>& rounds) {
    printf("  rounds of %s:\n", row);
    printf("  %5s %8s %8s %8s %6s %4s %4s %8s %8s %8s %4s %8s  %s | %s\n", "round", "wall", "thread", "others",
           "minflt", "vcs", "ivcs", "heap+KB", "mmap+KB", "freeKB", "queue", "peer", "note", "busiest other thread ms");
    for (const RoundRecord& r : rounds)
        printf("  %5d %8.3f %8.3f %8.3f %6ld %4ld %4ld %8ld %8ld %8ld %4llu %8.3f  %s | %s\n", r.round, r.wallMs,
               r.threadMs, r.othersMs, r.minorFaults, r.voluntarySwitches, r.involuntarySwitches, r.arenaKb,
               r.mappedKb, r.freeKb, static_cast<unsigned long long>(r.queued), r.peerMs, r.note.c_str(),
               r.busiest.c_str());
}

} // namespace zephnote::bench
