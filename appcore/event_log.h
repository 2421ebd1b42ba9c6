// SPDX-License-Identifier: MIT
// The application's persistent diary: one SQLite database with one table `event`,
// written through four writers by priority and one domain bit per event. It records
// launches and quits, tells at launch whether the previous run crashed or the machine
// rebooted under it, and prunes old uneventful runs.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <sys/time.h>

// Priorities, tested as bits against the priority mask.
enum : uint64_t {
    EVENT_PRIORITY_DEBUG = 1,
    EVENT_PRIORITY_INFORMATION = 2,
    EVENT_PRIORITY_WARNING = 4,
    EVENT_PRIORITY_ERROR = 8,
};

// Domains, one bit per event, tested against the domain mask.
enum : uint64_t {
    EVENT_DOMAIN_LAUNCH = 1,
    EVENT_DOMAIN_RUN_END = 2, // Quit, crash and reboot notices
    EVENT_DOMAIN_INDEXING = 4,
    EVENT_DOMAIN_APPLICATION = 16,
    EVENT_DOMAIN_SQLITE = 64,
    EVENT_DOMAIN_PREVIEW = 128,
};

// One event in memory; it owns both texts. Absent numbers have all bits set.
struct event_log_entry {
    uint64_t priority;
    uint64_t domain;
    uint64_t timestamp; // whole seconds since 1970 UTC
    char* description;
    char* context;
};

// Opens (creating when missing) the log at `path`; closes an open one first.
// Returns SQLite's result code, 0 on success.
int event_log_init(const char* path);
// Compacts and closes the log; nothing when closed.
void event_log_shutdown();
void event_log_set_priority_mask(uint64_t mask);
void event_log_set_domain_mask(uint64_t mask);
sqlite3* event_log_db();

void event_log_add_event(uint64_t priority, uint64_t domain, const char* description,
                         const char* context);
// Falls back to "Error: ..." on standard error when the log is closed.
void event_log_add_error(uint64_t domain, const char* description, const char* context);
void event_log_add_warning(uint64_t domain, const char* description, const char* context);
void event_log_add_notification(uint64_t domain, const char* description, const char* context);
void event_log_add_debug_event(uint64_t domain, const char* description, const char* context);

// Records how the previous run ended, then "Launch". 0 clean, 1 reboot, -1 crash.
int event_log_launch_event();
void event_log_quit_event();

// Newest event with that priority and domain (-1 = any); null when none.
event_log_entry* event_log_retrieve_latest(int64_t priority, int64_t domain);
event_log_entry event_log_retrieve_rowid(int64_t rowid);
void event_log_clear();
// Deletes the runs that ended (Quit) before `cutoff` and hold no error.
void event_log_purge_core(uint64_t cutoff);
void event_log_purge();

uint64_t djb2(const char* text);
// A notebook path as a 36-character upper-case UUID-shaped text (caller frees).
char* event_log_hashed_context(const char* text);

event_log_entry* event_new(uint64_t priority, uint64_t domain, uint64_t timestamp,
                           const char* description, const char* context);
void log_event_data_free(event_log_entry* entry);
void log_event_free(event_log_entry* entry);
void log_event_array_free(event_log_entry* entries, size_t count);
char* my_strdup(const char* text);

// The kernel's boot time, and the raw monotonic clock.
struct timeval get_boottime();
struct timespec get_uptime();
// Replaces the boot time that launch detection reads (null: the kernel's again).
void event_log_set_boottime_source(struct timeval (*source)());
