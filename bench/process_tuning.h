// SPDX-License-Identifier: MIT
// Process-wide settings that suit a program searching large notebooks as the user types.
// No library changes them behind a program's back: a program's main() (the benchmarks
// here; the application's when it comes) calls this before anything starts SQLite and
// checks the result.
#pragma once

#include "search/search_status.h"

namespace zephnote::bench {

using zephnote::search::Status;

// - SQLite's memory statistics (sqlite3_memory_used, the soft heap limit) go off: nothing
//   here reads them, and keeping them takes one process-wide mutex around every
//   allocation SQLite makes, while a search writes thousands of rows with dozens of
//   allocations each.
// - glibc keeps freed memory for reuse up to 256 MB (trim threshold) and serves requests
//   below 32 MB (its own ceiling for the adaptive mmap threshold) from the heap. A search
//   over a large notebook journals tens of megabytes in small blocks and frees them at its
//   commit; with the default trim threshold that memory went back to the system after
//   every keystroke and was faulted in again by the next one, tripling the time of a
//   search over 100,000 notes.
// Fails, naming the setting, when SQLite has already started (SQLITE_MISUSE) or glibc
// refuses a value; settings made before the failing one stay made.
Status tune_process_for_search();

} // namespace zephnote::bench
