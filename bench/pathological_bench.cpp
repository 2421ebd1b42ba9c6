// SPDX-License-Identifier: MIT
// Pathological notes (testsupport/pathological_notes.h) converted to every format at
// a small and an eight times larger size. For each shape the table gives our HTML time
// beside two peer Markdown libraries' at the larger size, and, over every format, the
// worst growth of the time from the small size to the large one (linear is 8; a
// quadratic shape would show 64) with the format where it happens, and the largest
// output per input byte. Times are processor time, the best of a few runs, so that
// a loaded machine skews them less.
#include "processor/d_string.h"
#include "processor/orvelle.h"
#include "testsupport/pathological_notes.h"

#include "platform/heap_policy.h"

#include <cmark.h>
#include <md4c-html.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

namespace {

constexpr uint64_t kExtensions = EXT_NOTES | EXT_SMART | EXT_CRITIC;
constexpr size_t kSmall = 32 << 10;
constexpr size_t kLarge = 8 * kSmall;
constexpr double kGrowthLinear = static_cast<double>(kLarge) / kSmall;
constexpr int kRuns = 3;
constexpr unsigned kFormats = EXPORT_HTML_ASSETS + 1;

const char* const kFormatNames[kFormats] = {"html",    "epub",  "latex", "beamer", "memoir",
                                            "fodt",    "odt",   "textbundle", "textbundle.zip",
                                            "opml",    "itmz",  "source", "html+assets"};

// The processor time this process has used, in milliseconds: on a shared machine,
// wall time counts the other programs' turns too.
double cpu_now_ms() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Best processor time of `kRuns` calls, in milliseconds.
template <class Call> double best_ms(Call call) {
    double best = 1e300;
    for (int i = 0; i < kRuns; ++i) {
        const double start = cpu_now_ms();
        call();
        best = std::min(best, cpu_now_ms() - start);
    }
    return best;
}

struct Measure {
    double ms = 0;
    size_t out = 0;
};

Measure ours(const std::string& note, unsigned format) {
    Measure m;
    m.ms = best_ms([&] {
        DStringPtr out(orv_string_convert_to_data(note.c_str(), kExtensions,
                                                  static_cast<unsigned short>(format), 0,
                                                  nullptr));
        m.out = out ? out->length : 0;
    });
    return m;
}

double cmark_ms(const std::string& note) {
    return best_ms([&] {
        free(cmark_markdown_to_html(note.data(), note.size(), CMARK_OPT_DEFAULT));
    });
}

void count_bytes(const MD_CHAR*, MD_SIZE size, void* total) {
    *static_cast<size_t*>(total) += size;
}

double md4c_ms(const std::string& note) {
    return best_ms([&] {
        size_t n = 0;
        md_html(note.data(), static_cast<MD_SIZE>(note.size()), count_bytes, &n,
                MD_DIALECT_GITHUB, 0);
    });
}

} // namespace

int main(int argc, char** argv) {
    // The heap as the application sets it, before anything allocates: the figures are
    // what the application pays.
    if (!platform::apply_heap_policy()) {
        std::fputs("bench_pathological: malloc tuning refused\n", stderr);
        return 1;
    }
    // An argument limits the table to the shapes whose names contain it.
    const std::string_view only = argc > 1 ? argv[1] : "";
    printf("Pathological notes: %zu KB and %zu KB; processor times in ms at %zu KB; growth = time "
           "ratio between the sizes (linear is %.0f), worst over every format; out = largest "
           "output per input byte over every format\n",
           kSmall >> 10, kLarge >> 10, kLarge >> 10, kGrowthLinear);
    printf("%-22s %9s %9s %9s %8s %8s %-14s %7s\n", "shape", "ours", "cmark", "md4c", "ours/cm",
           "growth", "(format)", "out");
    for (const auto& shape : pathological::kShapes) {
        if (!only.empty() && std::string_view(shape.name).find(only) == std::string_view::npos)
            continue;
        const std::string small = shape.make(kSmall);
        const std::string large = shape.make(kLarge);
        double html_ms = 0, worst_growth = 0, worst_out = 0;
        unsigned worst_format = 0;
        for (unsigned format = 0; format < kFormats; ++format) {
            const Measure a = ours(small, format);
            const Measure b = ours(large, format);
            if (format == EXPORT_HTML) html_ms = b.ms;
            // Conversions under a tenth of a millisecond are all fixed cost: no growth
            // worth reading.
            const double growth = a.ms > 0.1 ? b.ms / a.ms : 0;
            if (growth > worst_growth) {
                worst_growth = growth;
                worst_format = format;
            }
            worst_out = std::max(worst_out, static_cast<double>(b.out) / large.size());
        }
        const double cm = cmark_ms(large);
        const double md = md4c_ms(large);
        printf("%-22s %9.3f %9.3f %9.3f %8.2f %8.1f %-14s %7.1f\n", shape.name, html_ms, cm, md,
               cm > 0 ? html_ms / cm : 0.0, worst_growth, kFormatNames[worst_format], worst_out);
        fflush(stdout);
    }
    return 0;
}
