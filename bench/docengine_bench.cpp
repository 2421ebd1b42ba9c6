// SPDX-License-Identifier: MIT
// One keystroke in a 100 KB note (notes of the corpus joined) to fresh preview HTML
// with its scroll point and refilled document database rows (assets, changes,
// references, headings), every product observed. The peer, in the same run on the
// same texts, is the processor's HTML conversion alone (orv::Converter), the floor a
// run cannot go below. Prints the median and worst of each and our ratio.
#include "bench/corpus.h"
#include "platform/heap_policy.h"
#include "bench/timings.h"
#include "editor/orv_engine.h"
#include "processor/converter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr size_t kNoteBytes = 100 * 1024;
constexpr int kKeystrokes = 200;

class InlineMain : public editor::ORVMainThread {
  public:
    bool isMainThread() const override { return true; }
    void async(std::function<void()> work) override { work(); }
    void after(std::chrono::milliseconds, std::function<void()> work) override { work(); }
};

class Storage : public editor::ORVTextStorage {
  public:
    std::string string() const override { return text; }
    std::optional<uint64_t> editedLocation() const override { return at; }
    uint64_t undoStackHash() const override { return hash; }
    const void* undoStackPointer() const override { return &text + hash; }
    bool isDirty() const override { return false; }
    std::string text;
    uint64_t at = 0;
    uint64_t hash = 1;
};

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main() {
    // The heap as the application sets it, before anything allocates: the figures are
    // what the application pays.
    if (!platform::apply_heap_policy()) {
        std::fputs("bench_docengine: malloc tuning refused\n", stderr);
        return 1;
    }
    std::string note = corpus_joined(kNoteBytes);
    if (note.empty()) {
        std::puts("bench_docengine: no corpus (set ZEPHNOTE_CORPUS)");
        return 0;
    }
    note.resize(kNoteBytes);
    const uint64_t bits = EXT_NOTES | EXT_CRITIC | EXT_SMART;

    InlineMain main;
    editor::ORVEngine::Settings settings;
    settings.extensions = bits;
    editor::ORVEngine engine(main, settings);
    using P = editor::ORVEngine::Product;
    const char* only = std::getenv("DOCENGINE_ONLY"); // profiling: one product
    for (P p : {P::preview, P::assets, P::changes, P::references, P::toc})
        if (!only || std::atoi(only) == static_cast<int>(p))
            engine.startObserving(p);
    Storage storage;
    storage.text = note;
    engine.setConnectedTextStorage(&storage);

    orv::Converter converter;
    Timings ours, peer;
    size_t at = note.size() / 2;
    while (at < note.size() && (static_cast<unsigned char>(note[at]) & 0xC0) == 0x80)
        ++at;
    for (int i = 0; i < kKeystrokes; ++i) {
        storage.text.insert(at + i, 1, 'x');
        storage.at = at + i + 1;
        ++storage.hash;
        auto start = std::chrono::steady_clock::now();
        engine.processORVFromTextStorage(&storage, false);
        ours.ms.push_back(msSince(start));

        start = std::chrono::steady_clock::now();
        const orv::Output out = converter.convert(storage.text, bits | EXT_COMPLETE, EXPORT_HTML_ASSETS);
        peer.ms.push_back(msSince(start));
        if (!out.ok)
            std::printf("peer failed: %s\n", out.message.c_str());
    }
    for (P p : {P::preview, P::assets, P::changes, P::references, P::toc})
        if (!only || std::atoi(only) == static_cast<int>(p))
            engine.stopObserving(p);
    const double o = ours.median(), c = peer.median();
    std::printf("keystroke in a %zu KB note to preview HTML and document rows (%d keystrokes)\n",
                note.size() / 1024, kKeystrokes);
    std::printf("  engine run:           median %.3f ms, worst %.3f ms\n", o, ours.worst());
    std::printf("  processor alone (peer): median %.3f ms, worst %.3f ms\n", c, peer.worst());
    std::printf("  ratio engine/processor: %.2f (goal: engine median <= 5 ms)\n", c > 0 ? o / c : 0.0);
    return 0;
}
