// SPDX-License-Identifier: MIT
#include "appcore/folder_watcher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace folder_event;

// A short latency keeps the tests quick; the burst test uses the real one.
constexpr std::chrono::milliseconds kTestLatency{50};
// How long a test waits for an event that must come.
constexpr std::chrono::seconds kPatience{10};

// Owns its path as a std::string, so a recorded event stays readable after the callback has
// returned, however long its C strings live.
struct Event {
    std::string path;
    uint32_t flags;
    uint64_t id;
};

// Records every batch; tests wait on what it has seen.
class Recorder : public KLBFolderWatcherDelegate {
  public:
    // Stores each call as one batch instead of one flat list, because tests check both how many
    // calls came and that no path appears twice within a call.
    void folderDidChange(KLBFolderWatcherCore& watcher, uint64_t count, const char* const* paths,
                         const uint32_t* flags, const uint64_t* ids) override {
        {
            // The lock ends before the hook runs. The hook may block for a long time, as in the
            // overflow test, and the test thread must still be able to read the batches meanwhile.
            std::lock_guard lock(mutex_);
            std::vector<Event> batch;
            for (uint64_t i = 0; i < count; ++i)
                batch.push_back({paths[i], flags[i], ids[i]});
            batches_.push_back(std::move(batch));
        }
        changed_.notify_all();
        // Kept as the last statement because the hook may destroy the watcher, after which the
        // reference must not be used. The batch is already stored and announced by then.
        if (on_batch) on_batch(watcher);
    }

    // Waits until `done` holds for the batches seen so far; false after `timeout`.
    bool waitFor(const std::function<bool(const std::vector<std::vector<Event>>&)>& done,
                 std::chrono::milliseconds timeout = kPatience) {
        std::unique_lock lock(mutex_);
        // The predicate is checked before sleeping, so batches that came before the call count
        // too. It runs with mutex_ held, so it must work on its argument and must not call
        // batchCount(), batches() or the locking flagsOf(), which would lock the same mutex again.
        return changed_.wait_for(lock, timeout, [&] { return done(batches_); });
    }
    // Waits until `path` has shown every flag of `flags` in batches from `first_batch` on.
    bool waitForPath(const fs::path& path, uint32_t flags, size_t first_batch = 0) {
        // Flags are joined over all batches from first_batch on, so a creation in one batch and a
        // modification in the next together satisfy a wait for both.
        return waitFor([&](const auto& batches) {
            return (flagsOf(batches, path.string(), first_batch) & flags) == flags;
        });
    }
    // Takes the batches as an argument and locks nothing, which lets waitForPath() call it from
    // inside a predicate. A path that never appeared gives 0.
    static uint32_t flagsOf(const std::vector<std::vector<Event>>& batches, const std::string& path,
                            size_t first_batch = 0) {
        uint32_t flags = 0;
        for (size_t b = first_batch; b < batches.size(); ++b)
            for (const Event& e : batches[b])
                if (e.path == path) flags |= e.flags;
        return flags;
    }
    uint32_t flagsOf(const fs::path& path) {
        std::lock_guard lock(mutex_);
        return flagsOf(batches_, path.string());
    }
    size_t batchCount() {
        std::lock_guard lock(mutex_);
        return batches_.size();
    }
    std::vector<std::vector<Event>> batches() {
        std::lock_guard lock(mutex_);
        return batches_;
    }

    // Read without the lock on the delivering thread, so set it before the watcher starts.
    std::function<void(KLBFolderWatcherCore&)> on_batch;

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::vector<Event>> batches_;
};

void write_file(const fs::path& path, const std::string& text = "text\n") {
    // The temporary stream is closed at the end of the statement, so the text is written and the
    // file closed when the function returns. An existing file is truncated.
    std::ofstream(path, std::ios::binary) << text;
}

void append_file(const fs::path& path, const std::string& text = "more\n") {
    std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

class FolderWatcher : public testing::Test {
  protected:
    void SetUp() override {
        static int serial = 0;
        // The process id keeps test runs that overlap apart, and the counter does the same for the
        // tests of one process.
        root_ = fs::temp_directory_path() /
                ("zephnote-watch-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
        fs::remove_all(root_);
        fs::create_directories(root_ / "sub" / "deep");
    }
    void TearDown() override {
        // The watcher goes first, so that removing the tree is not reported to the recorder as a
        // flood of deletions.
        watcher_.reset();
        fs::remove_all(root_);
    }
    void watch(std::chrono::milliseconds latency = kTestLatency) {
        std::string error;
        watcher_ =
            KLBFolderWatcherCore::watchFolderWithPath(root_.string(), &recorder_, latency, &error);
        ASSERT_NE(watcher_, nullptr) << error;
    }

    fs::path root_;
    Recorder recorder_;
    // Declared after recorder_ and so destroyed before it, since the watcher is given a plain
    // pointer to the recorder.
    std::unique_ptr<KLBFolderWatcherCore> watcher_;
};

TEST(FolderEventFlags, FromInotifyMasks) {
    struct Case {
        uint32_t mask;
        uint32_t flags;
    } cases[] = {
        {IN_CREATE, ItemCreated | ItemIsFile},
        {IN_CREATE | IN_ISDIR, ItemCreated | ItemIsDir},
        {IN_DELETE, ItemRemoved | ItemIsFile},
        {IN_DELETE | IN_ISDIR, ItemRemoved | ItemIsDir},
        {IN_MODIFY, ItemModified | ItemIsFile},
        {IN_CLOSE_WRITE, ItemModified | ItemIsFile},
        {IN_ATTRIB | IN_ISDIR, ItemInodeMetaMod | ItemIsDir},
        {IN_MOVED_FROM, ItemRenamed | ItemIsFile},
        {IN_MOVED_TO | IN_ISDIR, ItemRenamed | ItemIsDir},
        {IN_Q_OVERFLOW, MustScanSubDirs | KernelDropped},
        {IN_UNMOUNT, Unmount},
    };
    // Compares for equality, so a surplus flag fails as well. The overflow and unmount rows expect
    // neither ItemIsFile nor ItemIsDir, as those masks tell nothing about an item.
    for (const Case& c : cases)
        EXPECT_EQ(folder_event_flags_from_inotify(c.mask), c.flags) << std::hex << c.mask;
}

TEST_F(FolderWatcher, NeedsAFolderAndADelegate) {
    std::string error;
    EXPECT_EQ(KLBFolderWatcherCore::watchFolderWithPath("", &recorder_, kTestLatency, &error),
              nullptr);
    EXPECT_EQ(KLBFolderWatcherCore::watchFolderWithPath(root_.string(), nullptr), nullptr);
    // Emptied so that the text searched below can only come from the attempt on the missing
    // folder.
    error.clear();
    EXPECT_EQ(KLBFolderWatcherCore::watchFolderWithPath((root_ / "missing").string(), &recorder_,
                                                        kTestLatency, &error),
              nullptr);
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    write_file(root_ / "file");
    EXPECT_EQ(KLBFolderWatcherCore::watchFolderWithPath((root_ / "file").string(), &recorder_),
              nullptr);

    watch();
    EXPECT_EQ(watcher_->observedFolderPath(), root_.string());
    EXPECT_EQ(watcher_->delegate(), &recorder_);
}

TEST_F(FolderWatcher, ReportsChangesInNestedFolders) {
    watch();
    const fs::path deep = root_ / "sub" / "deep";
    // The steps form one story: each starts from the tree the previous one left, so they can be
    // neither reordered nor removed singly. The expected flags are a minimum; further flags on the
    // same path are accepted.
    struct Step {
        const char* name;
        std::function<void()> act;
        std::vector<std::pair<fs::path, uint32_t>> expected;
    } steps[] = {
        {"create", [&] { write_file(deep / "a.md"); }, {{deep / "a.md", ItemCreated | ItemIsFile}}},
        {"change", [&] { append_file(deep / "a.md"); }, {{deep / "a.md", ItemModified}}},
        {"attributes",
         [&] { fs::permissions(deep / "a.md", fs::perms::owner_read | fs::perms::owner_write); },
         {{deep / "a.md", ItemInodeMetaMod}}},
        {"rename across folders",
         [&] { fs::rename(deep / "a.md", root_ / "sub" / "b.md"); },
         {{deep / "a.md", ItemRenamed | ItemIsFile},
          {root_ / "sub" / "b.md", ItemRenamed | ItemIsFile}}},
        {"delete",
         [&] { fs::remove(root_ / "sub" / "b.md"); },
         {{root_ / "sub" / "b.md", ItemRemoved | ItemIsFile}}},
        {"delete a folder", [&] { fs::remove_all(deep); }, {{deep, ItemRemoved | ItemIsDir}}},
        {"new folder",
         [&] { fs::create_directory(root_ / "sub" / "x"); },
         {{root_ / "sub" / "x", ItemCreated | ItemIsDir}}},
        {"renamed folder keeps being watched",
         [&] {
             // Writing right after the rename checks that the moved folder's events carry its new
             // path. A watcher still using the old name would report sub/x/f.md, which the loop at
             // the end rules out.
             fs::rename(root_ / "sub" / "x", root_ / "y");
             write_file(root_ / "y" / "f.md");
         },
         {{root_ / "sub" / "x", ItemRenamed | ItemIsDir},
          {root_ / "y", ItemRenamed | ItemIsDir},
          {root_ / "y" / "f.md", ItemCreated | ItemIsFile}}},
    };
    for (const Step& step : steps) {
        // Taken before the step acts, so that flags from earlier steps cannot satisfy this one.
        // sub/b.md, for example, is renamed in one step and deleted in a later one, and the
        // deletion must show up in a new batch.
        size_t first = recorder_.batchCount();
        step.act();
        for (const auto& [path, flags] : step.expected)
            EXPECT_TRUE(recorder_.waitForPath(path, flags, first)) << step.name << ": " << path;
    }
    // Nothing from the folder that moved away, and nothing twice within one batch.
    for (const auto& batch : recorder_.batches()) {
        // Starts afresh for each batch, because the same path may well return in a later one.
        std::set<std::string> seen;
        for (const Event& e : batch) {
            EXPECT_TRUE(seen.insert(e.path).second) << e.path;
            EXPECT_NE(e.path, (root_ / "sub" / "x" / "f.md").string());
        }
    }
}

TEST_F(FolderWatcher, SeesWhatANewFolderHolds) {
    watch();
    // Made faster than the watcher can add the new folders' watches.
    fs::create_directories(root_ / "new" / "inner");
    write_file(root_ / "new" / "x.md");
    write_file(root_ / "new" / "inner" / "y.md");
    // A folder moved in from outside the tree brings its notes.
    fs::path outside = root_.string() + "-outside";
    // A sibling of the root, so nothing done here is seen by the watcher, while the rename below
    // stays within one parent folder.
    fs::create_directories(outside / "moved");
    write_file(outside / "moved" / "z.md");
    // The kernel reports only the folder's own arrival, not the files inside it. z.md can
    // therefore be reported only if the watcher looks through the folder, and it is expected as
    // created although it existed before.
    fs::rename(outside / "moved", root_ / "moved");
    fs::remove_all(outside);

    for (const fs::path& p :
         {root_ / "new" / "x.md", root_ / "new" / "inner" / "y.md", root_ / "moved" / "z.md"})
        EXPECT_TRUE(recorder_.waitForPath(p, ItemCreated | ItemIsFile)) << p;
    EXPECT_TRUE(recorder_.waitForPath(root_ / "new" / "inner", ItemCreated | ItemIsDir));
    EXPECT_TRUE(recorder_.waitForPath(root_ / "moved", ItemRenamed | ItemIsDir));

    // The new folders are watched from now on.
    write_file(root_ / "new" / "inner" / "later.md");
    write_file(root_ / "moved" / "later.md");
    // No scan of the new folder is needed to explain this event if its watch is in place, which is
    // why the write comes only after the waits above.
    EXPECT_TRUE(recorder_.waitForPath(root_ / "new" / "inner" / "later.md", ItemCreated));
    EXPECT_TRUE(recorder_.waitForPath(root_ / "moved" / "later.md", ItemCreated));
}

TEST_F(FolderWatcher, LeavesOutOwnWrites) {
    write_file(root_ / "saved.md", "old\n");
    // Long enough that each own write is remembered before its batch is handed on.
    watch(300ms);
    write_file(root_ / "own.md");
    // Called after the write but before the latency has run out, so the path is known when the
    // batch is put together.
    watcher_->rememberOwnWrite((root_ / "own.md").string());
    // A save through a temporary file names both paths.
    write_file(root_ / "sub" / ".saved.tmp", "new\n");
    // The rename touches two paths, the temporary one and saved.md, and each has to be remembered
    // by its own call.
    fs::rename(root_ / "sub" / ".saved.tmp", root_ / "saved.md");
    watcher_->rememberOwnWrite((root_ / "sub" / ".saved.tmp").string());
    watcher_->rememberOwnWrite(root_.string() + "/./saved.md"); // any spelling of the path
    fs::remove(root_ / "sub" / "deep");
    watcher_->rememberOwnWrite((root_ / "sub" / "deep").string());
    // Someone else's write, made after ours: once it is seen, ours would have been.
    write_file(root_ / "other.md");
    ASSERT_TRUE(recorder_.waitForPath(root_ / "other.md", ItemCreated));
    for (const fs::path& p : {root_ / "own.md", root_ / "sub" / ".saved.tmp", root_ / "saved.md",
                              root_ / "sub" / "deep"})
        EXPECT_EQ(recorder_.flagsOf(p), 0u) << p;

    // A later change by someone else to a path we wrote is reported.
    size_t first = recorder_.batchCount();
    // Remembering a path covers the write already made and does not silence the path for good.
    append_file(root_ / "own.md");
    EXPECT_TRUE(recorder_.waitForPath(root_ / "own.md", ItemModified, first));
}

TEST_F(FolderWatcher, BatchesABurstOfChanges) {
    watch(KLBFolderWatcherCore::kLatency);
    constexpr int kFiles = 1000;
    for (int i = 0; i < kFiles; ++i)
        write_file(root_ / "sub" / ("n" + std::to_string(i) + ".md"));
    for (int i = 0; i < kFiles; i += 10)
        append_file(root_ / "sub" / ("n" + std::to_string(i) + ".md"));
    // Waits for distinct paths, not for a number of events, since the creation and later appending
    // of a file may be merged into one event.
    ASSERT_TRUE(recorder_.waitFor([&](const auto& batches) {
        std::set<std::string> paths;
        for (const auto& batch : batches)
            for (const Event& e : batch)
                paths.insert(e.path);
        return paths.size() == kFiles;
    }));
    auto batches = recorder_.batches();
    // 1,100 changes to 1,000 files arrive in a few batches, not one call each.
    EXPECT_LE(batches.size(), 3u);
    uint64_t last_id = 0;
    for (const auto& batch : batches) {
        std::set<std::string> seen;
        for (const Event& e : batch) {
            EXPECT_TRUE(seen.insert(e.path).second) << "twice in one batch: " << e.path;
            // Masks out other flags, because every tenth file was also appended to and may carry
            // ItemModified in the same event.
            EXPECT_EQ(e.flags & (ItemCreated | ItemIsFile), ItemCreated | ItemIsFile) << e.path;
            EXPECT_GT(e.id, 0u);
        }
        for (const Event& e : batch)
            last_id = std::max(last_id, e.id);
    }
    // Ids have to advance with the changes, not with the calls: numbering only the batches, of
    // which there are at most three, would stay far below 1,000.
    EXPECT_GE(last_id, static_cast<uint64_t>(kFiles));
}

TEST_F(FolderWatcher, AnswersAQueueOverflowWithARescan) {
    long limit = 0;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
    // The limit stays 0 where the file cannot be read. A very large limit is skipped too, because
    // the test has to make more writes than the queue can hold.
    if (limit <= 0 || limit > 200000) GTEST_SKIP() << "kernel queue limit " << limit;

    // The first delivery is held, so the watcher stops reading and the kernel's queue fills.
    std::mutex mutex;
    std::condition_variable cv;
    bool holding = false, released = false;
    // Installed before watch(), so the very first delivery is caught. Once released is set, the
    // hook returns at once and later batches pass freely.
    recorder_.on_batch = [&](KLBFolderWatcherCore&) {
        std::unique_lock lock(mutex);
        if (released) return;
        holding = true;
        cv.notify_all();
        cv.wait(lock, [&] { return released; });
    };
    watch();
    write_file(root_ / "first.md");
    {
        std::unique_lock lock(mutex);
        // The writes must not start before the delivery is known to be stuck, or the watcher could
        // keep emptying the queue while it is being filled.
        ASSERT_TRUE(cv.wait_for(lock, kPatience, [&] { return holding; }));
    }
    // Alternating between two files keeps the kernel from merging the events.
    int a = open((root_ / "a").c_str(), O_CREAT | O_WRONLY, 0644);
    int b = open((root_ / "b").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // Goes 1,000 writes past the limit; a limit of 16,384 gives 17,384 writes. Even turns go to b
    // and odd ones to a, and i / 2 moves each file on by one byte: turns 0 and 1 write at offset
    // 0, turns 2 and 3 at offset 1.
    for (long i = 0; i < limit + 1000; ++i)
        ASSERT_EQ(pwrite(i % 2 ? a : b, "x", 1, i / 2), 1);
    close(a);
    close(b);
    // Lost with the overflow: a new folder, whose changes must still be seen afterwards.
    fs::create_directory(root_ / "late");
    {
        std::lock_guard lock(mutex);
        // Changed under the mutex that the hook waits with, so the wake-up cannot slip in between
        // its check and its sleep.
        released = true;
    }
    cv.notify_all();

    EXPECT_TRUE(recorder_.waitForPath(root_, MustScanSubDirs | KernelDropped));
    // Written only after the rescan was announced. The event for the creation of late was dropped,
    // so the watcher can know the folder only from looking at the tree again.
    write_file(root_ / "late" / "z.md");
    EXPECT_TRUE(recorder_.waitForPath(root_ / "late" / "z.md", ItemCreated));
}

TEST_F(FolderWatcher, ReportsTheWatchedFolderGoingAway) {
    watch();
    fs::rename(root_, root_.string() + "-gone");
    EXPECT_TRUE(recorder_.waitForPath(root_, RootChanged));
    // Put back under its old name so that TearDown() finds and removes it.
    fs::rename(root_.string() + "-gone", root_);
}

TEST_F(FolderWatcher, StopsCallingAfterStopMonitoring) {
    watch();
    write_file(root_ / "before.md");
    ASSERT_TRUE(recorder_.waitForPath(root_ / "before.md", ItemCreated));
    watcher_->stopMonitoring();
    EXPECT_EQ(watcher_->delegate(), nullptr);
    EXPECT_EQ(watcher_->observedFolderPath(), root_.string());
    // Counted after the stop, so a batch delivered just before it does not fail the test.
    size_t batches = recorder_.batchCount();
    write_file(root_ / "after.md");
    // Waiting several latencies for a call that must not come.
    EXPECT_FALSE(
        recorder_.waitFor([&](const auto& b) { return b.size() > batches; }, kTestLatency * 6));
    watcher_.reset(); // destroying a stopped watcher touches nothing
}

TEST_F(FolderWatcher, TheDelegateMayEndTheWatcherFromItsCall) {
    for (bool destroy : {false, true}) {
        Recorder recorder;
        // The watcher's thread learns of `watcher` through a file event, which the
        // thread sanitizer cannot see: the mutex makes the order plain to it.
        std::mutex mutex;
        std::unique_ptr<KLBFolderWatcherCore> watcher;
        std::promise<void> ended;
        recorder.on_batch = [&](KLBFolderWatcherCore& w) {
            std::lock_guard lock(mutex);
            EXPECT_EQ(&w, watcher.get());
            if (destroy) {
                // Runs the destructor on the watcher's own thread, inside the call it is making.
                // The destructor must therefore cope without waiting for this thread to finish.
                watcher.reset();
            } else {
                w.stopMonitoring();
            }
            // A promise takes its value once, so a second delivery would throw here.
            ended.set_value();
        };
        auto started =
            KLBFolderWatcherCore::watchFolderWithPath(root_.string(), &recorder, kTestLatency);
        ASSERT_NE(started, nullptr);
        {
            std::lock_guard lock(mutex);
            // The pointer is in place before the first file is written, so the hook compares
            // against the real watcher and not against null.
            watcher = std::move(started);
        }
        write_file(root_ / ("one-" + std::to_string(destroy)));
        ASSERT_EQ(ended.get_future().wait_for(kPatience), std::future_status::ready);
        write_file(root_ / ("two-" + std::to_string(destroy)));
        // One batch is the delivery that ended the watcher; any further one means it was still
        // calling.
        EXPECT_FALSE(
            recorder.waitFor([](const auto& b) { return b.size() > 1; }, kTestLatency * 6));
        std::lock_guard lock(mutex);
        EXPECT_EQ(watcher == nullptr, destroy);
    }
}

TEST_F(FolderWatcher, TwoWaySyncSortsNewDeletedAndChanged) {
    write_file(root_ / "a.md");
    write_file(root_ / "sub" / "b.md");
    fs::create_directories(root_ / ".hidden");
    write_file(root_ / ".hidden" / "c.md");
    write_file(root_ / "sub" / ".dot.md");
    KLBFolderWatcherCore watcher;
    // Only the path is set and no monitoring is started: snapshots and syncing work without a
    // delegate.
    watcher.setObservedFolderPath(root_.string());
    const std::set<KLBFolderSnapshotRecord> snapshot = watcher.folderSnapshot();
    std::vector<std::string> paths;
    for (const auto& record : snapshot) {
        paths.push_back(record.path);
        EXPECT_NE(record.date, "") << record.path;
    }
    // Paths are relative to the folder and come sorted. Hidden entries are left out, along with
    // everything below a hidden folder, so c.md is missing although its own name has no dot.
    EXPECT_EQ(paths, (std::vector<std::string>{"a.md", "sub", "sub/b.md", "sub/deep"}));

    std::set<KLBFolderSnapshotRecord> known = snapshot;
    std::vector<std::string> added, deleted, changed;
    watcher.twoWaySyncWithSet(known, added, deleted, changed);
    EXPECT_TRUE(added.empty() && deleted.empty() && changed.empty());
    // When nothing differs, the set comes back whole. Matching records are not dropped in that
    // case, unlike in the call below.
    EXPECT_EQ(known, snapshot);

    // An edit a microsecond after the snapshot's time still counts as a change.
    fs::path b = root_ / "sub" / "b.md";
    fs::last_write_time(b, fs::last_write_time(b) + std::chrono::microseconds(1));
    fs::remove(root_ / "a.md");
    write_file(root_ / "sub" / "deep" / "n.md"); // also changes the time of its folder
    watcher.twoWaySyncWithSet(known, added, deleted, changed);
    EXPECT_EQ(added, std::vector<std::string>{"sub/deep/n.md"});
    EXPECT_EQ(deleted, std::vector<std::string>{"a.md"});
    EXPECT_EQ(changed, (std::vector<std::string>{"sub/b.md", "sub/deep"}));
    // The known set keeps only the records that no longer match.
    std::vector<std::string> left;
    for (const auto& record : known)
        left.push_back(record.path);
    // The new n.md is reported in added but not put into the set, and sub is gone from it because
    // its record still matched.
    EXPECT_EQ(left, (std::vector<std::string>{"a.md", "sub/b.md", "sub/deep"}));
}

} // namespace
