// SPDX-License-Identifier: MIT
// Whole parses (tokenizer, block grammar, delimiter roles, pairing, emphasis):
// the real notes, and long runs of single constructs at 1x, 10x and 100x size,
// whose time must grow in proportion to the size.
#include "processor/orvelle.h"
#include "processor/token.h"

#include "bench/corpus.h"
#include "platform/heap_policy.h"
#include "bench/hostile_bench.h"

#include <benchmark/benchmark.h>

#ifdef ZEPHNOTE_HAVE_CMARK
#include <cmark.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace {

constexpr uint64_t kExtensions = EXT_NOTES | EXT_CRITIC | EXT_SMART;

const std::string& corpus_text() { return corpus_megabyte(); }

void parse(const std::string& text, benchmark::State& state) {
    DStringPtr source = make_d_string(text.c_str());
    OrvEnginePtr e(orv_engine_create_with_dstring(source.get(), kExtensions));
    for (auto _ : state) {
        orv_engine_parse_string(e.get());
        benchmark::DoNotOptimize(e->root);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ParseCorpus(benchmark::State& state) {
    parse(corpus_text(), state);
}
BENCHMARK(BM_ParseCorpus)->Unit(benchmark::kMillisecond);

#ifdef ZEPHNOTE_HAVE_CMARK
// The same text through a CommonMark parser, for scale.
void BM_PeerCmarkParseCorpus(benchmark::State& state) {
    const std::string& text = corpus_text();
    for (auto _ : state) {
        cmark_node* doc = cmark_parse_document(text.data(), text.size(), CMARK_OPT_DEFAULT);
        benchmark::DoNotOptimize(doc);
        cmark_node_free(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PeerCmarkParseCorpus)->Unit(benchmark::kMillisecond);
#endif

// `unit` repeated to `size` bytes; with `closing`, the second half is `closing`
// repeated (so that every opener of the first half has a closer).
std::string repeated(const std::string& unit, size_t size, const std::string& closing = "") {
    std::string text;
    const size_t half = closing.empty() ? size : size / 2;
    while (text.size() < half)
        text += unit;
    while (!closing.empty() && text.size() < size)
        text += closing;
    return text + "x\n";
}

void BM_Pathological(benchmark::State& state, const char* unit, const char* closing) {
    const std::string text = repeated(unit, static_cast<size_t>(state.range(0)), closing);
    parse(text, state);
    state.SetComplexityN(state.range(0));
}

#define PATHOLOGICAL(name, unit, closing)                                                          \
    BENCHMARK_CAPTURE(BM_Pathological, name, unit, closing)                                        \
        ->Arg(10 << 10)                                                                            \
        ->Arg(100 << 10)                                                                           \
        ->Arg(1000 << 10)                                                                          \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->Complexity(benchmark::oN)

PATHOLOGICAL(open_brackets, "[", "");
PATHOLOGICAL(nested_brackets, "[", "]");
PATHOLOGICAL(open_parens_then_brackets, "(", "]");
PATHOLOGICAL(stars, "*", "");
PATHOLOGICAL(nested_stars, "*", "a*");
PATHOLOGICAL(starred_words, "*a", "");
PATHOLOGICAL(underscores, "_", "");
PATHOLOGICAL(backticks, "` `` ", "");
PATHOLOGICAL(quotes, "\"a' ", "");
PATHOLOGICAL(carets, "x^a ", "");
PATHOLOGICAL(critic, "{~~a~>", "");
PATHOLOGICAL(comments, "<!--", "");
PATHOLOGICAL(blockquotes, ">", "");
PATHOLOGICAL(nested_bullets, "+ ", "");
PATHOLOGICAL(nested_numbers, "1. ", "");
PATHOLOGICAL(list_items, "- x\n", "");
PATHOLOGICAL(table_rows, "| a | b |\n", "");
PATHOLOGICAL(paragraph_lines, "a *b* c\n", "");

} // namespace

int main(int argc, char** argv) {
    // The heap as the application sets it, before anything allocates: the figures are
    // what the application pays.
    if (!platform::apply_heap_policy()) {
        std::fputs("bench_parse: malloc tuning refused\n", stderr);
        return 1;
    }
    constexpr std::string_view peak = "--hostile-peak=";
    if (argc == 2 && std::string_view(argv[1]).starts_with(peak))
        return hostile_peak_main(argv[1] + peak.size());
    register_hostile_benchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    HostileReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_hostile_summary(reporter);
    benchmark::Shutdown();
    return 0;
}
