// SPDX-License-Identifier: MIT
#include "bench/process_tuning.h"

#include <malloc.h>
#include <sqlite3.h>

namespace zephnote::bench {

namespace {

constexpr int kMmapThreshold = 32 << 20;  // bytes
constexpr int kTrimThreshold = 256 << 20; // bytes

} // namespace

Status tune_process_for_search() {
    const int rc = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    if (rc != SQLITE_OK)
        return Status::failure(rc, std::string("SQLite memory statistics: ") + sqlite3_errstr(rc));
    if (mallopt(M_MMAP_THRESHOLD, kMmapThreshold) != 1)
        return Status::failure(-1, "malloc mmap threshold refused");
    if (mallopt(M_TRIM_THRESHOLD, kTrimThreshold) != 1)
        return Status::failure(-1, "malloc trim threshold refused");
    return {};
}

} // namespace zephnote::bench
