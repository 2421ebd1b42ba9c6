// SPDX-License-Identifier: MIT
// Completion as the editor asks for it: the note's own words listed again after an edit,
// and the ranked completions of a typed word over the words of the whole corpus (the
// editor's call: subsequence and bounded-edit matches with a budget of 2, recursive
// scorer). Also the cost of one Lua snippet run, child process included.
#include "textengine/completion.h"
#include "textengine/glyphwork.h"
#include "textengine/lua_sandbox.h"
#include "textengine/tst.h"
#include "textengine/word_split.h"

#include "bench/corpus.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string text_of_size(size_t size) {
    std::string text = corpus_joined(size);
    if (text.empty()) text = "Some words to complete: alpha beta gamma delta epsilon.\n";
    while (text.size() < size)
        text += text.substr(0, size - text.size());
    text.resize(size);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0x80))
        text.pop_back();
    return text;
}

// Typed words: the first two or three bytes of every 97th word of the corpus.
std::vector<std::string> typed_words(const std::string& text, size_t bytes) {
    std::vector<std::string> typed;
    size_t n = 0;
    split_completion_words(text, [&](std::string_view word) {
        if (word.size() > bytes && n++ % 97 == 0) typed.emplace_back(word.substr(0, bytes));
    });
    if (typed.empty()) typed.emplace_back("al");
    return typed;
}

// The internal list rebuilt from the whole note, as after every edit.
void BM_RebuildInternalList(benchmark::State& state) {
    const std::string note = text_of_size(static_cast<size_t>(state.range(0)));
    _Glyphwork* gw = gw_new(note.data(), note.size(), GLYPH_INTERNAL_COMPLETE);
    for (auto _ : state) {
        gw->internal_words_valid = false;
        update_internal_dictionary(gw, "x");
        benchmark::DoNotOptimize(gw->internal_words);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * note.size()));
    gw_free(gw, true);
}

// A keystroke in a note, then the completions of the word being typed (list rebuilt).
void BM_TypeThenComplete(benchmark::State& state) {
    const std::string note = text_of_size(static_cast<size_t>(state.range(0)));
    const std::vector<std::string> typed = typed_words(note, 2);
    _Glyphwork* gw = gw_new(note.data(), note.size(), GLYPH_INTERNAL_COMPLETE);
    size_t i = 0;
    for (auto _ : state) {
        gw_replace(gw, gw_length(gw), 0, "x", 1);
        char* list = gw_all_completions(gw, typed[i++ % typed.size()].c_str(), true, false, 2);
        benchmark::DoNotOptimize(list);
        free(list);
    }
    gw_free(gw, true);
}

// Ranked completions over an outside list holding every word of the corpus.
void corpus_completions(benchmark::State& state, char* (*ask)(_Glyphwork*, const char*)) {
    const std::string all = corpus_joined();
    const std::string& words = all.empty() ? text_of_size(1 << 20) : all;
    _Glyphwork* gw = gw_new("", 0, GLYPH_EXTERNAL_COMPLETE);
    gw_add_completion_words_from_text(gw, words.c_str());
    const std::vector<std::string> typed = typed_words(words, static_cast<size_t>(state.range(0)));
    char* every = tst_enumerate_fuzzy_matches(gw->external_words, "");
    size_t count = 0;
    for (const char* p = every; *p; ++p)
        count += *p == '\n';
    free(every);
    size_t i = 0, listed = 0;
    for (auto _ : state) {
        char* list = ask(gw, typed[i++ % typed.size()].c_str());
        for (const char* p = list; p && *p; ++p)
            listed += *p == '\n';
        free(list);
    }
    state.counters["words"] = static_cast<double>(count + 1);
    state.counters["listed"] =
        static_cast<double>(listed) / static_cast<double>(state.iterations());
    gw_free(gw, true);
}

void BM_AllCompletionsOverCorpusWords(benchmark::State& state) {
    corpus_completions(state, [](_Glyphwork* gw, const char* typed) {
        return gw_all_completions(gw, typed, true, false, 2);
    });
}

void BM_FuzzyCompletionsOverCorpusWords(benchmark::State& state) {
    corpus_completions(state, [](_Glyphwork* gw, const char* typed) {
        return gw_fuzzy_completions(gw, typed, true, false);
    });
}

void BM_PrefixCompletionsOverCorpusWords(benchmark::State& state) {
    corpus_completions(state, gw_completions_for_prefix);
}

// One snippet script, from fork to result.
void BM_SnippetScript(benchmark::State& state) {
    _Glyphwork* gw = gw_new("hello world", 11, 0);
    for (auto _ : state) {
        char* result = gw_run_lua(gw, "return string.upper(gw_retrieve_text(0, 5))", 0, 5);
        benchmark::DoNotOptimize(result);
        free(result);
    }
    gw_free(gw, true);
}

} // namespace

BENCHMARK(BM_RebuildInternalList)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeThenComplete)->Arg(16 << 10)->Arg(64 << 10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllCompletionsOverCorpusWords)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FuzzyCompletionsOverCorpusWords)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrefixCompletionsOverCorpusWords)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnippetScript)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
