// SPDX-License-Identifier: MIT
// Throughput of the first parse stages over the real notes: the scanner alone, and
// the tokenizer with line typing (scanner, text tokens, line tokens, pattern scanners).
#include "processor/lexer.h"
#include "processor/orvelle.h"
#include "processor/token.h"
#include "processor/tokenizer.h"

#include "bench/corpus.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

const std::string& corpus_text() { return corpus_megabyte(); }

void BM_Scan(benchmark::State& state) {
    const std::string& text = corpus_text();
    for (auto _ : state) {
        Scanner s{text.data(), text.data()};
        long tokens = 0;
        while (scan(&s, text.data() + text.size()))
            ++tokens;
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond);

void BM_TokenizeAndTypeLines(benchmark::State& state) {
    DStringPtr source = make_d_string(corpus_text().c_str());
    orv_engine e{};
    e.source = source.get();
    e.extensions = EXT_NOTES;
    for (auto _ : state) {
        TokenPtr root(orv_tokenize_string(&e, 0, source->length, false));
        benchmark::DoNotOptimize(root.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source->length));
}
BENCHMARK(BM_TokenizeAndTypeLines)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
