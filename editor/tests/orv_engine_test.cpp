// SPDX-License-Identifier: MIT
#include "editor/orv_engine.h"

#include "platform/user_defaults.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <unistd.h>
#include <thread>

using editor::ORVEngine;
using Product = editor::ORVEngine::Product;

namespace {

// The test thread plays the main thread: posted work waits until `pump`.
class FakeMainThread : public editor::ORVMainThread {
  public:
    // The engine's own thread gets false here, so only the thread that built the fake counts as
    // the main one.
    bool isMainThread() const override { return std::this_thread::get_id() == id_; }
    void async(std::function<void()> work) override { post(std::move(work)); }
    // The delay is recorded but not waited for: delayed work joins the same queue as `async` work
    // and runs at the next round of `pump`. Tests check the requested delay through `delays`
    // without slowing down.
    void after(std::chrono::milliseconds delay, std::function<void()> work) override {
        delays.push_back(delay);
        post(std::move(work));
    }
    // Runs posted work, waiting for the engine between rounds, until none is left.
    void pump(ORVEngine& engine) {
        // Draining first lets a run in progress post its follow-up work before the queue is read.
        // An empty queue after a drain therefore ends the loop, while work that starts another run
        // is caught by the next round.
        for (;;) {
            engine.drain();
            std::deque<std::function<void()>> work;
            {
                std::lock_guard lock(mutex_);
                // The queue is swapped out so that the work runs with the mutex released. Work
                // that posts again would otherwise lock `mutex_` a second time on the same thread
                // and hang.
                work.swap(work_);
            }
            if (work.empty())
                return;
            for (auto& w : work)
                w();
        }
    }
    std::vector<std::chrono::milliseconds> delays;

  private:
    void post(std::function<void()> work) {
        // Work can be posted from the engine's thread while the test thread is in `pump`, so both
        // take this mutex.
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
    }
    std::thread::id id_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::deque<std::function<void()>> work_;
};

// A text storage driven by hand. `edit` replaces the text, the edit location and the undo hash
// together but tells nobody, so a test has to call `textStorageDidChange` itself. `copies` counts
// the calls of `string`, which shows whether the engine fetched the text at all.
class FakeStorage : public editor::ORVTextStorage {
  public:
    explicit FakeStorage(std::string text) : text_(std::move(text)) {}
    std::string string() const override {
        ++copies;
        return text_;
    }
    std::optional<uint64_t> editedLocation() const override { return edited_; }
    uint64_t undoStackHash() const override { return hash_; }
    const void* undoStackPointer() const override { return &text_ + hash_; }
    bool isDirty() const override { return dirty; }
    void edit(std::string text, std::optional<uint64_t> at = std::nullopt) {
        text_ = std::move(text);
        // An edit made without a location clears the one left by the edit before.
        edited_ = at;
        // The new hash is what makes this count as a change; a notice sent with the old hash is
        // expected to parse nothing.
        ++hash_;
    }
    mutable int copies = 0;
    bool dirty = false;

  private:
    std::string text_;
    std::optional<uint64_t> edited_;
    uint64_t hash_ = 1;
};

// Reads the heading keys in document order, since the rows are sorted by `start`. If the statement
// can't be prepared, `s` stays null, the first step returns no row and the list is empty, so a
// missing table shows up as a failed comparison.
std::vector<std::string> tocKeys(sqlite3* db) {
    std::vector<std::string> out;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT key FROM toc ORDER BY start", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
        out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    return out;
}

ORVEngine::Settings plain() {
    ORVEngine::Settings s;
    s.extensions = EXT_NOTES | EXT_CRITIC;
    return s;
}

TEST(ORVEngine, NoConsumersNeverParses) {
    FakeMainThread main;
    ORVEngine engine(main, plain());
    FakeStorage storage("# A\n");
    engine.setConnectedTextStorage(&storage);
    // The text ends as "# A4", the heading expected once a consumer appears.
    for (int i = 0; i < 5; ++i) {
        storage.edit("# A" + std::to_string(i) + "\n");
        engine.textStorageDidChange(&storage);
    }
    main.pump(engine);
    EXPECT_EQ(engine.runCount(), 0u);
    // Without a consumer the text is not even copied, let alone parsed.
    EXPECT_EQ(storage.copies, 0);

    // The first consumer asks for a run; the second start of it does not.
    engine.startObserving(Product::toc);
    main.pump(engine);
    EXPECT_EQ(engine.runCount(), 1u);
    engine.startObserving(Product::toc);
    main.pump(engine);
    EXPECT_EQ(engine.runCount(), 1u);
    EXPECT_EQ(tocKeys(engine.database().db()), std::vector<std::string>{"A4"});
    // An edit notice with an unchanged undo history parses nothing.
    engine.textStorageDidChange(&storage);
    main.pump(engine);
    EXPECT_EQ(engine.runCount(), 1u);
    // Two stops match the two starts above.
    engine.stopObserving(Product::toc);
    engine.stopObserving(Product::toc);
}

TEST(ORVEngine, EditsDuringARunFoldIntoOneRunOverTheLatestText) {
    FakeMainThread main;
    ORVEngine engine(main, plain());
    FakeStorage storage("# Start\n");
    engine.startObserving(Product::toc);
    engine.setConnectedTextStorage(&storage); // consumers already: parsed at once
    // No `pump` came before this check: the first run must be complete when
    // `setConnectedTextStorage` returns.
    EXPECT_EQ(engine.runCount(), 1u);
    EXPECT_FALSE(engine.isUpdating());

    std::mutex gateLock;
    std::condition_variable gateChanged;
    bool holding = true, held = false;
    // The callback is set after the first run, so the gate can only hold later ones. It reports
    // `held`, then blocks the engine's thread until the test clears `holding`. Both sides share
    // one condition variable, and their predicates keep a notice sent early or meant for the other
    // side from being lost or mistaken.
    engine.setDBUpdated([&] {
        std::unique_lock lock(gateLock);
        held = true;
        gateChanged.notify_all();
        gateChanged.wait(lock, [&] { return !holding; });
    });
    storage.edit("# First\n", 0);
    engine.textStorageDidChange(&storage);
    {
        std::unique_lock lock(gateLock);
        // Waiting for `held` proves that the run over "# First" has got as far as the callback.
        // Without it the edits below might arrive before the run and be folded into it, and the
        // run count would vary.
        gateChanged.wait(lock, [&] { return held; });
    }
    // The run is in progress: three edits only mark a pending update.
    for (const char* text : {"# Second\n", "# Third\n", "# Latest\n"}) {
        storage.edit(text, 2);
        engine.textStorageDidChange(&storage);
        EXPECT_TRUE(engine.isUpdating());
        EXPECT_TRUE(engine.needsFinalUpdate());
    }
    {
        std::lock_guard lock(gateLock);
        // The gate has to open before `pump`, whose first step waits for the engine and would hang
        // on the held run. `holding` stays false afterwards, so the final run passes through the
        // callback without stopping.
        holding = false;
    }
    gateChanged.notify_all();
    main.pump(engine);

    EXPECT_EQ(engine.runCount(), 3u); // the first, the held one, and exactly one more
    // Three notices during the held run led to a single delayed request, not one for each edit.
    EXPECT_EQ(main.delays, std::vector<std::chrono::milliseconds>{ORVEngine::kFinalUpdateDelay});
    EXPECT_EQ(tocKeys(engine.database().db()), std::vector<std::string>{"Latest"});
    EXPECT_FALSE(engine.isUpdating());
    EXPECT_FALSE(engine.needsFinalUpdate());
    engine.stopObserving(Product::toc);
}

TEST(ORVEngine, NewSettingsDuringARunDoNotWaitAndRebuildAfterIt) {
    FakeMainThread main;
    ORVEngine engine(main, plain());
    FakeStorage storage("# One\n");
    engine.startObserving(Product::toc);
    engine.setConnectedTextStorage(&storage);
    std::mutex gateLock;
    std::condition_variable gateChanged;
    bool holding = true, held = false;
    // The same gate as in the test above: it keeps the run over "# Two" in progress while the
    // settings change.
    engine.setDBUpdated([&] {
        std::unique_lock lock(gateLock);
        held = true;
        gateChanged.notify_all();
        gateChanged.wait(lock, [&] { return !holding; });
    });
    storage.edit("# Two\n", 0);
    engine.textStorageDidChange(&storage);
    {
        std::unique_lock lock(gateLock);
        gateChanged.wait(lock, [&] { return held; });
    }
    // The run is held on engine Q; a language change must return at once.
    ORVEngine::Settings german = plain();
    german.language = LANG_GERMAN;
    // If this call waited for the run, the test would hang here, because the gate is opened
    // further down on this same thread.
    engine.setSettings(german);
    EXPECT_TRUE(engine.isUpdating());
    {
        std::lock_guard lock(gateLock);
        holding = false;
    }
    gateChanged.notify_all();
    main.pump(engine);
    // The rebuild reset the stamps, so the unchanged text was parsed once more.
    EXPECT_EQ(engine.runCount(), 3u);
    EXPECT_EQ(tocKeys(engine.database().db()), std::vector<std::string>{"Two"});
    engine.stopObserving(Product::toc);
}

TEST(ORVEngine, PreviewCarriesTheScrollPointAtTheEdit) {
    FakeMainThread main;
    ORVEngine engine(main, plain());
    FakeStorage storage("# Title\n\nFirst paragraph.\n\nSecond paragraph here.\n");
    engine.startObserving(Product::preview);
    engine.setConnectedTextStorage(&storage);
    // A run not caused by an edit: no span.
    ASSERT_TRUE(engine.previewHTML());
    EXPECT_EQ(engine.previewHTML()->find("ORVHTMLSCROLLPOINT"), std::string::npos);

    storage.edit("# Title\n\nFirst paragraph.\n\nSecond paragraph there.\n", 40);
    engine.textStorageDidChange(&storage);
    main.pump(engine);
    const std::string html = engine.previewHTML().value_or("");
    const size_t span = html.find(ORVEngine::kScrollPointSpan);
    ASSERT_NE(span, std::string::npos) << html;
    EXPECT_EQ(std::string(ORVEngine::kScrollPointSpan).size(), 89u);
    // The span follows the paragraph the caret is in.
    EXPECT_LT(html.find("Second paragraph there."), span);
    EXPECT_GT(html.find("</body>"), span);
    engine.stopObserving(Product::preview);
}

TEST(ORVEngine, PreviewWaitsForTheSaveWhenAskedTo) {
    FakeMainThread main;
    ORVEngine::Settings settings = plain();
    // With this value a run over a dirty storage publishes no preview.
    settings.liveUpdatePreview = 1;
    ORVEngine engine(main, settings);
    FakeStorage storage("before\n");
    storage.dirty = true;
    engine.startObserving(Product::preview);
    engine.setConnectedTextStorage(&storage);
    EXPECT_FALSE(engine.previewHTML()); // unsaved edits: nothing published
    // The flag is cleared before the notice goes out, so the run it causes sees a saved text. The
    // edit is needed too: it changes the undo hash, without which the notice would be skipped.
    storage.dirty = false;
    storage.edit("after\n");
    engine.textStorageDidChange(&storage);
    main.pump(engine);
    ASSERT_TRUE(engine.previewHTML());
    EXPECT_NE(engine.previewHTML()->find("after"), std::string::npos);
    engine.stopObserving(Product::preview);
}

TEST(ORVEngine, ExtensionBitsFromTheDefaults) {
    // The process id keeps test processes running side by side from sharing a file, and the
    // removal below clears what an earlier process with the same id may have left.
    const auto file = std::filesystem::temp_directory_path() / ("engine-defaults-" + std::to_string(::getpid()) + ".json");
    std::filesystem::remove(file);
    platform::UserDefaults defaults(file);
    defaults.setBool("EXT_SMART", true);
    defaults.setBool("EXT_NOTES", true);
    EXPECT_EQ(editor::orvExtensions(defaults), uint64_t(EXT_SMART | EXT_NOTES));
    defaults.setBool("EXT_COMPATIBILITY", true);
    EXPECT_EQ(editor::orvExtensions(defaults), 0x121u);
    FakeMainThread main;
    ORVEngine engine(main, ORVEngine::settingsFromDefaults(defaults));
    // The engine reports one bit more than `orvExtensions` gives for the same defaults: 0x121 with
    // 0x2 added is 0x123.
    EXPECT_EQ(engine.extensions(), 0x123u);
    std::filesystem::remove(file);
}

TEST(ORVEngine, CriticMarkupAcceptedOrRejectedBeforeParsing) {
    struct Case {
        uint64_t bits;
        const char* shown;   // in the preview
        const char* hidden;  // not in the preview
        const char* changes; // rows left in the change table
    };
    const Case cases[] = {
        {EXT_CRITIC | EXT_CRITIC_ACCEPT, "new", "old", "0"},
        {EXT_CRITIC | EXT_CRITIC_REJECT, "old", "new", "0"},
        // Both: the source keeps its markup (the writer then shows neither side).
        {EXT_CRITIC | EXT_CRITIC_ACCEPT | EXT_CRITIC_REJECT, "x", "old", "1"},
    };
    // Each case gets its own engine and database, so the change rows of one can't leak into the
    // count of the next.
    for (const Case& c : cases) {
        FakeMainThread main;
        ORVEngine::Settings s;
        s.extensions = c.bits;
        ORVEngine engine(main, s);
        FakeStorage storage("x {~~old~>new~~} y\n");
        engine.startObserving(Product::preview);
        // The change table is checked as well as the preview, so both products need a consumer
        // before the storage is connected and parsed.
        engine.startObserving(Product::changes);
        engine.setConnectedTextStorage(&storage);
        const std::string html = engine.previewHTML().value_or("");
        EXPECT_NE(html.find(c.shown), std::string::npos) << html;
        // The search covers the whole page, so a word such as "bold" in its head would also count
        // as a match for "old".
        EXPECT_EQ(html.find(c.hidden), std::string::npos) << html;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(engine.database().db(), "SELECT count(*) FROM change", -1, &st, nullptr);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        // SQLite hands the count over as text, which is compared with the "0" or "1" of the case.
        // The pointer belongs to the statement and must be used before it is finalized.
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), c.changes) << c.bits;
        sqlite3_finalize(st);
        engine.stopObserving(Product::preview);
        engine.stopObserving(Product::changes);
    }
}

} // namespace

namespace {

// Sorted by key and not by position, so the expected lists don't depend on where a definition
// stands in the note.
std::vector<std::string> referenceKeys(sqlite3* db) {
    std::vector<std::string> out;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT key FROM reference ORDER BY key", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
        out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    return out;
}

} // namespace

TEST(ORVEngine, CompletionKeysChangeOnlyWithTheText) {
    FakeMainThread main;
    ORVEngine engine(main, plain());
    int updates = 0;
    engine.setDBUpdated([&] { ++updates; });
    const std::string note = "# My Intro\n\nText[^n].\n\n[^n]: A note.\n";
    EXPECT_TRUE(engine.updateDataForAssistantsWithText(note));
    // The footnote gives "n"; the heading gives its title and a label made from it, lower-cased
    // and without the space.
    EXPECT_EQ(engine.autocompletionReferences(), (std::vector<std::string>{"n", "My Intro", "myintro"}));
    EXPECT_EQ(referenceKeys(engine.database().db()), std::vector<std::string>{"n"});
    EXPECT_EQ(engine.database().stamps().reference, 0u) << "the table is refilled, its stamp kept";
    EXPECT_FALSE(engine.updateDataForAssistantsWithText(note));
    EXPECT_TRUE(engine.updateDataForAssistantsWithText("# My Intro [start]\n"));
    // An explicit label in brackets takes the place of the derived one: "start" is offered and
    // "myintro" is gone, as is the "n" of the earlier text.
    EXPECT_EQ(engine.autocompletionReferences(), (std::vector<std::string>{"My Intro", "start"}));
    EXPECT_TRUE(referenceKeys(engine.database().db()).empty());
    // Three calls, three notices: the call that returned false is counted like the others.
    EXPECT_EQ(updates, 3);
    EXPECT_EQ(engine.runCount(), 0u) << "no run: only the completion keys";
}

TEST(ORVEngine, ARunOverAStringIgnoresTheSkipRuleAndPlacesNoScrollPoint) {
    FakeMainThread main;
    ORVEngine engine(main, plain());
    engine.startObserving(Product::preview);
    engine.startObserving(Product::toc);
    // No storage is connected here; the text comes with the call, and its results are read below
    // without a `pump`.
    for (int i = 0; i < 2; ++i)
        engine.processORVFromText("# Given\n\nA string.\n");
    EXPECT_EQ(engine.runCount(), 2u) << "the same stamp twice still runs";
    const std::optional<std::string> html = engine.previewHTML();
    ASSERT_TRUE(html);
    EXPECT_NE(html->find("A string."), std::string::npos);
    EXPECT_EQ(html->find("ORVHTMLSCROLLPOINT"), std::string::npos);
    EXPECT_EQ(tocKeys(engine.database().db()), std::vector<std::string>{"Given"});
    engine.stopObserving(Product::preview);
    engine.stopObserving(Product::toc);
}

TEST(ORVEngine, HeadingNavigationBringsTheTableUpToTheText) {
    FakeMainThread main;
    ORVEngine engine(main, plain());
    FakeStorage storage("intro\n\n# A\ntext\n# B\n");
    // Headings start at 7 and 16 (UTF-16 units).
    EXPECT_EQ(engine.headerRangeBeforeLocation(storage, 7), std::nullopt);
    // Both searches are strict: from 7, where "# A" starts, nothing lies before and the next
    // heading is at 16, while from 8 the heading at 7 is found.
    EXPECT_EQ(engine.headerRangeBeforeLocation(storage, 8), 7u);
    EXPECT_EQ(engine.headerRangeAfterLocation(storage, 7), 16u);
    EXPECT_EQ(engine.headerRangeAfterLocation(storage, 16), std::nullopt);
    EXPECT_EQ(storage.copies, 1) << "one refill while the text stays";
    storage.edit("# \xC3\x9C\n# Next\n"); // "Ü" is one unit
    // "# Ü" and its line break take 4 UTF-16 units but 5 bytes of UTF-8, so a result of 5 would
    // mean that byte offsets had leaked through. The heading at 0 is not its own successor.
    EXPECT_EQ(engine.headerRangeAfterLocation(storage, 0), 4u);
    EXPECT_EQ(tocKeys(engine.database().db()), (std::vector<std::string>{"\xC3\x9C", "Next"}));
    EXPECT_EQ(engine.runCount(), 0u);
}
