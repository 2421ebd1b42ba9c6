// SPDX-License-Identifier: MIT
#include "bench/process_tuning.h"

#include "bench/heap_tuning.h"

#include <malloc.h>
#include <sqlite3.h>

namespace zephnote::bench {

Status tune_process_for_search() {
    const int rc = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    if (rc != SQLITE_OK)
        return Status::failure(rc, std::string("SQLite memory statistics: ") + sqlite3_errstr(rc));
    if (mallopt(M_MMAP_THRESHOLD, kAppMmapThreshold) != 1)
        return Status::failure(-1, "malloc mmap threshold refused");
    if (mallopt(M_TRIM_THRESHOLD, kAppTrimThreshold) != 1)
        return Status::failure(-1, "malloc trim threshold refused");
    return {};
}

} // namespace zephnote::bench
