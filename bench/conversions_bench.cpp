// SPDX-License-Identifier: MIT
// UTF-16 <-> byte conversions of a command's ranges, note by note over the corpus: a range
// of a few units every ~500 bytes, converted to bytes first to last (the editor's
// selections going to the engine), back to units last to first (the engine's edits, each
// with its shadow), and first to last again (the document following the edits).
//
// Prints, over the notes, the median and the 90th percentile of each note's median time
// per range, in nanoseconds; per-note figures, as most notes are small and a joined file
// would hide what a short note pays.
#include "bench/corpus.h"
#include "bench/timings.h"
#include "textengine/glyphwork.h"
#include "textengine/shadow.h"
#include "textengine/utf16.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr uint64_t kBytesPerRange = 500;
constexpr uint64_t kRangeUnits = 5;
constexpr int kSamples = 11;
constexpr int kRepetitionsPerSample = 50;

struct NoteFigures {
    double toBytes, toUnitsBackward, toUnitsForward; // ns per range
};

double nsPerRange(const std::vector<double>& samples, size_t ranges) {
    Timings t;
    t.ms = samples;
    return t.median() * 1e6 / double(ranges) / kRepetitionsPerSample;
}

NoteFigures measure(const std::string& note) {
    _Glyphwork* gw = gw_new(note.data(), note.size(), 0);
    const uint64_t units = gw_char_length(gw);
    std::vector<range> unitRanges;
    for (uint64_t at = kBytesPerRange / 2; at + kRangeUnits < units; at += kBytesPerRange)
        unitRanges.push_back({at, kRangeUnits});
    std::vector<range> byteRanges(unitRanges.size());
    for (size_t i = 0; i < unitRanges.size(); ++i)
        gw_byte_range_from_char_range(gw, unitRanges[i].location, unitRanges[i].length, &byteRanges[i]);
    std::vector<double> toBytes, backward, forward;
    range out{};
    const auto time = [&](std::vector<double>& samples, auto&& pass) {
        for (int s = 0; s < kSamples; ++s) {
            const auto start = std::chrono::steady_clock::now();
            for (int r = 0; r < kRepetitionsPerSample; ++r)
                pass();
            samples.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    };
    time(toBytes, [&] {
        for (const range& u : unitRanges)
            gw_byte_range_from_char_range(gw, u.location, u.length, &out);
    });
    time(backward, [&] {
        for (auto b = byteRanges.rbegin(); b != byteRanges.rend(); ++b)
            gw_char_range_from_byte_range(gw, &out, b->location, b->length);
    });
    time(forward, [&] {
        for (const range& b : byteRanges)
            gw_char_range_from_byte_range(gw, &out, b.location, b.length);
    });
    gw_free(gw, true);
    return {nsPerRange(toBytes, unitRanges.size()), nsPerRange(backward, unitRanges.size()),
            nsPerRange(forward, unitRanges.size())};
}

void printSpread(const char* name, std::vector<double> perNote) {
    std::sort(perNote.begin(), perNote.end());
    if (perNote.empty()) return;
    printf("%-34s median %8.1f ns  p90 %8.1f ns per range\n", name, perNote[perNote.size() / 2],
           perNote[perNote.size() * 9 / 10]);
}

} // namespace

int main() {
    std::vector<double> toBytes, backward, forward;
    for (const std::string& note : corpus_notes()) {
        if (note.size() < 2 * kBytesPerRange) continue; // no room for two ranges
        const NoteFigures f = measure(note);
        toBytes.push_back(f.toBytes);
        backward.push_back(f.toUnitsBackward);
        forward.push_back(f.toUnitsForward);
    }
    printf("%zu notes\n", toBytes.size());
    printSpread("units to bytes, first to last", toBytes);
    printSpread("bytes to units, last to first", backward);
    printSpread("bytes to units, first to last", forward);
    return 0;
}
