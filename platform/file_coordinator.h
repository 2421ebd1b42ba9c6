// SPDX-License-Identifier: MIT
// File coordination for the files the application shows: who presents which file,
// reads and writes of one file kept apart, and word of every change another party
// makes to a presented file.
//
// A presenter (the editor's file manager) registers the file it shows. Writes that go
// through `coordinateWriting` are told at once to the other presenters of that file in
// this process, never to the writer. Changes by other programs are seen by watching the
// folder that holds each presented file (inotify), so an editor that saves by writing a
// new file and renaming it over the old one is seen as well as one that writes in
// place, deletes or renames. The events of one file are gathered until they have been
// quiet for a short latency (a file written in place: until its writer closes it) and
// handed on as one change; the events of this process's own coordinated writes are
// left out while the file still shows exactly the state the write left.
//
// The application owns one coordinator and hands it to every presenter (one per process,
// so two windows on the same note hear of each other's saves).
//
// Threads: presenters are called on the coordinator's watcher thread (or, for a write
// in this process, on the writing thread), one call at a time; a call must only hand
// the work on. After removeFilePresenter returns the presenter is not called again.
#pragma once

#include "platform/file_operations.h"
#include "platform/status.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

namespace platform {

class FilePresenter {
public:
    virtual ~FilePresenter() = default;
    // The presented file was changed, replaced, moved away or deleted by someone else.
    virtual void presentedItemDidChange() = 0;
};

class FileCoordinator {
public:
    // Events of one file closer together than this are one change.
    static constexpr std::chrono::milliseconds kLatency{100};
    // How long a file created or modified in place and not yet closed waits before it
    // counts as changed anyway (a writer that keeps it open).
    static constexpr std::chrono::milliseconds kUnclosedWriteWait{2000};

    explicit FileCoordinator(std::chrono::milliseconds latency = kLatency,
                             std::chrono::milliseconds unclosedWriteWait = kUnclosedWriteWait);
    ~FileCoordinator();
    FileCoordinator(const FileCoordinator&) = delete;
    FileCoordinator& operator=(const FileCoordinator&) = delete;

    // Presents `file` (replacing what this presenter presented before). Fails when the
    // folder holding it cannot be watched; the presenter is then told of writes made in
    // this process only.
    Status addFilePresenter(FilePresenter& presenter, const std::filesystem::path& file);
    // Ends the presentation; waits for a call to this presenter that is running on
    // another thread. May be called from inside the presenter's own call.
    void removeFilePresenter(FilePresenter& presenter);

    // Runs `read` while no coordinated write of `file` runs.
    void coordinateReading(const std::filesystem::path& file, const std::function<void()>& read);
    // Runs `write` alone for `file`; the watcher holds the file's events until it has
    // returned. When it succeeds, the other presenters of the file are told and the
    // watcher leaves out the events the write caused: those that came while the file
    // still looks as the write left it, read after the write.
    Status coordinateWriting(const std::filesystem::path& file, const FilePresenter* writer,
                             const std::function<Status()>& write);
    // The same for a save that says how it left the file (the state atomicSave reads
    // from the file it wrote). A change another program makes at once after the save,
    // before the file could be read, is then not taken for the save's own.
    Status coordinateSave(const std::filesystem::path& file, const FilePresenter* writer,
                          const std::function<Result<FileState>()>& save);

    // The form in which files are compared: absolute and lexically normal.
    static std::filesystem::path normalPath(const std::filesystem::path& file);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace platform
