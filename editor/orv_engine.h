// SPDX-License-Identifier: MIT
// The document engine: watches one note's text storage, re-parses the whole note on
// its own serial queue ("engine Q") when the text changed and somebody consumes a
// product, and publishes the products: the preview HTML (with a zero-size marker at
// the last edit) and the document database's tables.
//
// Threads. Everything but the run itself happens on the main thread: connecting,
// edit notifications, consumer counters and the copy of the text a run parses. A run
// never waits for the main thread (its closing steps are posted there), and the main
// thread waits for engine Q only when no run is in progress, so the two can never
// wait on each other. Edits during a run fold into one further run, 100 ms after it,
// over the text as it is then.
#pragma once

#include "editor/document_database.h"
#include "platform/serial_queue.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class UserDefaults;
}

namespace editor {

// What the engine reads of a note's text storage (on the main thread).
class ORVTextStorage {
  public:
    virtual ~ORVTextStorage() = default;
    virtual std::string string() const = 0; // UTF-8
    // Where the last edit ended, as a character offset; nothing when the storage
    // was not edited (a run not caused by an edit).
    virtual std::optional<uint64_t> editedLocation() const = 0;
    virtual uint64_t undoStackHash() const = 0;
    virtual const void* undoStackPointer() const = 0;
    virtual bool isDirty() const = 0;
};

// The application's main thread, as the engine needs it.
class ORVMainThread {
  public:
    virtual ~ORVMainThread() = default;
    virtual bool isMainThread() const = 0;
    virtual void async(std::function<void()> work) = 0;
    virtual void after(std::chrono::milliseconds delay, std::function<void()> work) = 0;
};

// The extension bits the user defaults ask for ("EXT_…" keys); compatibility mode
// alone gives 0x121 whatever the other keys say.
uint64_t orvExtensions(const platform::UserDefaults& defaults);

class ORVEngine {
  public:
    static constexpr const char* kScrollPointSpan =
        "<span id=\"ORVHTMLSCROLLPOINT\" style=\"font-size:0px;position:absolute;left:10px;\">.</span>";
    // A pending rerun starts this long after the run in progress ends, so a burst of
    // keystrokes costs one more parse, not one per key.
    static constexpr std::chrono::milliseconds kFinalUpdateDelay{100};

    struct Settings {
        uint64_t extensions = 0; // the user's bits; EXT_COMPLETE is always added
        unsigned short language = 0;
        int64_t liveUpdatePreview = 0; // 0: on every change; 1: when the file is saved
        int16_t debugLevel = 0;
    };
    static Settings settingsFromDefaults(const platform::UserDefaults& defaults);

    ORVEngine(ORVMainThread& mainThread, Settings settings);
    ~ORVEngine();
    ORVEngine(const ORVEngine&) = delete;
    ORVEngine& operator=(const ORVEngine&) = delete;

    // Connecting: with consumers, the first run happens at once on this thread.
    void setConnectedTextStorage(ORVTextStorage* storage);
    ORVTextStorage* connectedTextStorage() const { return storage_; }
    // The storage's "did process editing" notice; other storages are ignored.
    void textStorageDidChange(const ORVTextStorage* storage);
    void processORVFromTextStorage(ORVTextStorage* storage, bool inBackground);

    enum class Product { preview, assets, changes, references, toc, data };
    void startObserving(Product p);
    void stopObserving(Product p);

    // New settings; the processor engine is rebuilt (on engine Q, after the run in
    // progress, without waiting for it) when the bits or the language changed.
    void setSettings(Settings settings);

    void setTransclusionPaths(std::optional<std::string> filePath, std::optional<std::string> folderPath);
    void setTocSearchQuery(std::string query);

    // Called on engine Q after each run's commit (the Qt layer posts to the main thread).
    void setDBUpdated(std::function<void()> updated) { dbUpdated_ = std::move(updated); }

    std::optional<std::string> previewHTML() const;
    DocumentDatabase& database() { return database_; }
    bool isUpdating() const { return isUpdating_.load(); }
    bool needsFinalUpdate() const { return needsFinalUpdate_.load(); }
    uint64_t runCount() const { return runs_.load(); }
    uint64_t extensions() const { return extensions_; }
    // Waits for queued runs (at window close).
    void drain() { queue_.drain(); }

    // One run over `text` now, as a background run would make it for the consumers
    // observing, with no scroll point and the stamp of all ones, whatever the skip and
    // busy rules say. Runs on engine Q; the caller waits.
    void processORVFromText(const std::string& text);

    // The keys the editor completes in `text` (its reference keys, then each heading's
    // text and label) become `autocompletionReferences`, and the reference table holds
    // the reference keys; true when the keys changed. Runs on engine Q; the caller waits.
    bool updateDataForAssistantsWithText(const std::string& text);
    std::vector<std::string> autocompletionReferences() const;

    // Brings the toc table up to the storage's text when its stamp changed since the
    // table's last refill, then answers the start (UTF-16 units) of the last heading
    // before `location` or the first after it; nothing when there is none. Runs on
    // engine Q; the caller (the storage's thread) waits.
    void ensureTOCUpdatedForTextStorage(const ORVTextStorage& storage);
    std::optional<uint64_t> headerRangeBeforeLocation(const ORVTextStorage& storage, uint64_t location);
    std::optional<uint64_t> headerRangeAfterLocation(const ORVTextStorage& storage, uint64_t location);

  private:
    struct ProcessorEngine;
    struct RunInput {
        std::string text;
        std::optional<uint64_t> point;
        uint64_t stamp;
        const void* undoPointer;
        bool dirty;
    };
    bool skipRun(uint64_t stamp);
    void coreRun(const RunInput& input);
    std::string parse(const std::string& text);
    void processPreview(std::string html, const RunInput& input);
    std::optional<size_t> htmlOffsetForTextOffset(uint64_t offset) const;
    void prepareSource(DString* source);
    uint64_t counter(Product p) const;

    ORVMainThread& main_;
    Settings settings_;
    std::atomic<uint64_t> extensions_;
    std::unique_ptr<ProcessorEngine> processor_;
    DocumentDatabase database_;
    ORVTextStorage* storage_ = nullptr;

    mutable std::mutex observersLock_;
    uint64_t counters_[6] = {};
    std::atomic<uint64_t> previewStamp_{0};
    const void* undoStackPointer_ = nullptr;

    std::mutex runLock_; // makes each flag change and its test one step
    std::atomic<bool> isUpdating_{false};
    std::atomic<bool> needsFinalUpdate_{false};
    std::atomic<uint64_t> runs_{0};
    // Gone with the engine: a posted rerun checks it first.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    mutable std::mutex stateLock_; // paths, query and the preview, shared with engine Q
    std::optional<std::string> filePath_, folderPath_;
    std::string tocSearchQuery_;
    std::optional<std::string> previewHTML_;
    std::vector<std::string> autocompletionReferences_;
    std::function<void()> dbUpdated_;

    platform::SerialQueue queue_; // last: drained before the rest goes
};

} // namespace editor
