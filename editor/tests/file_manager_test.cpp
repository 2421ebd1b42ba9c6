// SPDX-License-Identifier: MIT
// The note file manager over real files in a temp folder: an editor (a plain text
// widget over a text storage), a file coordinator with a short latency, and the alert
// test responder answering the questions.
#include "editor/gw_text_file_manager.h"
#include "editor/gw_text_view.h"
#include "editor/tests/temp_folder.h"
#include "platform/file_operations.h"
#include "platform/klb_alert_manager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTextDocument>

#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string readFile(const fs::path& file) { return readBytes(file); }
// Writes in place, as an editor that rewrites the file does.
void writeFile(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs the main thread's event loop until `done` holds (false when time ran out).
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds within = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Lets the event loop run for a while: long enough for a change the watcher would
// report to be reported and handled.
void settle(std::chrono::milliseconds time = 250ms) {
    waitUntil([] { return false; }, time);
}

// Lowers the largest file this process may write, so a write fails as on a full disk
// (a real EFBIG from the kernel, through the whole save).
class DiskFull {
public:
    DiskFull() {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = saved_;
        limit.rlim_cur = 8;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~DiskFull() { lift(); }
    void lift() {
        if (lifted_) return;
        lifted_ = true;
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    struct rlimit saved_ {};
    void (*previous_)(int) = nullptr;
    bool lifted_ = false;
};

// Keeps every write of `file` waiting (a reader holds it) until released: the save
// that runs meanwhile is "in progress" for as long as the test needs.
class HeldWrite {
public:
    HeldWrite(platform::FileCoordinator& coordinator, const fs::path& file) {
        std::promise<void> holding;
        auto held = holding.get_future();
        thread_ = std::thread([&coordinator, file, &holding, release = release_.get_future()]() mutable {
            coordinator.coordinateReading(file, [&] {
                holding.set_value();
                release.wait();
            });
        });
        held.wait();
    }
    ~HeldWrite() { release(); }
    void release() {
        if (!thread_.joinable()) return;
        release_.set_value();
        thread_.join();
    }

private:
    std::promise<void> release_;
    std::thread thread_;
};

const std::string kNote = "Weekend plans\n\n"
                          "The quick brown fox jumps over the lazy dog near the river bank.\n\n"
                          "Remember to water the plants on the balcony before leaving.\n\n"
                          "Call the plumber about the kitchen sink on Thursday morning.\n";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

class FileManagerTest : public ::testing::Test {
protected:
    FileManagerTest() {
        defaults.registerDefaults({{"mergeFileChanges", true}, {"GWUseSyntaxHighlighting", true}, {"syncTags", true}});
        edit.setDocument(storage.document());
        manager = std::make_unique<GWTextFileManager>(defaults, coordinator);
        manager->setTiming({20ms, 100ms});
        manager->setSaveWithEdit(true);
    }
    ~FileManagerTest() override {
        if (manager) {
            manager->stopMonitoringWithSaveIfNeeded(true, false);
            manager->drain();
        }
    }

    fs::path note(const std::string& name, const std::string& text) {
        const fs::path path = folder.path() / name;
        writeFile(path, text);
        return path;
    }
    bool open(const fs::path& path) { return manager->monitorFileAtURL(QString::fromStdString(path.string()), view, false); }
    std::string editorText() const { return storage.string().toStdString(); }
    std::string selectedText() const { return edit.textCursor().selectedText().toStdString(); }
    void select(const std::string& words) {
        const size_t at = editorText().find(words); // ASCII: bytes are UTF-16 units
        view.setSelectedRange({at, words.size()});
    }
    // An edit in the editor (a new undo step; not typing, so no smart pairs).
    void type(uint64_t at, const std::string& text, uint64_t replacing = 0) {
        storage.replaceCharactersInRange({at, replacing}, QString::fromStdString(text));
    }
    void typeAtEnd(const std::string& text) { type(static_cast<uint64_t>(storage.charLength()), text); }

    TempFolder folder;
    platform::UserDefaults defaults{""};
    platform::FileCoordinator coordinator{std::chrono::milliseconds(5)};
    GWTextStorage storage{defaults};
    QPlainTextEdit edit;
    GWTextEditFileView<QPlainTextEdit> view{edit, storage};
    KLBAlertTestResponder responder;
    std::unique_ptr<GWTextFileManager> manager;
};

} // namespace

// Opening decodes the note into the storage with a fresh history; every save writes
// the user's line endings, and reading the file back (as the outside-change check
// does) gives the baseline again, so the manager's own writes raise nothing.
TEST_F(FileManagerTest, LoadsAndSavesInTheChosenLineEndings) {
    struct Case {
        int setting;
        const char* ending;
    };
    for (const Case c : {Case{0, "\n"}, Case{1, "\r\n"}, Case{2, "\r"}}) {
        SCOPED_TRACE(c.setting);
        defaults.setInteger("saveTextLineEndings", c.setting);
        const fs::path path = note("note" + std::to_string(c.setting) + ".md", "one\r\ntwo\rthree\n");
        ASSERT_TRUE(open(path));
        EXPECT_EQ(editorText(), "one\ntwo\nthree\n");
        EXPECT_FALSE(storage.isDirty());
        EXPECT_FALSE(storage.canUndo());
        EXPECT_FALSE(edit.isReadOnly());
        EXPECT_EQ(manager->fileType(), 1u);

        typeAtEnd("four");
        manager->drain();
        const std::string e = c.ending;
        EXPECT_EQ(readFile(path), "one" + e + "two" + e + "three" + e + "four");
        EXPECT_EQ(manager->originalText(), "one\ntwo\nthree\nfour");
        EXPECT_FALSE(manager->hasUnsavedChanges());
        settle();
        manager->drain();
        EXPECT_EQ(editorText(), "one\ntwo\nthree\nfour");
        EXPECT_TRUE(responder.shownAlerts().isEmpty());
    }
}

// A file's byte order mark says how it is encoded and is not text; a U+FEFF after it is
// a character of the note (a zero-width no-break space), which the editor and its
// document must both hold, so that it is written back and positions agree.
TEST_F(FileManagerTest, AZeroWidthNoBreakSpaceAfterTheByteOrderMarkIsKept) {
    const std::string mark = "\xEF\xBB\xBF";
    const fs::path path = note("note.md", mark + mark + "one\n");
    ASSERT_TRUE(open(path));
    EXPECT_EQ(editorText(), mark + "one\n");
    EXPECT_EQ(edit.toPlainText(), storage.string());
    typeAtEnd("two");
    manager->drain();
    EXPECT_EQ(editorText(), mark + "one\ntwo");
    EXPECT_EQ(edit.toPlainText(), storage.string());
    EXPECT_NE(readFile(path).find(mark + "one\ntwo"), std::string::npos);
    // The saved note, opened again, still begins with the character.
    ASSERT_TRUE(open(note("other.md", "other")));
    ASSERT_TRUE(open(path));
    EXPECT_EQ(editorText(), mark + "one\ntwo");
}

// Nothing changed since the last save: no write.
TEST_F(FileManagerTest, SavingUnchangedTextWritesNothing) {
    const fs::path path = note("note.md", kNote);
    ASSERT_TRUE(open(path));
    manager->setSaveWithEdit(false);
    QSignalSpy saved(manager.get(), &GWTextFileManager::noteSaved);
    EXPECT_FALSE(manager->saveTextViewToFile());
    type(0, "x");
    type(0, "", 1); // back to the text on disk
    EXPECT_FALSE(manager->saveTextViewToFile());
    manager->drain();
    EXPECT_EQ(saved.count(), 0);
    EXPECT_EQ(readFile(path), kNote);
}

// The type checks: text notes open; images, archives and blacklisted types do not, and
// leave the editor empty and read-only; a whitelisted extension is read whatever its
// type; an empty note is a note.
TEST_F(FileManagerTest, TypeChecks) {
    defaults.setObject("GWTextFileExtensionWhitelist", platform::UserDefaults::Value::array({"jpg"}));
    struct Case {
        const char* name;
        std::string bytes;
        bool opens;
        const char* blacklist = nullptr;
    };
    const Case cases[] = {
        {"plain.md", "# Plan\nBuy #milk\n", true},
        {"notes.txt", "text", true},
        {"empty.md", "", true},
        {"no-extension", "some words of a note\n", true},
        {"picture.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), false},
        {"archive.zip", std::string("PK\x03\x04\x14\0\0\0\x08\0", 10), false},
        {"listed.jpg", "a note with an odd name\n", true},
        {"refused.md", "# Refused\n", false, "text/markdown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        defaults.setObject("textFileUTIBlacklist", c.blacklist ? platform::UserDefaults::Value::array({c.blacklist})
                                                               : platform::UserDefaults::Value::array());
        const fs::path path = note(c.name, c.bytes);
        EXPECT_EQ(open(path), c.opens);
        if (c.opens) {
            EXPECT_EQ(editorText(), c.bytes);
            EXPECT_FALSE(edit.isReadOnly());
        } else {
            EXPECT_EQ(editorText(), "");
            EXPECT_TRUE(edit.isReadOnly());
            EXPECT_EQ(manager->presentedItemURL(), "");
            EXPECT_EQ(manager->fileType(), 0u);
        }
    }
}

// Opening the open note again changes nothing; opening another saves the first and
// keeps its selection, which comes back when it is opened again; highlighting follows
// the extension list.
TEST_F(FileManagerTest, SwitchingNotesSavesAndKeepsTheSelection) {
    defaults.setObject("GWToggleHighlightingFileExtensions",
                       platform::UserDefaults::Value::array({{{"label", "taskpaper"}}, {{"other", "x"}}}));
    const fs::path first = note("first.md", kNote);
    const fs::path second = note("list.taskpaper", "Project:\n\t- task\n");
    manager->setSaveWithEdit(false);
    ASSERT_TRUE(open(first));
    EXPECT_TRUE(storage.useSyntaxHighlighting());
    type(0, "Sunny ");
    select("lazy dog");
    ASSERT_TRUE(open(first)); // same note, same view: nothing happens
    EXPECT_EQ(editorText(), "Sunny " + kNote);
    EXPECT_TRUE(storage.canUndo());

    ASSERT_TRUE(open(second));
    EXPECT_FALSE(storage.useSyntaxHighlighting());
    EXPECT_EQ(editorText(), "Project:\n\t- task\n");
    manager->drain();
    EXPECT_EQ(readFile(first), "Sunny " + kNote);
    const size_t lazyDog = ("Sunny " + kNote).find("lazy dog");
    EXPECT_EQ(defaults.stringForKey(first.string() + "-selectedRange"), "{" + std::to_string(lazyDog) + ", 8}");

    ASSERT_TRUE(open(first));
    EXPECT_TRUE(storage.useSyntaxHighlighting());
    EXPECT_EQ(selectedText(), "lazy dog");
    // A stored selection beyond the text is cut to it.
    defaults.setString(second.string() + "-selectedRange", "{500, 3}");
    ASSERT_TRUE(open(second));
    EXPECT_EQ(view.selectedRange(), (CharRange{17, 0}));
}

// Saves asked for while a write runs fold into exactly one more write, of the last text.
TEST_F(FileManagerTest, OverlappingSavesFoldIntoOne) {
    const fs::path path = note("note.md", "a");
    ASSERT_TRUE(open(path));
    QSignalSpy saved(manager.get(), &GWTextFileManager::noteSaved);
    {
        HeldWrite held(coordinator, path);
        typeAtEnd("b"); // this write waits
        EXPECT_TRUE(manager->isSaving());
        typeAtEnd("c");
        EXPECT_FALSE(manager->saveTextViewToFile());
        typeAtEnd("d");
        EXPECT_TRUE(manager->needsFinalSave());
    }
    manager->drain();
    EXPECT_EQ(saved.count(), 2);
    EXPECT_EQ(readFile(path), "abcd");
    EXPECT_FALSE(manager->isSaving());
    EXPECT_FALSE(manager->needsFinalSave());
}

// A failed write (a full disk) never looks like success: the file keeps its old text,
// the baseline stays, the error is reported and the user told once, and the next save
// writes the text (without a new edit).
TEST_F(FileManagerTest, AFailedWriteKeepsTheNoteUnsaved) {
    const fs::path path = note("note.md", "old");
    ASSERT_TRUE(open(path));
    QSignalSpy failed(manager.get(), &GWTextFileManager::saveFailed);
    {
        DiskFull full;
        type(0, "a text longer than the disk holds", 3);
        manager->drain();
        EXPECT_EQ(readFile(path), "old");
        EXPECT_EQ(failed.count(), 1);
        EXPECT_EQ(manager->originalText(), "old");
        EXPECT_TRUE(manager->hasUnsavedChanges());
        typeAtEnd("!");
        manager->drain();
        EXPECT_EQ(failed.count(), 2);
        ASSERT_EQ(responder.shownAlerts().size(), 1); // told once, not at every keystroke
        EXPECT_EQ(responder.shownAlerts()[0].title, "Unable to save note");
    }
    EXPECT_TRUE(manager->saveTextViewToFile());
    manager->drain();
    EXPECT_EQ(readFile(path), "a text longer than the disk holds!");
    EXPECT_FALSE(manager->hasUnsavedChanges());
}

// The last write of a closed note fails: its text is not lost, the user chooses where
// it goes.
TEST_F(FileManagerTest, AFailedWriteAfterClosingAsksWhereTheTextGoes) {
    const fs::path path = note("note.md", "old");
    const fs::path elsewhere = folder.path() / "rescued.md";
    ASSERT_TRUE(open(path));
    manager->setSaveWithEdit(false);
    type(0, "the only copy of this text ", 0);
    DiskFull full;
    manager->setSaveLocationChooser([&](const QString&) {
        full.lift(); // the user made room, or chose another disk
        return QString::fromStdString(elsewhere.string());
    });
    responder.queueResponse(1); // "Save Elsewhere…"
    manager->stopMonitoringWithSaveIfNeeded(true, false);
    manager->drain();
    ASSERT_EQ(responder.shownAlerts().size(), 1);
    EXPECT_EQ(responder.shownAlerts()[0].buttons, (QStringList{"Try Again", "Save Elsewhere…", "Discard Changes"}));
    EXPECT_EQ(readFile(elsewhere), "the only copy of this text old");
    EXPECT_EQ(readFile(path), "old");
}

// Another program appends a paragraph while the user typed elsewhere: both changes are
// in the editor, the selection stays on the same words, nobody is asked, and the merged
// text reaches the file.
TEST_F(FileManagerTest, DisjointEditsMergeSilentlyAndTheMergeIsWritten) {
    const fs::path path = note("note.md", kNote);
    manager->setSaveWithEdit(false);
    ASSERT_TRUE(open(path));
    type(0, "# Saturday\n\n");
    select("lazy dog");
    QSignalSpy replacedSpy(manager.get(), &GWTextFileManager::textReplacedFromDisk);
    const std::string disk = replaced(kNote, "Thursday", "Friday") + "\nBuy bread.\n";
    writeFile(path, disk);
    ASSERT_TRUE(waitUntil([&] { return replacedSpy.count() == 1; }));
    manager->drain();
    const std::string merged = "# Saturday\n\n" + disk;
    EXPECT_EQ(editorText(), merged);
    EXPECT_EQ(selectedText(), "lazy dog");
    EXPECT_TRUE(responder.shownAlerts().isEmpty());
    EXPECT_EQ(readFile(path), merged);
    EXPECT_EQ(manager->originalText(), merged);
}

// Another program writes the note while our save waits to write: the save does not
// replace their change unseen; it is merged into the editor and the merge written.
TEST_F(FileManagerTest, AChangeDuringASaveIsMergedNotOverwritten) {
    const fs::path path = note("note.md", kNote);
    ASSERT_TRUE(open(path));
    {
        HeldWrite held(coordinator, path);
        type(0, "# Saturday\n\n"); // this save waits
        writeFile(path, kNote + "Buy bread.\n");
    }
    ASSERT_TRUE(waitUntil([&] { return readFile(path) == "# Saturday\n\n" + kNote + "Buy bread.\n"; }));
    manager->drain();
    EXPECT_EQ(editorText(), "# Saturday\n\n" + kNote + "Buy bread.\n");
    EXPECT_TRUE(responder.shownAlerts().isEmpty());
}

// A save whose text was taken before an outside change was merged into the editor is
// not written after the merge: the file would lose the other program's change until the
// next save (and a sync client would pass that loss on). Here our save waits while
// another program writes the note; the user types meanwhile, so one more save is taken
// as the first one finds the file changed, before the change is merged.
TEST_F(FileManagerTest, ASaveTakenBeforeAMergeDoesNotUndoItOnDisk) {
    const fs::path path = note("note.md", kNote);
    ASSERT_TRUE(open(path));
    std::vector<std::string> written;
    QObject::connect(manager.get(), &GWTextFileManager::noteSaved, manager.get(),
            [&](const QString&) { written.push_back(readFile(path)); }, Qt::DirectConnection);
    {
        HeldWrite held(coordinator, path);
        type(0, "# Saturday\n\n"); // this save waits
        writeFile(path, kNote + "Buy bread.\n");
        type(editorText().find("Thursday"), "Friday", 8); // one more save wanted
    }
    const std::string merged = "# Saturday\n\n" + replaced(kNote, "Thursday", "Friday") + "Buy bread.\n";
    ASSERT_TRUE(waitUntil([&] { return readFile(path) == merged; })) << readFile(path);
    manager->drain();
    EXPECT_EQ(editorText(), merged);
    for (const std::string& text : written) EXPECT_NE(text.find("Buy bread."), std::string::npos) << text;
}

// With saves following the undo steps, keystrokes that join the open step still reach
// the disk, the delay after the last one, without the editor losing the focus.
TEST_F(FileManagerTest, TheLastKeystrokeOfAnUndoStepIsSavedAfterTheDelay) {
    const fs::path path = note("note.md", kNote);
    manager->setSaveWithEdit(false);
    manager->setSaveWithUndoCoalescing(true);
    ASSERT_TRUE(open(path));
    // Two backspaces, one undo step: the first starts the step and is saved, the
    // second joins it once that save is on disk.
    storage.setUndoCoalesceLevel(1); // the registered default: letters join the step
    storage.setIsTyping(true);
    const void* step = storage.undoStackPointer();
    type(static_cast<uint64_t>(storage.charLength()) - 2, "", 1);
    ASSERT_NE(storage.undoStackPointer(), step);
    step = storage.undoStackPointer();
    ASSERT_TRUE(waitUntil([&] { return readFile(path) == editorText() && !manager->isSaving(); }));
    type(static_cast<uint64_t>(storage.charLength()) - 2, "", 1);
    storage.setIsTyping(false);
    ASSERT_EQ(storage.undoStackPointer(), step);
    const std::string shown = editorText();
    ASSERT_EQ(shown, kNote.substr(0, kNote.size() - 3) + "\n");
    EXPECT_TRUE(waitUntil([&] { return readFile(path) == shown; }, 2s)) << readFile(path);
}

// Both sides rewrote the same sentence: the user is asked with the longer question.
// "Reload" shows the disk text (the editor's version stays in the undo history);
// "Cancel" keeps the editor text, which the next save writes, and the other program's
// version in a copy beside the note that the question names.
TEST_F(FileManagerTest, ConflictingEditsAsk) {
    const std::string editorVersion = replaced(kNote, "water the plants on the balcony", "feed the cat twice");
    const std::string diskVersion = replaced(kNote, "water the plants on the balcony", "lock every window");
    for (int answer : {0, 1}) {
        SCOPED_TRACE(answer ? "Cancel" : "Reload");
        const fs::path path = note(answer ? "cancel.md" : "reload.md", kNote);
        manager->setSaveWithEdit(false);
        ASSERT_TRUE(open(path));
        type(0, "", storage.charLength());
        type(0, editorVersion);
        select("plumber");
        responder.queueResponse(answer);
        const auto before = responder.shownAlerts().size();
        writeFile(path, diskVersion);
        ASSERT_TRUE(waitUntil([&] { return responder.shownAlerts().size() == before + 1; }));
        manager->drain();
        const KLBAlert alert = responder.shownAlerts().back();
        EXPECT_EQ(alert.title, "File has changed");
        EXPECT_EQ(alert.buttons, (QStringList{"Reload", "Cancel"}));
        EXPECT_TRUE(alert.message.contains("could not be merged successfully"));
        if (answer == 0) {
            EXPECT_EQ(editorText(), diskVersion);
            EXPECT_EQ(selectedText(), "plumber");
            EXPECT_EQ(readFile(path), diskVersion);
            EXPECT_TRUE(storage.undo());
            EXPECT_EQ(editorText(), editorVersion);
            EXPECT_FALSE(fs::exists(folder.path() / "reload (other version).md"));
        } else {
            EXPECT_TRUE(alert.message.contains("“cancel (other version).md”")) << alert.message.toStdString();
            EXPECT_EQ(readFile(folder.path() / "cancel (other version).md"), diskVersion);
            EXPECT_EQ(editorText(), editorVersion);
            EXPECT_TRUE(manager->saveTextViewToFile());
            manager->drain();
            EXPECT_EQ(readFile(path), editorVersion);
        }
    }
}

// With merging off every outside change that alters the text asks, with the shorter
// question.
TEST_F(FileManagerTest, WithMergingOffEveryChangeAsks) {
    defaults.setBool("mergeFileChanges", false);
    const fs::path path = note("note.md", kNote);
    ASSERT_TRUE(open(path));
    responder.queueResponse(1);
    writeFile(path, kNote + "More.\n");
    ASSERT_TRUE(waitUntil([&] { return responder.shownAlerts().size() == 1; }));
    manager->drain();
    EXPECT_TRUE(responder.shownAlerts()[0].message.startsWith("The file on disk has been changed by another program.  Do"));
    EXPECT_EQ(editorText(), kNote);
}

// An editor that saves by writing a new file and renaming it over the note, or by
// deleting and re-creating it, is an ordinary outside change.
TEST_F(FileManagerTest, RenameOverAndRecreateAreOrdinaryChanges) {
    const fs::path path = note("note.md", kNote);
    manager->setSaveWithEdit(false);
    ASSERT_TRUE(open(path));
    type(0, "# Saturday\n\n");
    QSignalSpy replacedSpy(manager.get(), &GWTextFileManager::textReplacedFromDisk);
    writeFile(folder.path() / ".note.md.tmp", kNote + "One.\n");
    fs::rename(folder.path() / ".note.md.tmp", path);
    ASSERT_TRUE(waitUntil([&] { return replacedSpy.count() == 1; }));
    manager->drain(); // the merge is written
    const std::string saved = readFile(path);
    fs::remove(path);
    writeFile(path, saved + "Two.\n");
    // The check may read the new file before its text is written (an empty note, taken
    // in as an outside change) and then again whole: wait for the text it ends with.
    const std::string merged = "# Saturday\n\n" + kNote + "One.\nTwo.\n";
    ASSERT_TRUE(waitUntil([&] { return replacedSpy.count() >= 2 && editorText() == merged; })) << editorText();
    manager->drain();
    EXPECT_EQ(editorText(), merged);
    EXPECT_EQ(readFile(path), merged);
    EXPECT_TRUE(responder.shownAlerts().isEmpty());
}

// A program that saves by emptying the note and then writing it in a second step: the
// moment the note is empty is not taken for the note. The user's edit is merged with
// the text that follows, and nobody is asked whether to reload an empty note.
TEST_F(FileManagerTest, ANoteEmptiedAndThenWrittenMergesWithTheEdits) {
    // The manager looks again this long after finding the note emptied: far longer than
    // this test takes between its two writes.
    manager->setTiming({20ms, 2s});
    const fs::path path = note("note.md", kNote);
    manager->setSaveWithEdit(false);
    ASSERT_TRUE(open(path));
    type(0, "# Saturday\n\n");
    writeFile(path, "");
    ASSERT_TRUE(waitUntil([&] { return manager->originalText() == ""; })); // the emptied note was read
    writeFile(path, kNote + "Buy bread.\n");
    const std::string merged = "# Saturday\n\n" + kNote + "Buy bread.\n";
    ASSERT_TRUE(waitUntil([&] { return editorText() == merged; }, 10s)) << editorText();
    manager->drain();
    EXPECT_TRUE(responder.shownAlerts().isEmpty());
    EXPECT_EQ(readFile(path), merged);
}

// An outside delete or rename of a note with unsaved edits never discards them: the
// user is asked, and each answer does what it says. Without edits the editor closes.
TEST_F(FileManagerTest, AVanishedNoteWithEditsAsks) {
    struct Case {
        const char* what;
        int answer; // -1: no edits, no question
        bool renamed;
    };
    const fs::path elsewhere = folder.path() / "kept.md";
    manager->setSaveLocationChooser([&](const QString&) { return QString::fromStdString(elsewhere.string()); });
    for (const Case c : {Case{"save back", 0, false}, Case{"save elsewhere", 1, true}, Case{"discard", 2, false},
                         Case{"no edits", -1, true}}) {
        SCOPED_TRACE(c.what);
        const fs::path path = note("note.md", kNote);
        manager->setSaveWithEdit(false);
        ASSERT_TRUE(open(path));
        if (c.answer >= 0) type(0, "Unsaved words. ");
        const std::string text = editorText();
        QSignalSpy closed(manager.get(), &GWTextFileManager::noteClosedByOutsideChange);
        QSignalSpy moved(manager.get(), &GWTextFileManager::notePresentedAtNewPath);
        const auto before = responder.shownAlerts().size();
        if (c.answer >= 0) responder.queueResponse(c.answer);
        if (c.renamed)
            fs::rename(path, folder.path() / "renamed.md");
        else
            fs::remove(path);
        ASSERT_TRUE(waitUntil([&] {
            return responder.shownAlerts().size() > before || closed.count() > 0;
        }));
        manager->drain();
        if (c.answer >= 0) {
            ASSERT_EQ(responder.shownAlerts().size(), before + 1);
            EXPECT_EQ(responder.shownAlerts().back().title, "File has been moved or deleted");
        }
        switch (c.answer) {
        case 0:
            EXPECT_EQ(readFile(path), text);
            EXPECT_EQ(editorText(), text);
            EXPECT_FALSE(manager->hasUnsavedChanges());
            break;
        case 1:
            EXPECT_EQ(readFile(elsewhere), text);
            EXPECT_EQ(manager->presentedItemURL().toStdString(), elsewhere.string());
            EXPECT_EQ(moved.count(), 1);
            EXPECT_EQ(editorText(), text);
            break;
        default:
            EXPECT_EQ(closed.count(), 1);
            EXPECT_EQ(editorText(), "");
            EXPECT_TRUE(edit.isReadOnly());
            EXPECT_EQ(manager->presentedItemURL(), "");
        }
        manager->stopMonitoringWithSaveIfNeeded(false, false);
        fs::remove(elsewhere);
        fs::remove(path);
        fs::remove(folder.path() / "renamed.md");
    }
}

// A named pipe put in the note's place is not a note that can be read: the editor
// closes as for a deleted note. Opening the pipe to read it would wait for a writer
// and hold every later save of the manager with it.
TEST_F(FileManagerTest, ANoteReplacedByAPipeIsNoLongerReadable) {
    const fs::path path = note("note.md", kNote);
    ASSERT_TRUE(open(path));
    QSignalSpy closed(manager.get(), &GWTextFileManager::noteClosedByOutsideChange);
    fs::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    ASSERT_TRUE(waitUntil([&] { return closed.count() == 1; }, 10s));
    manager->drain();
    EXPECT_EQ(editorText(), "");
    EXPECT_TRUE(edit.isReadOnly());
}

// Saving a vanished note back fails (the disk is full): the question comes again and
// says why, rather than looking like a click that did nothing; the next answer saves.
TEST_F(FileManagerTest, AFailedSaveBackIsToldWhenAskingAgain) {
    const fs::path path = note("note.md", kNote);
    const fs::path elsewhere = folder.path() / "kept.md";
    manager->setSaveWithEdit(false);
    ASSERT_TRUE(open(path));
    type(0, "Unsaved words. ");
    const std::string text = editorText();
    DiskFull full;
    manager->setSaveLocationChooser([&](const QString&) {
        full.lift();
        return QString::fromStdString(elsewhere.string());
    });
    responder.queueResponse(0); // "Save Back", which the full disk refuses
    responder.queueResponse(1); // "Save Elsewhere…"
    fs::remove(path);
    ASSERT_TRUE(waitUntil([&] { return responder.shownAlerts().size() == 2; }));
    manager->drain();
    const QList<KLBAlert> alerts = responder.shownAlerts();
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_TRUE(alerts[0].message.startsWith("“note.md” was moved"));
    EXPECT_TRUE(alerts[1].message.startsWith("Saving to “note.md” failed: ")) << alerts[1].message.toStdString();
    EXPECT_TRUE(alerts[1].message.contains("“note.md” was moved"));
    EXPECT_EQ(readFile(elsewhere), text);
}

// Closing while a write runs and more edits wait for the folded save: the closing save
// is queued behind the write, and draining at quit writes the last text before the
// manager goes.
TEST_F(FileManagerTest, QuitWithAQueuedSaveWritesTheLastText) {
    const fs::path path = note("note.md", "a");
    ASSERT_TRUE(open(path));
    {
        HeldWrite held(coordinator, path);
        typeAtEnd("b"); // the write of "ab" waits
        typeAtEnd("c"); // folded: one more save wanted
        ASSERT_TRUE(manager->needsFinalSave());
        auto release = std::async(std::launch::async, [&] {
            std::this_thread::sleep_for(50ms);
            held.release();
        });
        manager->stopMonitoringWithSaveIfNeeded(true, false);
        manager.reset(); // quit: drains "file Q"
    }
    EXPECT_EQ(readFile(path), "abc");
}

// Another program writes the note just before it is closed with edits (the user went
// to another note, or quit), before any check could merge the change into the editor:
// the closing save merges it itself, or asks, and never writes over it unseen.
TEST_F(FileManagerTest, ClosingRightAfterAnOutsideChangeKeepsIt) {
    const fs::path elsewhere = folder.path() / "mine.md";
    manager->setSaveLocationChooser([&](const QString&) { return QString::fromStdString(elsewhere.string()); });
    const std::string editorVersion = replaced(kNote, "water the plants on the balcony", "feed the cat twice");
    struct Case {
        const char* what;
        std::optional<std::string> disk; // nothing: deleted
        std::string editor;
        std::string expectedFile;
        const char* question = nullptr; // its title; answered with its first button, or "Save Elsewhere…"
        bool saveElsewhere = false;
    };
    const Case cases[] = {
        {"changes in other places merge", kNote + "Buy bread.\n", "# Saturday\n\n" + kNote,
         "# Saturday\n\n" + kNote + "Buy bread.\n"},
        {"the same words rewritten: the user's version goes elsewhere",
         replaced(kNote, "water the plants on the balcony", "lock every window"), editorVersion,
         replaced(kNote, "water the plants on the balcony", "lock every window"), "File has changed", true},
        {"deleted: saved back when the user says so", std::nullopt, editorVersion, editorVersion,
         "File has been moved or deleted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = note("note.md", kNote);
        manager->setSaveWithEdit(false);
        ASSERT_TRUE(open(path));
        type(0, "", storage.charLength());
        type(0, c.editor);
        const auto before = responder.shownAlerts().size();
        if (c.saveElsewhere) responder.queueResponse(1);
        if (c.disk)
            writeFile(path, *c.disk);
        else
            fs::remove(path);
        manager->stopMonitoringWithSaveIfNeeded(true, false);
        manager->drain();
        EXPECT_EQ(readFile(path), c.expectedFile);
        if (!c.question) {
            EXPECT_EQ(responder.shownAlerts().size(), before);
            continue;
        }
        ASSERT_EQ(responder.shownAlerts().size(), before + 1);
        EXPECT_EQ(responder.shownAlerts().back().title, c.question);
        if (c.saveElsewhere) {
            EXPECT_EQ(responder.shownAlerts().back().buttons,
                      (QStringList{"Replace File", "Save Elsewhere…", "Discard Changes"}));
            EXPECT_EQ(readFile(elsewhere), c.editor);
        }
    }
}

// Tags: metadata tags {a} against file tags {b}; "Update metadata tags" rewrites the
// note's metadata, and the next save writes it.
TEST_F(FileManagerTest, TagsFollowTheUsersChoice) {
    const fs::path path = note("note.md", "tags: a\n\nText.\n");
    ASSERT_TRUE(platform::setFileTags(path, {"b"}).ok());
    responder.queueResponse(1); // "Update metadata tags"
    ASSERT_TRUE(manager->monitorFileAtURL(QString::fromStdString(path.string()), view, true));
    ASSERT_EQ(responder.shownAlerts().size(), 1);
    EXPECT_EQ(responder.shownAlerts()[0].title, "Tags out of sync");
    EXPECT_EQ(editorText(), "tags: b\n\nText.\n");
    manager->drain();
    EXPECT_EQ(readFile(path), "tags: b\n\nText.\n");
    EXPECT_EQ(manager->ensureMatchingTagsForFile(QString::fromStdString(path.string()), view), -1);
}

namespace {

// An editor with the richer interface GWTextView offers: the file view uses it.
class RichEdit : public QPlainTextEdit {
public:
    void setOwningFileURL(const QUrl& url) { owningFile = url; }
    void didChangeTextWithoutChangingSelectedRange() { ++changeNotices; }
    void setTrackingChanges(bool on) { tracking.push_back(on); }
    QUrl owningFile;
    int changeNotices = 0;
    std::vector<bool> tracking;
};

} // namespace

// The editor is told its file, of the text the manager put in, and to stop tracking
// changes before a note is closed.
TEST_F(FileManagerTest, TheEditorHearsOfItsFile) {
    RichEdit rich;
    rich.setDocument(storage.document());
    GWTextEditFileView<RichEdit> richView(rich, storage);
    const fs::path path = note("note.md", kNote);
    ASSERT_TRUE(manager->monitorFileAtURL(QString::fromStdString(path.string()), richView, false));
    EXPECT_EQ(rich.owningFile, QUrl::fromLocalFile(QString::fromStdString(path.string())));
    EXPECT_EQ(rich.changeNotices, 1);
    storage.enableOptions(GWTextFileView::kTrackChangesOption);
    manager->stopMonitoringWithSaveIfNeeded(true, false);
    EXPECT_EQ(rich.tracking, std::vector<bool>{false});
    EXPECT_TRUE(rich.owningFile.isEmpty());
    EXPECT_TRUE(rich.isReadOnly());
}

// The editor view of the application: a note opens into it with its selection, typing
// in it is saved, an outside change merges with the selection kept, and closing leaves
// it empty, read-only and without a file.
TEST_F(FileManagerTest, WorksWithTheEditorView) {
    GWTextView textView(storage, defaults);
    textView.resize(500, 300);
    GWTextEditFileView<GWTextView> fileView(textView, storage);
    const fs::path path = note("note.md", kNote);
    const QString file = QString::fromStdString(path.string());
    const size_t plumber = kNote.find("plumber");
    defaults.setString(path.string() + "-selectedRange", "{" + std::to_string(plumber) + ", 7}");
    ASSERT_TRUE(manager->monitorFileAtURL(file, fileView, false));
    EXPECT_EQ(textView.owningFileURL(), QUrl::fromLocalFile(file));
    EXPECT_EQ(textView.selectedRange(), (CharRange{plumber, 7}));

    textView.setSelectedRange({0, 0});
    textView.insertText("Sunny ");
    manager->drain();
    EXPECT_EQ(readFile(path), "Sunny " + kNote);

    settle(); // our own save's events are answered before the outside write starts
    textView.setSelectedRange({plumber + 6, 7});
    QSignalSpy replacedSpy(manager.get(), &GWTextFileManager::textReplacedFromDisk);
    writeFile(path, "# Saturday\n\nSunny " + kNote);
    ASSERT_TRUE(waitUntil([&] { return replacedSpy.count() == 1; }));
    EXPECT_EQ(textView.textCursor().selectedText(), "plumber");

    manager->stopMonitoringWithSaveIfNeeded(true, false);
    EXPECT_TRUE(textView.owningFileURL().isEmpty());
    EXPECT_TRUE(textView.isReadOnly());
    EXPECT_EQ(editorText(), "");
}

