// SPDX-License-Identifier: MIT
#include "appcore/event_log.h"

#include "appcore/sqlite_util.h"
#include "sqlite_private.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Written only by open and close, which run while no other thread writes events;
// atomics keep concurrent writers well defined all the same.
std::atomic<sqlite3*> log_db{nullptr};
// Both masks are zero until event_log_init sets them. An event is written only if it shares a bit
// with each.
std::atomic<uint64_t> priority_mask{0};
std::atomic<uint64_t> domain_mask{0};
std::atomic<struct timeval (*)()> boottime_source{nullptr};

// Marks a number that was not read. No row gives all three numbers this value in ordinary use, so
// callers can tell a missing event.
constexpr uint64_t kAbsent = UINT64_MAX;
constexpr uint64_t kPurgeAge = 604800; // seven days

// An existing table is left as it is. SQLite gives a type name containing "INT" integer affinity,
// so timestamps compare as numbers.
const char* const kCreateTable =
    "CREATE TABLE IF NOT EXISTS `event` (`priority` INTEGER NOT NULL,`domain` INTEGER NOT "
    "NULL,`timestamp` DATETIMEINTFIXED NOT NULL,`description` TEXT,`context` text);";

void print_error(sqlite3* db) {
    fprintf(stderr, "SQLITE error: %s\n\n", sqlite3_errmsg(db));
}

// Runs one statement built with SQLite's formatter; prints a failure.
void exec_sql(sqlite3* db, const char* sql) {
    // SQLite's formatter returns null when memory runs out; that takes the error path instead of
    // being executed.
    if (!sql || sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) print_error(db);
}

uint64_t now_seconds() {
    return static_cast<uint64_t>(time(nullptr));
}

// Prepares a statement of our own (not user text).
Stmt prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    // A failure yields an empty Stmt, which callers must test before stepping.
    if (!sql || sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return Stmt();
    }
    return Stmt(stmt);
}

} // namespace

int event_log_init(const char* path) {
    // Reopening goes through the full shutdown, so the old log is compacted and closed before the
    // new one is opened.
    if (log_db.load()) event_log_shutdown();
    sqlite3* db = nullptr;
    // Serialized mode: writers on several threads share the one connection.
    int rc = sqlite3_open_v2(
        path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite normally hands back a connection even when opening fails, and it must still be
        // closed. It is null only when it could not be allocated, hence the message from the code
        // alone.
        fprintf(stderr, "SQLITE error: %s\n\n", db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        return rc;
    }
    rc = sqlite3_exec(db, kCreateTable, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        print_error(db);
        sqlite3_close(db);
        return rc;
    }
    // The mask is 2 + 4 + 8 = 14, so debug events (1) are dropped until a caller widens it. Each
    // init resets both masks, so custom masks must be set after it.
    priority_mask = EVENT_PRIORITY_INFORMATION | EVENT_PRIORITY_WARNING | EVENT_PRIORITY_ERROR;
    domain_mask = UINT64_MAX;
    // Published last: the writers see a connection only once the table and the masks are in place.
    log_db = db;
    return SQLITE_OK;
}

void event_log_shutdown() {
    // Taking the pointer out first makes writers drop their events from here on, and a second
    // shutdown finds null and returns.
    sqlite3* db = log_db.exchange(nullptr);
    if (!db) return;
    // Gives the space of purged and cleared rows back to the file system. A failure is printed and
    // closing goes on.
    exec_sql(db, "VACUUM;");
    exec_sql(db, "PRAGMA optimize;");
    // Plain close refuses while a statement is still open and leaves the connection usable, so it
    // can be passed on to the deferred close.
    if (sqlite3_close(db) != SQLITE_OK) {
        print_error(db);
        sqlite3_close_v2(db); // closes as soon as the last statement is finalized
    }
}

void event_log_set_priority_mask(uint64_t mask) {
    priority_mask = mask;
}
void event_log_set_domain_mask(uint64_t mask) {
    domain_mask = mask;
}
// The log keeps ownership: callers must not close this connection or use it after shutdown.
sqlite3* event_log_db() {
    return log_db.load();
}

void event_log_add_event(uint64_t priority, uint64_t domain, const char* description,
                         const char* context) {
    sqlite3* db = log_db.load();
    // With the initial mask 14, an error gives 8 & 14 = 8 and passes, while a debug event gives 1
    // & 14 = 0 and is dropped. A domain of 0 never passes.
    if (!db || !(priority & priority_mask) || !(domain & domain_mask)) return;
    uint64_t timestamp = now_seconds();
    // The crash notice sorts before the "Launch" written right after it and stays
    // outside the span of the new run.
    if (priority == EVENT_PRIORITY_ERROR && domain == EVENT_DOMAIN_RUN_END) timestamp -= 1;
    // %Q adds the quotes, doubles any apostrophe inside the text and writes NULL for a null
    // pointer, so texts need no escaping by the caller.
    SqlText sql(sqlite3_mprintf("INSERT into `event` (priority, domain, timestamp, description, "
                                "context) values (%llu, %llu, %llu, %Q, %Q);",
                                static_cast<unsigned long long>(priority),
                                static_cast<unsigned long long>(domain),
                                static_cast<unsigned long long>(timestamp), description, context));
    exec_sql(db, sql.get());
}

void event_log_add_error(uint64_t domain, const char* description, const char* context) {
    // Only errors have this fallback; the other writers drop their event silently when the log is
    // closed.
    if (!log_db.load()) {
        fprintf(stderr, "Error: %s\n", description ? description : "(null)");
        return;
    }
    event_log_add_event(EVENT_PRIORITY_ERROR, domain, description, context);
}

void event_log_add_warning(uint64_t domain, const char* description, const char* context) {
    event_log_add_event(EVENT_PRIORITY_WARNING, domain, description, context);
}

void event_log_add_notification(uint64_t domain, const char* description, const char* context) {
    event_log_add_event(EVENT_PRIORITY_INFORMATION, domain, description, context);
}

void event_log_add_debug_event(uint64_t domain, const char* description, const char* context) {
    event_log_add_event(EVENT_PRIORITY_DEBUG, domain, description, context);
}

void event_log_set_boottime_source(struct timeval (*source)()) {
    boottime_source = source;
}

// Call it once per run, after opening the log: a second call would find this run's own Launch
// without a Quit and could report a crash.
int event_log_launch_event() {
    // Both lookups must precede the writes below, or they would find this run's Launch. Priority 2
    // with domain 2 matches Quit only; the crash and reboot notices share the domain but have
    // priorities 8 and 4.
    event_log_entry* quit = event_log_retrieve_latest(2, 2);
    event_log_entry* launch = event_log_retrieve_latest(2, 1);
    int result = 0;
    // Equal timestamps count as a clean end: quit and relaunch within one second.
    if (launch && (!quit || quit->timestamp < launch->timestamp)) {
        auto source = boottime_source.load();
        struct timeval boot = source ? source() : get_boottime();
        // With an unmatched Launch at 1000, a boot at 1500 means the machine restarted since, so
        // 1. A boot at 900 means the same session lost the program, so -1.
        if (launch->timestamp < static_cast<uint64_t>(boot.tv_sec)) {
            event_log_add_event(EVENT_PRIORITY_WARNING, EVENT_DOMAIN_RUN_END,
                                "Reboot - System shutdown while application was running.", nullptr);
            result = 1;
        } else {
            event_log_add_event(EVENT_PRIORITY_ERROR, EVENT_DOMAIN_RUN_END,
                                "Crash - Application was improperly shutdown or crashed.", nullptr);
            result = -1;
        }
    }
    event_log_add_event(EVENT_PRIORITY_INFORMATION, EVENT_DOMAIN_LAUNCH, "Launch", nullptr);
    log_event_free(quit);
    log_event_free(launch);
    return result;
}

// Must come before event_log_shutdown; otherwise nothing is written and the next launch takes this
// run for a crash.
void event_log_quit_event() {
    event_log_add_event(EVENT_PRIORITY_INFORMATION, EVENT_DOMAIN_RUN_END, "Quit", nullptr);
}

// The caller frees the result with log_event_free. Null also stands for a closed log or a failed
// query.
event_log_entry* event_log_retrieve_latest(int64_t priority, int64_t domain) {
    sqlite3* db = log_db.load();
    if (!db) return nullptr;
    SqlText condition;
    // Values are matched by equality, not as bits: 6 would not find warnings and notifications.
    // With both at -1 the condition stays null and every row is eligible.
    if (priority != -1 && domain != -1) {
        condition.reset(sqlite3_mprintf("WHERE priority = %lld AND domain = %lld",
                                        static_cast<long long>(priority),
                                        static_cast<long long>(domain)));
    } else if (domain != -1) {
        condition.reset(sqlite3_mprintf("WHERE domain = %lld", static_cast<long long>(domain)));
    } else if (priority != -1) {
        condition.reset(sqlite3_mprintf("WHERE priority = %lld", static_cast<long long>(priority)));
    }
    int64_t row_count = 0, rows = 0, cell_count = 0;
    int32_t columns = 0;
    sqlite_cell* cells = nullptr;
    // Timestamps are whole seconds, so rowid breaks ties in favour of the row inserted last.
    int rc = sqlite_retrieve_query_limited(
        db, &row_count, &cells, &rows, &columns,
        "priority, domain, timestamp, description, context", "event", condition.get(), 0,
        "ORDER BY timestamp DESC, rowid DESC", 1, 0, &cell_count);
    event_log_entry* entry = nullptr;
    if (rows == 1 && columns == 5 && rc == SQLITE_DONE) {
        auto number = [](const sqlite_cell& c) {
            return c.type == SQLITE_INTEGER ? static_cast<uint64_t>(c.value.integer) : kAbsent;
        };
        auto text = [](const sqlite_cell& c) {
            return c.type == SQLITE_TEXT ? c.value.text : nullptr;
        };
        // event_new copies the texts, which still belong to the cells, so the cells can be
        // released right after.
        entry = event_new(number(cells[0]), number(cells[1]), number(cells[2]), text(cells[3]),
                          text(cells[4]));
    }
    sqlite_value_array_data_free(cells, static_cast<uint64_t>(cell_count));
    free(cells);
    return entry;
}

// The entry is returned by value and its texts belong to the caller: release them with
// log_event_data_free, not log_event_free, which would also free the struct. An unknown rowid
// gives absent numbers and null texts.
event_log_entry event_log_retrieve_rowid(int64_t rowid) {
    event_log_entry entry{kAbsent, kAbsent, kAbsent, nullptr, nullptr};
    sqlite3* db = log_db.load();
    if (!db) return entry;
    Stmt stmt = prepare(db, "SELECT priority, domain, timestamp, description, context FROM event "
                            "WHERE ROWID = ?1;");
    if (!stmt || sqlite3_bind_int64(stmt.get(), 1, rowid) != SQLITE_OK) {
        print_error(db);
        return entry;
    }
    while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
        log_event_data_free(&entry);
        entry.priority = static_cast<uint64_t>(sqlite3_column_int64(stmt.get(), 0));
        entry.domain = static_cast<uint64_t>(sqlite3_column_int64(stmt.get(), 1));
        entry.timestamp = static_cast<uint64_t>(sqlite3_column_int64(stmt.get(), 2));
        // SQLite's text pointer lasts only until the next step or finalize, so it is copied here.
        entry.description =
            my_strdup(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 3)));
        entry.context =
            my_strdup(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 4)));
    }
    return entry;
}

void event_log_clear() {
    // "WHERE 1": without a WHERE clause SQLite empties the table whole and calls no
    // update hook, so the log window's list would never hear that its rows are gone.
    if (sqlite3* db = log_db.load()) exec_sql(db, "DELETE FROM `event` WHERE 1;");
}

// A run is the span from a Launch to its Quit. Runs that crashed have no Quit in the list, so
// their rows normally stay, as do events logged between runs.
void event_log_purge_core(uint64_t cutoff) {
    sqlite3* db = log_db.load();
    if (!db) return;
    using ull = unsigned long long;
    SqlText sql(sqlite3_mprintf("SELECT priority, domain, timestamp FROM event WHERE domain = %llu "
                                "AND priority = %llu AND timestamp < %llu ORDER BY timestamp ASC, "
                                "rowid ASC",
                                ull{EVENT_DOMAIN_RUN_END}, ull{EVENT_PRIORITY_INFORMATION},
                                static_cast<ull>(cutoff)));
    Stmt quits = prepare(db, sql.get());
    if (!quits) {
        print_error(db);
        return;
    }
    // The list of Quit events is fixed before anything is deleted.
    std::vector<uint64_t> quit_times;
    // The cutoff itself is excluded: a run that quit exactly then is kept.
    while (sqlite3_step(quits.get()) == SQLITE_ROW) {
        quit_times.push_back(static_cast<uint64_t>(sqlite3_column_int64(quits.get(), 2)));
    }
    // Ends the read on the table before the loop starts deleting from it.
    quits.reset();
    for (uint64_t quit : quit_times) {
        // Pairs the Quit with the newest Launch before it. With Launches at 100 and 300 and a Quit
        // at 400, the run is 300 to 400.
        sql.reset(sqlite3_mprintf("SELECT priority, domain, timestamp FROM event WHERE domain = "
                                  "%llu AND timestamp < %llu ORDER BY timestamp DESC, rowid DESC "
                                  "LIMIT 1",
                                  ull{EVENT_DOMAIN_LAUNCH}, static_cast<ull>(quit)));
        Stmt start_stmt = prepare(db, sql.get());
        // Without an earlier Launch the span has no start, so the Quit is left alone.
        if (!start_stmt || sqlite3_step(start_stmt.get()) != SQLITE_ROW) continue;
        auto start = static_cast<uint64_t>(sqlite3_column_int64(start_stmt.get(), 2));
        start_stmt.reset();

        // Both ends are inclusive, so an error in the same second as the Launch or the Quit also
        // keeps the run.
        sql.reset(sqlite3_mprintf("SELECT COUNT(*) FROM event WHERE priority = %llu AND timestamp "
                                  ">= %llu AND timestamp <= %llu",
                                  ull{EVENT_PRIORITY_ERROR}, static_cast<ull>(start),
                                  static_cast<ull>(quit)));
        Stmt count = prepare(db, sql.get());
        // When the count cannot be read the run is kept, since it might hold an error.
        if (!count || sqlite3_step(count.get()) != SQLITE_ROW) continue;
        bool has_errors = sqlite3_column_int64(count.get(), 0) != 0;
        count.reset();
        if (has_errors) continue; // a run that holds an error stays whole
        // Uses the same bounds as the count and ignores priority and domain, so warnings, the
        // Launch and the Quit go together.
        sql.reset(sqlite3_mprintf("DELETE FROM event WHERE timestamp >= %llu AND timestamp <= %llu",
                                  static_cast<ull>(start), static_cast<ull>(quit)));
        exec_sql(db, sql.get());
    }
}

void event_log_purge() {
    // At 1700000000 the cutoff is 1700000000 - 604800 = 1699395200.
    event_log_purge_core(now_seconds() - kPurgeAge);
}

// Null and empty text both give the start value 5381. For "a" the result is (5381 * 33) ^ 97 =
// 177573 ^ 97 = 177604; overflow wraps.
uint64_t djb2(const char* text) {
    uint64_t h = 5381;
    if (!text) return h;
    for (const char* p = text; *p; ++p) {
        // The byte is sign-extended on every platform: 0xC3 becomes -61 and flips the high bits
        // too. Reading it as unsigned would change the hash of non-ASCII paths and break the match
        // with contexts already logged.
        auto c = static_cast<int64_t>(static_cast<signed char>(*p));
        h = (h * 33) ^ static_cast<uint64_t>(c);
    }
    return h;
}

char* event_log_hashed_context(const char* text) {
    // Only the low 32 bits are used, and all four words derive from them, so the text is
    // repeatable but not unique: two paths with equal low halves give the same result.
    auto h = static_cast<uint32_t>(djb2(text));
    uint32_t words[4] = {h ^ (h * 16u), h ^ (h * 256u), h ^ (h * 4096u), h ^ (h * 65536u)};
    unsigned char bytes[16];
    // Shifting puts the lowest byte first whatever the machine's byte order. For h = 5381 (0x1505)
    // the first word is 0x1505 ^ 0x15050 = 0x14555, so the text begins "55450100".
    for (int w = 0; w < 4; ++w) {
        for (int b = 0; b < 4; ++b)
            bytes[w * 4 + b] = static_cast<unsigned char>(words[w] >> (8 * b));
    }
    // 32 digits, 4 hyphens and the ending zero need 37 bytes.
    char* out = static_cast<char*>(malloc(40));
    if (!out) return nullptr;
    snprintf(out, 40, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
             bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7],
             bytes[8], bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return out;
}

char* my_strdup(const char* text) {
    return text ? strdup(text) : nullptr;
}

// Both texts are copied, so the caller keeps its own. The result is null when the entry cannot be
// allocated.
event_log_entry* event_new(uint64_t priority, uint64_t domain, uint64_t timestamp,
                           const char* description, const char* context) {
    auto* entry = static_cast<event_log_entry*>(malloc(sizeof(event_log_entry)));
    if (!entry) return nullptr;
    *entry = {priority, domain, timestamp, my_strdup(description), my_strdup(context)};
    return entry;
}

// Clearing the pointers lets the entry be released again or refilled, as event_log_retrieve_rowid
// does. The numbers are left as they were.
void log_event_data_free(event_log_entry* entry) {
    if (!entry) return;
    free(entry->description);
    free(entry->context);
    entry->description = nullptr;
    entry->context = nullptr;
}

// Only for entries allocated singly on the heap, such as those from event_new. Null is accepted.
void log_event_free(event_log_entry* entry) {
    log_event_data_free(entry);
    free(entry);
}

// Releases the texts only; the array itself remains the caller's to free.
void log_event_array_free(event_log_entry* entries, size_t count) {
    if (!entries) return;
    for (size_t i = 0; i < count; ++i)
        log_event_data_free(&entries[i]);
}
