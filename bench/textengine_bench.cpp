// SPDX-License-Identifier: MIT
// Cost of one typed character in a large note: the editor's UTF-16 caret converted to
// bytes, the central replace with the UTF-16 shadow and the live counts kept, and the
// block cache asked which blocks to highlight again.
#include "textengine/block_cache.h"
#include "textengine/glyphwork.h"
#include "textengine/shadow.h"
#include "textengine/stats.h"

#include "bench/corpus.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Real notes from the corpus, repeated up to the wanted size; a synthetic note with
// multibyte text when the corpus is not there.
std::string note_of_size(size_t size) {
    return corpus_text_of_size(size, "# Title\n\nSome *text* with \xC3\xA9 and \xF0\x9F\x98\x80.\n\n");
}

void type_characters(benchmark::State& state, bool at_end) {
    std::string note = note_of_size(static_cast<size_t>(state.range(0)));
    _Glyphwork* gw = gw_new(note.data(), note.size(), GLYPH_COUNTS);
    gw_update_token_map(gw, true);
    uint64_t caret = at_end ? gw_char_length(gw) : gw_char_length(gw) / 2;
    for (auto _ : state) {
        range bytes;
        gw_byte_range_from_char_range(gw, caret, 0, &bytes);
        range after = gw_replace(gw, bytes.location, 0, "x", 1);
        range again = orv_highlight_range_for_edit_range(gw, caret, 0, 1);
        benchmark::DoNotOptimize(after);
        benchmark::DoNotOptimize(again);
        ++caret;
    }
    state.counters["words"] = static_cast<double>(gw->word_count);
    gw_free(gw, true);
}

void BM_TypeAtEnd(benchmark::State& state) {
    type_characters(state, true);
}
void BM_TypeInMiddle(benchmark::State& state) {
    type_characters(state, false);
}

// The whole text counted and mirrored, for comparison: what an edit must not cost.
void BM_FullRecount(benchmark::State& state) {
    std::string note = note_of_size(static_cast<size_t>(state.range(0)));
    _Glyphwork* gw = gw_new(note.data(), note.size(), GLYPH_COUNTS);
    for (auto _ : state) {
        gw_calculate_stats(gw);
        reset_nstring(gw);
        benchmark::DoNotOptimize(gw->word_count);
    }
    gw_free(gw, true);
}

// Parsing the whole shadow into the cache: what "highlight everything" costs.
void BM_FullParseIntoCache(benchmark::State& state) {
    std::string note = note_of_size(static_cast<size_t>(state.range(0)));
    _Glyphwork* gw = gw_new(note.data(), note.size(), GLYPH_COUNTS);
    for (auto _ : state)
        gw_update_token_map(gw, true);
    gw_free(gw, true);
}

} // namespace

BENCHMARK(BM_TypeAtEnd)->Arg(64 << 10)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypeInMiddle)
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->Arg(4 << 20)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullRecount)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullParseIntoCache)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
