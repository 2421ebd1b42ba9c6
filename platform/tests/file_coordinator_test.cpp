// SPDX-License-Identifier: MIT
#include "platform/file_coordinator.h"

#include "platform/file_operations.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::FileCoordinator;
using platform::Status;

namespace {

// Counts the changes it hears of and lets a test wait for the next one.
class CountingPresenter final : public platform::FilePresenter {
public:
    void presentedItemDidChange() override {
        std::lock_guard guard(mutex_);
        ++count_;
        changed_.notify_all();
    }
    int count() {
        std::lock_guard guard(mutex_);
        return count_;
    }
    // True when the count reached `n` within the time.
    bool waitFor(int n, std::chrono::milliseconds within = 3s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, within, [&] { return count_ >= n; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

constexpr auto kShortLatency = 20ms;
// Long enough for a change the watcher would report to have been reported.
constexpr auto kQuiet = 300ms;

} // namespace

// Other programs change the note in every way editors save or remove it; each is one
// change, however many events it makes.
TEST(FileCoordinator, OutsideChangesOfEveryKindReachThePresenter) {
    struct Case {
        const char* what;
        void (*change)(const fs::path& note);
    };
    const Case cases[] = {
        {"write in place", [](const fs::path& note) { writeFile(note, "edited elsewhere"); }},
        {"rename over", [](const fs::path& note) {
             writeFile(note.parent_path() / ".note.md.swp", "saved by another editor");
             fs::rename(note.parent_path() / ".note.md.swp", note);
         }},
        {"delete", [](const fs::path& note) { fs::remove(note); }},
        {"rename away", [](const fs::path& note) { fs::rename(note, note.parent_path() / "elsewhere.md"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const fs::path note = folder / "note.md";
        writeFile(note, "first");
        FileCoordinator coordinator(kShortLatency);
        CountingPresenter presenter;
        ASSERT_TRUE(coordinator.addFilePresenter(presenter, note).ok());
        writeFile(folder / "other.md", "a neighbour changes"); // not presented: not reported
        c.change(note);
        EXPECT_TRUE(presenter.waitFor(1));
        std::this_thread::sleep_for(kQuiet);
        EXPECT_EQ(presenter.count(), 1);
        coordinator.removeFilePresenter(presenter);
    }
}

// A writer that creates the note and is slow to fill it (or deletes and re-creates it)
// is heard of once it closes the file, not while the note is still empty.
TEST(FileCoordinator, ACreatedFileIsReportedWhenItsWriterClosesIt) {
    for (const bool recreated : {false, true}) {
        SCOPED_TRACE(recreated ? "deleted and re-created" : "created");
        TempFolder folder;
        const fs::path note = folder / "note.md";
        if (recreated) writeFile(note, "first");
        FileCoordinator coordinator(kShortLatency);
        CountingPresenter presenter;
        ASSERT_TRUE(coordinator.addFilePresenter(presenter, note).ok());
        {
            if (recreated) fs::remove(note);
            std::FILE* out = std::fopen(note.c_str(), "wb");
            ASSERT_NE(out, nullptr);
            std::this_thread::sleep_for(kQuiet);
            EXPECT_EQ(presenter.count(), 0) << "reported while the new file was empty";
            std::fputs("written at last", out);
            std::fclose(out);
        }
        EXPECT_TRUE(presenter.waitFor(1));
        std::this_thread::sleep_for(kQuiet);
        EXPECT_EQ(presenter.count(), 1);
        coordinator.removeFilePresenter(presenter);
    }
}

// A folder, a named pipe or a link made where the note was is a change as soon as its
// events are quiet: only a regular file that is being written makes the watcher wait
// for its writer to close it, which nothing else ever does.
TEST(FileCoordinator, ANoteMadeAgainAsAnythingButAFileIsAChangeAtOnce) {
    struct Case {
        const char* what;
        void (*make)(const fs::path& note);
    };
    const Case cases[] = {
        {"folder", [](const fs::path& note) { fs::create_directory(note); }},
        {"named pipe", [](const fs::path& note) { ASSERT_EQ(::mkfifo(note.c_str(), 0600), 0); }},
        {"link", [](const fs::path& note) { fs::create_symlink(note.parent_path() / "elsewhere.md", note); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const fs::path note = folder / "note.md";
        writeFile(note, "first");
        writeFile(folder / "elsewhere.md", "another note");
        // A writer that keeps a file open is waited for far longer than this test runs.
        FileCoordinator coordinator(kShortLatency, std::chrono::hours(1));
        CountingPresenter presenter;
        ASSERT_TRUE(coordinator.addFilePresenter(presenter, note).ok());
        fs::remove(note);
        ASSERT_TRUE(presenter.waitFor(1));
        c.make(note);
        EXPECT_TRUE(presenter.waitFor(2));
        coordinator.removeFilePresenter(presenter);
    }
}

// The writer is never told of its own write, another presenter of the same file in
// this process is told at once, and an outside change after it is reported again.
TEST(FileCoordinator, OwnWritesAreToldToOthersOnly) {
    TempFolder folder;
    const fs::path note = folder / "note.md";
    writeFile(note, "first");
    FileCoordinator coordinator(kShortLatency);
    CountingPresenter writer, other;
    ASSERT_TRUE(coordinator.addFilePresenter(writer, note).ok());
    ASSERT_TRUE(coordinator.addFilePresenter(other, folder.path() / "." / "note.md").ok());

    const Status written = coordinator.coordinateWriting(note, &writer, [&] { return platform::atomicSave(note, "ours"); });
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(other.count(), 1); // told during the call, not through the watcher
    std::this_thread::sleep_for(kQuiet);
    EXPECT_EQ(writer.count(), 0);
    EXPECT_EQ(other.count(), 1);

    writeFile(note, "theirs");
    EXPECT_TRUE(writer.waitFor(1));
    EXPECT_TRUE(other.waitFor(2));

    // A failed write changed nothing and tells nobody.
    const Status failed = coordinator.coordinateWriting(note, &writer, [] { return Status::failure(ENOSPC, "disk full"); });
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(failed.code(), ENOSPC);
    std::this_thread::sleep_for(kQuiet);
    EXPECT_EQ(writer.count(), 1);
    EXPECT_EQ(other.count(), 2);
}

// What the watcher sees while a save is still running is told apart by the state the
// save says it left: a slow save's own events (a long flush before it returns) are
// its own, and another program writing the note at once after the save, before the
// call returned, is heard of. Read after the save instead, the file would show their
// state, and their change would be taken for the save's own.
TEST(FileCoordinator, EventsDuringASaveAreToldApartByTheStateItLeft) {
    struct Case {
        const char* what;
        bool theirs;
    };
    for (const Case c : {Case{"slow to return", false}, Case{"written over at once", true}}) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const fs::path note = folder / "note.md";
        writeFile(note, "first");
        FileCoordinator coordinator(kShortLatency);
        CountingPresenter writer;
        ASSERT_TRUE(coordinator.addFilePresenter(writer, note).ok());
        const Status saved = coordinator.coordinateSave(note, &writer, [&]() -> platform::Result<platform::FileState> {
            platform::FileState state;
            if (Status status = platform::atomicSave(note, "ours", &state); !status) return status;
            if (c.theirs)
                writeFile(note, "theirs"); // not coordinated, as another program's write is not
            else
                std::this_thread::sleep_for(kQuiet); // the watcher has long seen the save's events
            return state;
        });
        ASSERT_TRUE(saved.ok());
        if (c.theirs) EXPECT_TRUE(writer.waitFor(1));
        std::this_thread::sleep_for(kQuiet);
        EXPECT_EQ(writer.count(), c.theirs ? 1 : 0);
        coordinator.removeFilePresenter(writer);
    }
}

// A removed presenter hears nothing more; a folder that is removed and made again is
// watched again.
TEST(FileCoordinator, RemovedPresentersAndRecreatedFolders) {
    TempFolder folder;
    const fs::path sub = folder / "sub";
    fs::create_directory(sub);
    const fs::path note = sub / "note.md";
    writeFile(note, "first");
    FileCoordinator coordinator(kShortLatency);
    CountingPresenter gone, staying;
    ASSERT_TRUE(coordinator.addFilePresenter(gone, note).ok());
    ASSERT_TRUE(coordinator.addFilePresenter(staying, note).ok());
    coordinator.removeFilePresenter(gone);

    fs::remove_all(sub);
    EXPECT_TRUE(staying.waitFor(1));
    fs::create_directory(sub);
    writeFile(note, "back");
    EXPECT_TRUE(staying.waitFor(2)); // when the folder is watched again
    std::this_thread::sleep_for(kQuiet);
    writeFile(note, "changed again");
    EXPECT_TRUE(staying.waitFor(3));
    EXPECT_EQ(gone.count(), 0);
}

// Reads wait for a running write of the same file, so no read sees half a save.
TEST(FileCoordinator, ReadsWaitForARunningWrite) {
    TempFolder folder;
    const fs::path note = folder / "note.md";
    FileCoordinator coordinator;
    std::atomic<bool> writing{false}, finished{false};
    std::thread writer([&] {
        (void)coordinator.coordinateWriting(note, nullptr, [&] {
            writing = true;
            std::this_thread::sleep_for(100ms);
            finished = true;
            return Status::success();
        });
    });
    while (!writing) std::this_thread::yield();
    bool sawFinished = false;
    coordinator.coordinateReading(note, [&] { sawFinished = finished; });
    writer.join();
    EXPECT_TRUE(sawFinished);
}
