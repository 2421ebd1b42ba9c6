// SPDX-License-Identifier: MIT
// Diff and patch of two 1 MB notes: a few scattered edits (the merge of an outside
// change), and two unrelated texts (Select All and Paste), bounded by the deadline;
// and the undo history recording and undoing that paste.
#include "textengine/diff.h"
#include "textengine/glyphwork.h"
#include "textengine/patch.h"
#include "textengine/undo.h"

#include "bench/corpus.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace {

constexpr size_t kSize = 1 << 20;

// About 1 MB of real notes from the corpus; generated words when it is missing.
std::string corpus_megabyte() {
    std::string text = corpus_joined(kSize);
    std::mt19937 rng(1);
    static const char* const words[] = {"note ", "text ",        "the ",          "diff ", "patch ",
                                        "undo ", "caf\xC3\xA9 ", "\xE2\x82\xAC ", "line\n"};
    while (text.size() < kSize)
        text += words[rng() % 9];
    text.resize(kSize);
    while ((static_cast<unsigned char>(text.back()) & 0xC0) == 0x80 ||
           static_cast<unsigned char>(text.back()) >= 0xC0)
        text.pop_back();
    return text;
}

std::string random_words(unsigned seed) {
    std::mt19937 rng(seed);
    std::string text;
    while (text.size() < kSize) {
        for (int n = 1 + static_cast<int>(rng() % 8); n > 0; --n)
            text += static_cast<char>('a' + rng() % 26);
        text += rng() % 12 ? ' ' : '\n';
    }
    return text;
}

// A few edits spread over the text: replaced words, an inserted sentence, a cut line.
std::string edited(std::string text) {
    const size_t step = text.size() / 6;
    text.insert(step, "An added sentence in the middle of the note. ");
    text.replace(2 * step, 5, "CHANGED");
    text.erase(3 * step, 40);
    text.replace(4 * step, 3, "\xC3\xA9\xC3\xA8");
    text.insert(5 * step, "\n\nA new paragraph.\n");
    return text;
}

const std::string& base() {
    static const std::string text = corpus_megabyte();
    return text;
}
const std::string& changed() {
    static const std::string text = edited(base());
    return text;
}

void BM_DiffFewEdits(benchmark::State& state) {
    for (auto _ : state) {
        DiffPtr d(dmp_diff_len(base().data(), changed().data(), base().size(), changed().size()));
        benchmark::DoNotOptimize(d.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * base().size()));
}
BENCHMARK(BM_DiffFewEdits)->Unit(benchmark::kMillisecond);

void BM_PatchMakeFewEdits(benchmark::State& state) {
    SettingsPtr s(dmp_default_settings());
    for (auto _ : state) {
        PatchPtr p(dmp_patch_from_old_new(base().c_str(), changed().c_str(), s.get()));
        benchmark::DoNotOptimize(p.get());
    }
}
BENCHMARK(BM_PatchMakeFewEdits)->Unit(benchmark::kMillisecond);

void BM_PatchApplyFewEdits(benchmark::State& state) {
    SettingsPtr s(dmp_default_settings());
    s->match_threshold = 0.1f; // as the editor's merge does
    PatchPtr p(dmp_patch_from_old_new(base().c_str(), changed().c_str(), s.get()));
    // Applied to a version that has an edit of its own near the start.
    std::string other = base();
    other.insert(100, "Edited meanwhile. ");
    bool ok = false;
    for (auto _ : state) {
        std::unique_ptr<char, decltype(&free)> out(
            dmp_apply_patch_to_string(p.get(), other.c_str(), &ok, s.get()), free);
        benchmark::DoNotOptimize(out.get());
    }
    state.counters["applied"] = ok;
}
BENCHMARK(BM_PatchApplyFewEdits)->Unit(benchmark::kMillisecond);

// Worst case: two unrelated 1 MB texts. The search stops at the deadline and the
// answer is one deletion and one insertion.
void BM_DiffUnrelatedTexts(benchmark::State& state) {
    static const std::string a = random_words(11), b = random_words(12);
    for (auto _ : state) {
        DiffPtr d(dmp_diff_len(a.data(), b.data(), a.size(), b.size()));
        benchmark::DoNotOptimize(d.get());
    }
    state.counters["deadline_s"] = DMP_DIFF_DEADLINE_SECONDS;
}
BENCHMARK(BM_DiffUnrelatedTexts)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PatchUnrelatedTexts(benchmark::State& state) {
    static const std::string a = random_words(11), b = random_words(12);
    SettingsPtr s(dmp_default_settings());
    bool ok = false;
    for (auto _ : state) {
        PatchPtr p(dmp_patch_from_old_new(a.c_str(), b.c_str(), s.get()));
        std::unique_ptr<char, decltype(&free)> out(
            dmp_apply_patch_to_string(p.get(), a.c_str(), &ok, s.get()), free);
        benchmark::DoNotOptimize(out.get());
    }
    state.counters["applied"] = ok;
}
BENCHMARK(BM_PatchUnrelatedTexts)->Unit(benchmark::kMillisecond)->Iterations(3);

// Select All and Paste of an unrelated 1 MB text into an open note with undo on, then
// undo: the recording diff is bounded by the deadline.
void BM_UndoSelectAllPaste(benchmark::State& state) {
    static const std::string a = random_words(11), b = random_words(12);
    const uint64_t options = GLYPH_UNDO | GLYPH_UTF16_SHADOW | GLYPH_COUNTS;
    for (auto _ : state) {
        state.PauseTiming();
        _Glyphwork* gw = gw_new(a.data(), a.size(), options);
        state.ResumeTiming();
        gw_replace(gw, 0, a.size(), b.data(), b.size());
        bool undone = gw_undo(gw);
        benchmark::DoNotOptimize(undone);
        state.PauseTiming();
        gw_free(gw, true);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_UndoSelectAllPaste)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same with a few edits: the diff finds them and the history keeps only them.
void BM_UndoPasteFewEdits(benchmark::State& state) {
    const uint64_t options = GLYPH_UNDO | GLYPH_UTF16_SHADOW | GLYPH_COUNTS;
    for (auto _ : state) {
        state.PauseTiming();
        _Glyphwork* gw = gw_new(base().data(), base().size(), options);
        state.ResumeTiming();
        gw_replace(gw, 0, base().size(), changed().data(), changed().size());
        bool undone = gw_undo(gw);
        benchmark::DoNotOptimize(undone);
        state.PauseTiming();
        gw_free(gw, true);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_UndoPasteFewEdits)->Unit(benchmark::kMillisecond);

// Thousands of scattered one-byte changes: the history keeps one patch per change
// (as many as the diff finds before its deadline) and undoes them in one pass.
void BM_UndoPasteScattered(benchmark::State& state) {
    static const std::string scattered = [] {
        std::string t = base();
        for (size_t i = 10; i < t.size(); i += 400)
            if (static_cast<unsigned char>(t[i]) < 0x80) t[i] = t[i] == 'Z' ? 'Y' : 'Z';
        return t;
    }();
    const uint64_t options = GLYPH_UNDO | GLYPH_UTF16_SHADOW | GLYPH_COUNTS;
    size_t patches = 0;
    for (auto _ : state) {
        state.PauseTiming();
        _Glyphwork* gw = gw_new(base().data(), base().size(), options);
        state.ResumeTiming();
        gw_replace(gw, 0, base().size(), scattered.data(), scattered.size());
        state.PauseTiming();
        patches = 0;
        for (const patch* p = gw->undo_current->patches; p; p = p->next)
            ++patches;
        state.ResumeTiming();
        bool undone = gw_undo(gw);
        benchmark::DoNotOptimize(undone);
        state.PauseTiming();
        gw_free(gw, true);
        state.ResumeTiming();
    }
    state.counters["patches"] = static_cast<double>(patches);
}
BENCHMARK(BM_UndoPasteScattered)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
