// SPDX-License-Identifier: MIT
// Append throughput of the string buffer, the base of every writer.
#include "processor/d_string.h"

#include <benchmark/benchmark.h>

static void BM_AppendSmallPieces(benchmark::State& state) {
    for (auto _ : state) {
        DStringPtr d = make_d_string();
        for (int i = 0; i < state.range(0); ++i)
            d_string_append(d.get(), "<p>word</p>\n");
        benchmark::DoNotOptimize(d->text);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * 12);
}
BENCHMARK(BM_AppendSmallPieces)->Arg(1 << 10)->Arg(1 << 16);

BENCHMARK_MAIN();
