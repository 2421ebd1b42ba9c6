// SPDX-License-Identifier: MIT
#include "bench/process_tuning.h"

#include "platform/heap_policy.h"

#include <sqlite3.h>

namespace zephnote::bench {

// Turns SQLite's statistics off, then applies the heap policy, returning at the first refusal.
Status tune_process_for_search() {
    const int rc = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    if (rc != SQLITE_OK)
        return Status::failure(rc, std::string("SQLite memory statistics: ") + sqlite3_errstr(rc));
    // SQLite's own result codes are never negative, so -1 cannot be mistaken for one.
    if (!platform::apply_heap_policy()) return Status::failure(-1, "malloc thresholds refused");
    return {};
}

} // namespace zephnote::bench
