// SPDX-License-Identifier: MIT
// A process's resident memory as the system counts it, for the benchmarks that report
// what one conversion makes resident. The total mixes two kinds: the memory the
// conversion takes (anonymous: heap, stack, mappings of its own) and the pages of the
// program's code and read-only tables it runs for the first time. Those are pages of
// the program's file, shared with every process that runs it and dropped by the
// system at will; and the system maps them 64 KB at a time around each first touch, so
// a short note's first conversion makes a few hundred KB of them resident, about as
// much as a long note's. A figure per input byte at 10 KB is then mostly code.
#pragma once

#include "testsupport/process_status.h"

namespace zephnote::bench {

// Resident pages of files (the program's and its libraries' code and tables), in KB.
// They only grow while a conversion runs: nothing unmaps code.
inline long file_backed_kb() {
    return status_kb("RssFile:");
}

} // namespace zephnote::bench
