// SPDX-License-Identifier: MIT
// convert_once [--once] [--faulted-heap] PROCESSOR FILE: one conversion of one note to
// HTML in a fresh process, by ours ("orvelle") or a peer ("cmark", "md4c"), for what a
// whole process pays: peak resident memory per input byte and the cold first
// conversion (fresh heap, nothing in cache), timed from outside with /usr/bin/time or
// farm-bench, or from inside by the figures it prints. It converts the note a second
// time, warm, for the cold/warm ratio, unless --once is given; --faulted-heap (below)
// takes the first touches of fresh memory out of the cold time.
#include "processor/converter.h"
#include "processor/d_string.h"
#include "processor/orvelle.h"

#include "bench/peer_converters.h"
#include "bench/resident.h"
#include "platform/heap_policy.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>

namespace {

// The text as the caller holds it, ending in a NUL, so that it is read in place, as
// the preview reads the editor's text and as the peers read theirs.
size_t convert_orvelle(const std::string& text) {
    orv::Converter converter; // what a first preview of a note pays
    return converter.convert(text, EXT_NOTES | EXT_SMART, EXPORT_HTML).text().size();
}

size_t convert_cmark_text(const std::string& text) {
    return convert_cmark(text);
}

size_t convert_md4c_text(const std::string& text) {
    return convert_md4c(text);
}

// With --faulted-heap, the heap is grown and every page of it touched before the first
// conversion, which then takes memory already faulted in, as a later conversion in the
// same process does: that cold time less the plain one is what the first touches of
// fresh memory cost, apart from the cold code, tables and caches (the peak figures then
// count only what the heap did not already hold). The block is freed back into the
// heap, which keeps it under the application's heap policy, so it must stay below the
// size at which the C library maps a block of its own.
constexpr size_t kFaultedBytesPerInputByte = 32; // well above any peak per input byte here
constexpr size_t kFaultedBytesFloor = size_t{1} << 20;
constexpr size_t kPageBytes = 4096;

void fault_in_heap(size_t input_bytes) {
    const size_t bytes =
        std::min(input_bytes * kFaultedBytesPerInputByte + kFaultedBytesFloor,
                 static_cast<size_t>(platform::kHeapMmapThreshold) - kFaultedBytesFloor);
    auto* block = static_cast<volatile char*>(malloc(bytes));
    if (!block) return;
    for (size_t at = 0; at < bytes; at += kPageBytes)
        block[at] = 1;
    free(const_cast<char*>(block));
}

rusage usage_now() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage;
}

} // namespace

int main(int argc, char** argv) {
    // The heap as the application sets it, before anything allocates: the figures are
    // what the application pays.
    if (!platform::apply_heap_policy()) {
        std::fputs("convert_once: malloc tuning refused\n", stderr);
        return 1;
    }
    bool once = false;
    bool faulted_heap = false;
    for (; argc > 1 && std::strncmp(argv[1], "--", 2) == 0; ++argv, --argc) {
        if (std::strcmp(argv[1], "--once") == 0) {
            once = true;
        } else if (std::strcmp(argv[1], "--faulted-heap") == 0) {
            faulted_heap = true;
        } else {
            argc = 0; // the usage below
            break;
        }
    }
    if (argc != 3) {
        fprintf(stderr, "usage: convert_once [--once] [--faulted-heap] orvelle|cmark|md4c FILE\n");
        return 2;
    }
    size_t (*convert)(const std::string&) = nullptr;
    const std::string name = argv[1];
    if (name == "orvelle") convert = convert_orvelle;
    if (name == "cmark") convert = convert_cmark_text;
    if (name == "md4c") convert = convert_md4c_text;
    if (!convert) {
        fprintf(stderr, "convert_once: unknown processor %s\n", argv[1]);
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        fprintf(stderr, "convert_once: cannot read %s\n", argv[2]);
        return 1;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();

    if (faulted_heap) fault_in_heap(text.size());

    const long code_before = zephnote::bench::file_backed_kb();
    // The peak is this process's own high-water mark (VmHWM), which starts afresh at
    // exec. getrusage's ru_maxrss keeps the mark of the process this one was forked
    // from: started by a large program (a script's interpreter, say), it read that
    // program's size before and after the conversion, and a growth of 0.
    const long peak_before = status_kb("VmHWM:");
    const rusage before = usage_now();
    const auto time = [&] {
        const auto start = std::chrono::steady_clock::now();
        const size_t out = convert(text);
        const std::chrono::duration<double, std::micro> took =
            std::chrono::steady_clock::now() - start;
        return std::pair{took.count(), out};
    };
    const auto [cold, out] = time();
    const rusage after = usage_now();
    const long peak_after = status_kb("VmHWM:");
    const long code_kb = zephnote::bench::file_backed_kb() - code_before;
    printf("%s: %zu bytes in, %zu out; cold %.0f us", name.c_str(), text.size(), out, cold);
    if (!once) {
        const double warm = time().first;
        printf(", warm %.0f us, cold/warm %.2f", warm, cold / warm);
    }
    // Page faults of the first conversion: fresh memory it touched, and code and
    // tables it read for the first time. Of the peak's growth, the pages of code and
    // tables are given apart (resident.h).
    printf("; %ld page faults; peak %ld KB (%ld KB before the conversion), %.2f B per input "
           "byte, %ld KB of it code and tables\n",
           after.ru_minflt + after.ru_majflt - before.ru_minflt - before.ru_majflt, peak_after,
           peak_before,
           text.empty() ? 0.0
                        : static_cast<double>(peak_after - peak_before) * 1024 /
                              static_cast<double>(text.size()),
           code_kb);
    return 0;
}
