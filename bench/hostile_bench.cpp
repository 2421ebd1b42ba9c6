// SPDX-License-Identifier: MIT
// Hostile notes: shapes that a pasted or synced note may take to make a converter
// slow or greedy, each at 10 KB, 100 KB and 1 MB, converted to HTML by us and by
// two peer Markdown libraries in the same run. The summary table gives each
// shape's times, our ratio to the CommonMark library, how our time grows per tenfold
// size (linear is 10), and the output and the peak memory growth of one conversion
// (in a child process, ours handing its document on in pieces as md4c does) as
// multiples of the input, the peak also split into the conversion's own memory and
// the pages of code and tables it made resident. "ours" converts as the
// preview does, keeping its token memory from one conversion to the next; "once" is the one-call
// function, whose every conversion takes (and faults in) its memory afresh.
#include "bench/hostile_bench.h"

#include "processor/converter.h"
#include "processor/d_string.h"
#include "processor/orvelle.h"
#include "processor/transclude.h"

#include "bench/peer_converters.h"
#include "bench/resident.h"

#include <md4c-html.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kExtensions = EXT_NOTES | EXT_SMART;
constexpr size_t kSizes[] = {10 << 10, 100 << 10, 1000 << 10};

std::string repeat_to(size_t bytes, const std::string& unit, std::string s = "") {
    while (s.size() < bytes)
        s += unit;
    return s;
}

// A folder of files for the transclusion shapes, removed at exit.
struct Scratch {
    fs::path dir;
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "hostileXXXXXX").string();
        if (mkdtemp(pattern.data())) dir = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

Scratch& scratch() {
    static Scratch s;
    return s;
}

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

struct Input {
    std::string text;   // the note
    std::string folder; // where its markers are found; empty for no transclusion
    size_t bytes = 0;   // the note and the files it names
};

using Maker = Input (*)(size_t bytes);

Input note(std::string text) {
    const size_t n = text.size();
    return {std::move(text), "", n};
}

Input spaces(size_t n) {
    return note("a" + std::string(n, ' ') + "b\n");
}

Input no_break_spaces(size_t n) {
    return note(repeat_to(n, "\xC2\xA0", "a") + "b\n");
}

Input nested_footnotes(size_t n) {
    const size_t depth = n / 3;
    return note(repeat_to(2 * depth, "[^") + "x" + std::string(depth, ']') + "\n");
}

Input deeper_lists(size_t n) {
    std::string s;
    for (size_t i = 0; s.size() < n; ++i)
        s += std::string(2 * i, ' ') + "- a\n";
    return note(s);
}

Input wide_table(size_t n) {
    const std::string row = repeat_to(2000, "|x") + "|\n";
    std::string s = row + repeat_to(2000, "|-") + "|\n";
    return note(repeat_to(n, row, s));
}

// The same table with three dashes a column in its alignment row, the fewest the
// table-building peer (md4c) takes: it then builds the table too, where with one dash
// a column both peers write the text as one paragraph.
Input wide_table_dashes(size_t n) {
    const std::string row = repeat_to(2000, "|x") + "|\n";
    std::string s = row + repeat_to(8000, "|---") + "|\n";
    return note(repeat_to(n, row, s));
}

// Tables whose every cell holds a span, a thousand columns wide so that even the
// smallest size has a body row: each cell's span is matched within its cell.
Input wide_table_of(size_t n, const std::string& cell) {
    const std::string row = repeat_to(1000 * (cell.size() + 1), "|" + cell) + "|\n";
    std::string s = row + repeat_to(2000, "|-") + "|\n";
    return note(repeat_to(n, row, s));
}

Input wide_table_emphasis(size_t n) {
    return wide_table_of(n, "*x*");
}

Input wide_table_code(size_t n) {
    return wide_table_of(n, "`x`");
}

// The emphasis table in a quote, each of its lines quoted.
Input wide_table_quoted(size_t n) {
    const std::string table = wide_table_emphasis(n).text;
    std::string s;
    for (size_t at = 0; at < table.size();) {
        const size_t end = table.find('\n', at);
        s += "> " + table.substr(at, end - at + 1);
        at = end + 1;
    }
    return note(s);
}

Input dash_lines(size_t n) {
    return note(repeat_to(n, repeat_to(2000, "- ") + "a\n"));
}

// A long destination, title or expansion, used from every few bytes of the rest.
std::string long_value(size_t n) {
    return std::string(n / 10, 'a');
}

Input reference_uses(size_t n) {
    return note(repeat_to(n, "[r] ", "[r]: http://example.com/" + long_value(n) + "\n\n") + "\n");
}

Input image_uses(size_t n) {
    return note(repeat_to(n, "![a][r] ", "[r]: http://example.com/" + long_value(n) + "\n\n") +
                "\n");
}

Input abbreviation_uses(size_t n) {
    return note(repeat_to(n, "AB ", "[>AB]: " + long_value(n) + "\n\n") + "\n");
}

Input glossary_uses(size_t n) {
    // The term's label is "a": every '[?a]' finds it and writes the whole term.
    return note(repeat_to(n, "[?a] ", "[?a" + std::string(n / 10, '!') + "]: a term\n\n") + "\n");
}

Input missing_markers(size_t n) {
    std::string s;
    for (size_t i = 0; s.size() < n; ++i)
        s += "{{missing" + std::to_string(i) + ".md}}\n";
    return {s, scratch().dir.string(), s.size()};
}

// Twenty-one files, each including the next one twice; the last one pads the
// files to the size.
Input doubling_includes(size_t n) {
    const fs::path dir = scratch().dir / ("doubling" + std::to_string(n));
    size_t bytes = 0;
    for (int i = 0; i < 20; ++i) {
        const std::string next = "f" + std::to_string(i + 1) + ".md";
        const std::string text = "{{" + next + "}}\n{{" + next + "}}\n";
        write_file(dir / ("f" + std::to_string(i) + ".md"), text);
        bytes += text.size();
    }
    const std::string leaf = repeat_to(n > bytes ? n - bytes : 1, "leaf text ") + "\n";
    write_file(dir / "f20.md", leaf);
    const std::string text = "{{f0.md}}\n";
    return {text, dir.string(), bytes + leaf.size() + text.size()};
}

struct Shape {
    const char* name;
    Maker make;
};

const Shape kShapes[] = {
    {"spaces", spaces},
    {"no_break_spaces", no_break_spaces},
    {"nested_footnotes", nested_footnotes},
    {"deeper_lists", deeper_lists},
    {"wide_table", wide_table},
    {"wide_table_dashes", wide_table_dashes},
    {"wide_table_emphasis", wide_table_emphasis},
    {"wide_table_code", wide_table_code},
    {"wide_table_quoted", wide_table_quoted},
    {"dash_lines", dash_lines},
    {"reference_uses", reference_uses},
    {"image_uses", image_uses},
    {"abbreviation_uses", abbreviation_uses},
    {"glossary_uses", glossary_uses},
    {"missing_markers", missing_markers},
    {"doubling_includes", doubling_includes},
};

const Input& input(const Shape& shape, size_t bytes) {
    static std::map<std::pair<const Shape*, size_t>, Input> made;
    auto it = made.find({&shape, bytes});
    if (it == made.end()) it = made.emplace(std::make_pair(&shape, bytes), shape.make(bytes)).first;
    return it->second;
}

// Our conversions keep their token memory from one to the next, as the preview's
// engine does for a note converted on every keystroke (one thread runs them).
orv::Converter& converter() {
    static orv::Converter c;
    return c;
}

// The note with its markers replaced, or NULL when it names no folder.
DStringPtr transcluded(const Input& in) {
    if (in.folder.empty()) return nullptr;
    DStringPtr source = make_d_string(in.text.c_str());
    StackPtr manifest = make_stack();
    orv_transclude_source(source.get(), in.folder.c_str(), nullptr, EXPORT_HTML, nullptr,
                          manifest.get());
    for (size_t i = 0; i < manifest->size; ++i)
        free(manifest->item[i]);
    return source;
}

// The converters; each returns the size of the HTML it made.
size_t convert_ours(const Input& in) {
    const DStringPtr source = transcluded(in);
    // A note is read in place, as the preview reads the editor's text, and so is the
    // text a transclusion assembled.
    if (!source) return converter().convert(in.text, kExtensions, EXPORT_HTML).text().size();
    return converter().convert(*source, kExtensions, EXPORT_HTML).text().size();
}

// The same with the document handed on in pieces and only counted, as md4c's callback
// counts it: what a conversion to a file or a pipe holds.
size_t convert_ours_streamed(const Input& in) {
    const DStringPtr source = transcluded(in);
    size_t n = 0;
    const orv::DocumentSink count = [&n](std::string_view piece) {
        n += piece.size();
        return true;
    };
    if (!source)
        converter().convert(in.text, count, kExtensions, EXPORT_HTML);
    else
        converter().convert(*source, count, kExtensions, EXPORT_HTML);
    return n;
}

// The same by the one-call function, whose every conversion takes its memory afresh.
size_t convert_ours_once(const Input& in) {
    const DStringPtr source = transcluded(in);
    DStringPtr out(orv_string_convert_to_data(source ? source->text : in.text.c_str(), kExtensions,
                                              EXPORT_HTML, 0, nullptr));
    return out ? out->length : 0;
}

size_t convert_cmark(const Input& in) {
    return ::convert_cmark(in.text);
}

void count_bytes(const MD_CHAR*, MD_SIZE size, void* total) {
    *static_cast<size_t*>(total) += size;
}

size_t convert_md4c(const Input& in) {
    size_t n = 0;
    md_html(in.text.data(), static_cast<MD_SIZE>(in.text.size()), count_bytes, &n,
            MD_DIALECT_GITHUB, 0);
    return n;
}

struct Converter {
    const char* name;
    size_t (*convert)(const Input&);
    bool keeps_memory; // timed in the state it keeps between conversions
    // The conversion whose peak is measured, where it is not `convert`: ours hands its
    // document on as it is made, as md4c does.
    size_t (*peak_convert)(const Input&) = nullptr;
};

const Converter kConverters[] = {{"ours", convert_ours, true, convert_ours_streamed},
                                 {"cmark", convert_cmark, false},
                                 {"md4c", convert_md4c, false},
                                 {"ours_once", convert_ours_once, false}};

// Conversions of a note by the kept converter before it is timed, as the preview's
// has converted it at earlier keystrokes: the first takes the token memory and faults
// it in, and only when its output is freed does the allocator learn to keep a block of
// that size in the heap for the next. Without them, a first conversion longer than the
// minimum time was the only one timed, and the row reported that cold run.
constexpr int kUntimedConversions = 2;

void BM_Hostile(benchmark::State& state, const Shape* shape, const Converter* converter) {
    const Input& in = input(*shape, static_cast<size_t>(state.range(0)));
    size_t out = 0;
    for (int i = 0; converter->keeps_memory && i < kUntimedConversions; ++i)
        benchmark::DoNotOptimize(out = converter->convert(in));
    for (auto _ : state)
        benchmark::DoNotOptimize(out = converter->convert(in));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.bytes));
    state.counters["out_per_in"] = static_cast<double>(out) / static_cast<double>(in.bytes);
}

std::string run_name(const Shape& shape, size_t bytes, const Converter& c) {
    return std::string("hostile/") + shape.name + "/" + c.name + "/" + std::to_string(bytes);
}

const Shape* shape_named(std::string_view name) {
    for (const Shape& shape : kShapes)
        if (name == shape.name) return &shape;
    return nullptr;
}

// Resident memory one conversion adds at its peak, in KB, and the part of it that is
// pages of code and tables (resident.h); -1 each when not measured.
struct PeakGrowth {
    long total_kb = -1;
    long code_kb = -1;
};

// Measured in a fresh process (this program run again with --hostile-peak), whose heap
// holds nothing freed by earlier runs that the conversion could take without growing.
// `converter` names one of kConverters; ours when empty.
PeakGrowth peak_growth(const Shape& shape, size_t bytes, std::string_view converter = {}) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        std::string arg =
            std::string("--hostile-peak=") + shape.name + ":" + std::to_string(bytes);
        if (!converter.empty()) arg += ":" + std::string(converter);
        execl("/proc/self/exe", "bench_parse", arg.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char reply[128] = {};
    const ssize_t n = child < 0 ? -1 : read(fds[0], reply, sizeof reply - 1);
    close(fds[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    PeakGrowth growth;
    if (n <= 0) return growth;
    growth.total_kb = strtol(reply, nullptr, 10);
    // The code figure follows the output's size (hostile_peak_main).
    constexpr std::string_view kBeforeCode = "bytes out, ";
    if (const char* code = strstr(reply, kBeforeCode.data()))
        growth.code_kb = strtol(code + kBeforeCode.size(), nullptr, 10);
    return growth;
}

} // namespace

void register_hostile_benchmarks() {
    for (const Shape& shape : kShapes)
        for (const Converter& c : kConverters)
            for (size_t bytes : kSizes)
                benchmark::RegisterBenchmark(
                    (std::string("hostile/") + shape.name + "/" + c.name).c_str(), BM_Hostile,
                    &shape, &c)
                    ->Arg(static_cast<int64_t>(bytes))
                    ->MinTime(0.1)
                    ->Unit(benchmark::kMillisecond);
}

void HostileReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        // With --benchmark_repetitions, the median (reported after the repetitions)
        // stands for the benchmark.
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if (run.error_occurred || (run.run_type != Run::RT_Iteration && !median)) continue;
        std::string name = run.benchmark_name();
        // "hostile/<shape>/<converter>/<bytes>/min_time:...".
        if (name.rfind("hostile/", 0) != 0) continue;
        name = name.substr(0, name.find("/min_time"));
        // Processor time (registered in milliseconds): on a shared machine the wall
        // clock counts the other programs' turns too.
        milliseconds[name] = run.GetAdjustedCPUTime();
        auto it = run.counters.find("out_per_in");
        if (it != run.counters.end()) out_per_in[name] = it->second;
    }
}

void print_hostile_summary(const HostileReporter& reporter) {
    if (reporter.milliseconds.empty()) return;
    printf("\nHostile notes (HTML; processor times in ms; growth = time ratio per tenfold size, "
           "linear is "
           "10; out and peak = our output and peak memory growth per input byte, the peak "
           "of a conversion that hands its output on in pieces, as md4c's does; it splits into "
           "anon, the conversion's own memory, and code, pages of the program's code and "
           "tables it ran first, which the system maps 64 KB at a time and shares with "
           "every process running them: a few hundred KB for any note, most of the peak "
           "at 10 KB; cm peak = the CommonMark library's peak per input byte, measured the "
           "same way)\n");
    printf("%-19s %8s %10s %9s %9s %9s %8s %7s %6s %6s %6s %7s %10s\n", "shape", "size", "ours",
           "cmark", "md4c", "ours/cm", "growth", "out", "peak", "anon", "code", "cm peak", "once");
    for (const Shape& shape : kShapes) {
        double previous = 0;
        for (size_t bytes : kSizes) {
            auto time = [&](const Converter& c) {
                auto it = reporter.milliseconds.find(run_name(shape, bytes, c));
                return it == reporter.milliseconds.end() ? -1.0 : it->second;
            };
            const double ours = time(kConverters[0]);
            if (ours < 0) continue;
            const double cmark = time(kConverters[1]);
            const double md4c = time(kConverters[2]);
            const double once = time(kConverters[3]);
            const Input& in = input(shape, bytes);
            const PeakGrowth growth = peak_growth(shape, bytes);
            const long peak = growth.total_kb;
            const auto out = reporter.out_per_in.find(run_name(shape, bytes, kConverters[0]));
            printf("%-19s %7zuK %10.3f %9.3f %9.3f %9.2f ", shape.name, bytes >> 10, ours, cmark,
                   md4c, cmark > 0 ? ours / cmark : 0.0);
            if (previous > 0)
                printf("%8.1f", ours / previous);
            else
                printf("%8s", "-");
            const double out_per_in = out == reporter.out_per_in.end() ? 0.0 : out->second;
            const double peak_per_in =
                peak < 0 ? -1.0 : static_cast<double>(peak) * 1024 / static_cast<double>(in.bytes);
            const double code_per_in =
                peak < 0 || growth.code_kb < 0
                    ? -1.0
                    : static_cast<double>(growth.code_kb) * 1024 / static_cast<double>(in.bytes);
            const long cmark_peak = peak_growth(shape, bytes, kConverters[1].name).total_kb;
            printf(" %7.1f %6.1f %6.1f %6.1f %7.1f %10.3f\n", out_per_in, peak_per_in,
                   code_per_in < 0 ? -1.0 : peak_per_in - code_per_in, code_per_in,
                   cmark_peak < 0
                       ? -1.0
                       : static_cast<double>(cmark_peak) * 1024 / static_cast<double>(in.bytes),
                   once);
            previous = ours;
        }
    }
}

int hostile_peak_main(const char* arg) {
    // <shape>:<bytes>[:<converter>]
    const std::string request = arg;
    const size_t colon = request.find(':');
    if (colon == std::string::npos) return 2;
    const Shape* shape = shape_named(request.substr(0, colon));
    const size_t second = request.find(':', colon + 1);
    const std::string converter_name =
        second == std::string::npos ? "ours" : request.substr(second + 1);
    const Converter* converter = nullptr;
    for (const Converter& c : kConverters)
        if (converter_name == c.name) converter = &c;
    if (!shape || !converter) return 2;
    const Input in = shape->make(std::stoul(request.substr(colon + 1, second - colon - 1)));
    const PeakWatch watch;
    const size_t out =
        converter->peak_convert ? converter->peak_convert(in) : converter->convert(in);
    // The peak first, then the output's own size, then the code and tables the
    // conversion made resident: the summary reads the first and the last.
    printf("%ld KB peak, %zu bytes out, %ld KB of it code and tables\n",
           watch.peak_kb(), out, watch.code_kb());
    return 0;
}
