// SPDX-License-Identifier: MIT
// HTML conversion throughput: our processor against two peer Markdown
// libraries on the same notes in the same run (the corpus joined into one
// text, and file by file), and our growth on generated pathological inputs at
// 1x, 10x and 100x size. A summary with MB/s per processor and our ratio to
// each peer follows the benchmark table, then the time of one note's conversion
// over the corpus (median and 99th percentile), since the median real note is a
// few KB and the joined file says little about those.
//
// Ours converts as the application does: through a Converter kept for the run,
// whose token arena keeps its slabs from one conversion to the next.
#include "processor/converter.h"
#include "processor/d_string.h"
#include "processor/orvelle.h"

#include "bench/corpus.h"
#include "platform/heap_policy.h"
#include "bench/peer_converters.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kExtensions = EXT_NOTES | EXT_SMART;

const std::string& joined_document() {
    static const std::string text = [] {
        std::string all;
        for (const std::string& f : corpus_notes()) {
            all += f;
            if (!all.empty() && all.back() != '\n') all += '\n';
            all += '\n';
        }
        return all;
    }();
    return text;
}

size_t corpus_files_bytes() {
    size_t n = 0;
    for (const std::string& f : corpus_notes())
        n += f.size();
    return n;
}

// The three converters; each returns the size of the HTML it made.
size_t convert_orvelle(std::string_view text) {
    static orv::Converter converter; // one thread runs the benchmarks
    return converter.convert(text, kExtensions, EXPORT_HTML).text().size();
}


using Converter = size_t (*)(std::string_view);

struct Processor {
    const char* name;
    Converter convert;
};

constexpr Processor processors[] = {
    {"orvelle", convert_orvelle},
    {"cmark", convert_cmark},
    {"md4c", convert_md4c},
};

void BM_Joined(benchmark::State& state, Converter convert) {
    const std::string& text = joined_document();
    if (text.empty()) {
        state.SkipWithError("ZEPHNOTE_CORPUS holds no Markdown files");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(convert(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_FileByFile(benchmark::State& state, Converter convert) {
    const auto& files = corpus_notes();
    if (files.empty()) {
        state.SkipWithError("ZEPHNOTE_CORPUS holds no Markdown files");
        return;
    }
    for (auto _ : state)
        for (const std::string& f : files)
            benchmark::DoNotOptimize(convert(f));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus_files_bytes()));
}

// Pathological inputs: about `units` KB of one shape each.
std::string repeat_to(size_t bytes, const std::string& unit) {
    std::string s;
    while (s.size() < bytes)
        s += unit;
    return s;
}

std::string pathological(const std::string& shape, size_t bytes) {
    if (shape == "nested_quotes") {
        std::string s;
        for (size_t i = 0; s.size() < bytes; ++i)
            s += std::string(i % 64 + 1, '>') + " quoted text\n";
        return s;
    }
    if (shape == "nested_lists") {
        std::string s;
        for (size_t i = 0; s.size() < bytes; ++i)
            s += std::string((i % 32) * 2, ' ') + "- item\n";
        return s;
    }
    if (shape == "nested_brackets") {
        const size_t n = bytes / 2;
        return std::string(n, '[') + "x" + std::string(n, ']') + "\n";
    }
    if (shape == "nested_emphasis") {
        const size_t n = bytes / 4;
        std::string s;
        for (size_t i = 0; i < n; ++i)
            s += i % 2 ? "_" : "*";
        s += "x";
        for (size_t i = n; i-- > 0;)
            s += i % 2 ? "_" : "*";
        return s + "\n";
    }
    if (shape == "star_run") return std::string(bytes, '*') + "\n";
    if (shape == "unclosed_emphasis") return repeat_to(bytes, "*a _b ") + "\n";
    if (shape == "backtick_runs") {
        std::string s;
        for (size_t i = 1; s.size() < bytes; ++i)
            s += std::string(i % 40 + 1, '`') + "a";
        return s + "\n";
    }
    if (shape == "unclosed_links") return repeat_to(bytes, "[a](") + "\n";
    return repeat_to(bytes, "text ");
}

constexpr const char* shapes[] = {"nested_quotes",   "nested_lists",  "nested_brackets",
                                  "nested_emphasis", "star_run",      "unclosed_emphasis",
                                  "backtick_runs",   "unclosed_links"};

void BM_Pathological(benchmark::State& state, const char* shape) {
    const size_t bytes = static_cast<size_t>(state.range(0)) * 2048;
    const std::string text = pathological(shape, bytes);
    for (auto _ : state)
        benchmark::DoNotOptimize(convert_orvelle(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.SetComplexityN(static_cast<int64_t>(text.size()));
}

// Console output plus the throughput of every run, for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> bytes_per_second;

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end()) bytes_per_second[run.benchmark_name()] = it->second;
        }
    }
};

void print_summary(const SummaryReporter& reporter) {
    for (const char* group : {"joined", "file_by_file"}) {
        std::map<std::string, double> mbs;
        for (const Processor& p : processors) {
            const std::string name = std::string("corpus_") + group + "/" + p.name;
            auto it = reporter.bytes_per_second.find(name);
            if (it != reporter.bytes_per_second.end()) mbs[p.name] = it->second / 1e6;
        }
        if (!mbs.count("orvelle")) continue;
        printf("HTML %-12s:", group);
        for (const Processor& p : processors)
            if (mbs.count(p.name)) printf(" %s %.1f MB/s;", p.name, mbs[p.name]);
        for (const char* peer : {"cmark", "md4c"})
            if (mbs.count(peer) && mbs[peer] > 0)
                printf(" orvelle/%s %.2f;", peer, mbs["orvelle"] / mbs[peer]);
        printf("\n");
    }
}

// Per note, the fastest of a few conversions in turn by each processor (the least
// disturbed by the machine); then, over the notes, the median and the 99th
// percentile of those times, in microseconds.
void print_per_note() {
    const auto& notes = corpus_notes();
    if (notes.empty()) return;
    constexpr int kTries = 7;
    constexpr size_t kCount = sizeof processors / sizeof processors[0];
    std::vector<std::vector<double>> micros(kCount);
    for (const std::string& note : notes) {
        double best[kCount];
        for (double& b : best)
            b = 1e300;
        for (int t = 0; t < kTries; ++t)
            for (size_t p = 0; p < kCount; ++p) {
                const auto start = std::chrono::steady_clock::now();
                benchmark::DoNotOptimize(processors[p].convert(note));
                const std::chrono::duration<double, std::micro> took =
                    std::chrono::steady_clock::now() - start;
                best[p] = std::min(best[p], took.count());
            }
        for (size_t p = 0; p < kCount; ++p)
            micros[p].push_back(best[p]);
    }
    const auto at = [](std::vector<double> v, double q) {
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
    };
    for (const auto& [label, q] : {std::pair{"median", 0.5}, std::pair{"p99", 0.99}}) {
        printf("HTML per note %-6s (%zu notes):", label, notes.size());
        double ours = 0;
        for (size_t p = 0; p < kCount; ++p) {
            const double v = at(micros[p], q);
            if (p == 0) ours = v;
            printf(" %s %.1f us;", processors[p].name, v);
        }
        for (size_t p = 1; p < kCount; ++p)
            printf(" speed orvelle/%s %.2f;", processors[p].name, at(micros[p], q) / ours);
        printf("\n");
    }
}


// A large note converted right after many small ones, as a preview kept open while the
// user goes from short notes to a long one, against the same note converted again at
// once: the first pays for whatever the converter kept too little of for it. Fresh
// converters, the median of a few rounds, in milliseconds.
constexpr size_t kSmallNotes = 600;
constexpr size_t kSmallNoteBytes = 16 << 10;
constexpr size_t kLargeNoteBytes = 6000000; // the corpus, joined, is less: it starts again

void print_large_after_small() {
    std::vector<const std::string*> small;
    for (const std::string& note : corpus_notes())
        if (note.size() < kSmallNoteBytes) small.push_back(&note);
    const std::string all = corpus_joined();
    if (small.empty() || all.empty()) return;
    std::string large;
    while (large.size() < kLargeNoteBytes)
        large += all;
    large.resize(large.rfind('\n', kLargeNoteBytes) + 1);
    const auto timed = [](orv::Converter& converter, const std::string& text) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(converter.convert(text, kExtensions, EXPORT_HTML).text().size());
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    };
    constexpr int kRounds = 5;
    std::vector<double> after_small, again;
    for (int r = 0; r < kRounds; ++r) {
        orv::Converter converter;
        for (size_t i = 0; i < kSmallNotes; ++i)
            benchmark::DoNotOptimize(
                converter.convert(*small[i % small.size()], kExtensions, EXPORT_HTML).text().size());
        after_small.push_back(timed(converter, large));
        again.push_back(timed(converter, large));
    }
    std::sort(after_small.begin(), after_small.end());
    std::sort(again.begin(), again.end());
    const double first = after_small[kRounds / 2], second = again[kRounds / 2];
    printf("HTML %.1f MB after %zu small notes: %.1f ms; again at once %.1f ms; ratio %.2f\n",
           static_cast<double>(large.size()) / 1e6, kSmallNotes, first, second, first / second);
}

} // namespace

int main(int argc, char** argv) {
    // The heap as the application sets it, before anything allocates: the figures are
    // what the application pays.
    if (!platform::apply_heap_policy()) {
        std::fputs("bench_html: malloc tuning refused\n", stderr);
        return 1;
    }
    // --no_per_note leaves out the per-note figures (for timing the rest from outside).
    bool per_note = true;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--no_per_note") {
            per_note = false;
            for (int j = i; j + 1 < argc; ++j)
                argv[j] = argv[j + 1];
            --argc;
            break;
        }
    for (const Processor& p : processors) {
        benchmark::RegisterBenchmark((std::string("corpus_joined/") + p.name).c_str(), BM_Joined,
                                     p.convert)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("corpus_file_by_file/") + p.name).c_str(),
                                     BM_FileByFile, p.convert)
            ->Unit(benchmark::kMillisecond);
    }
    for (const char* shape : shapes)
        benchmark::RegisterBenchmark((std::string("pathological/") + shape).c_str(),
                                     BM_Pathological, shape)
            ->Arg(1)
            ->Arg(10)
            ->Arg(100)
            ->Complexity(benchmark::oN)
            ->Unit(benchmark::kMicrosecond);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_summary(reporter);
    if (per_note) {
        print_per_note();
        print_large_after_small();
    }
    benchmark::Shutdown();
    return 0;
}
