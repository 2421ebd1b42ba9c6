// SPDX-License-Identifier: MIT
// The note file manager: connects one note file on disk with one editor.
//
// Opening reads the note (after its type checks: MIME types stand in for type
// identifiers), decodes it, loads it into the editor's text storage with a fresh undo
// history and restores the user's last selection in it; the manager then presents the
// file to the file coordinator, so changes by other programs reach it (also saves that
// write a new file and rename it over the note).
//
// Saving takes a snapshot of the editor text on the main thread and writes it on the
// manager's serial queue "file Q" in the user's line endings; saves asked for while a
// write runs fold into one more save after it. The baseline (the text believed to be on
// disk) moves only when a write succeeded: a failed write leaves the note unsaved,
// logs the error and tells the user.
//
// An outside change is ignored (the disk still holds the baseline), merged three ways
// with the editor text (the merge is then written by the next save), or offered for
// reload when the merge fails or merging is off. A note that disappears or is found
// emptied is read again after a short delay (its writer may not have finished); when
// it is still gone and the editor holds changes, the user chooses: save back, save
// elsewhere or discard. Nothing is ever dropped silently.
//
// Threads: the public calls are made on the main thread. Writes and outside-change
// checks run on "file Q"; whatever they need of the editor they do on the main thread
// (the queue waits for it), and `drain` is safe to call from the main thread.
#pragma once

#include "editor/gw_text_storage.h"
#include "editor/note_file_io.h"
#include "editor/save_interlock.h"
#include "editor/selection_anchors.h"
#include "platform/file_coordinator.h"
#include "platform/serial_queue.h"
#include "platform/user_defaults.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTextCursor>
#include <QTimer>
#include <QTextDocument>
#include <QUrl>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// What the manager needs of the editor that shows the note.
class GWTextFileView {
public:
    virtual ~GWTextFileView() = default;
    virtual GWTextStorage& textStorage() = 0;
    virtual CharRange selectedRange() const = 0; // UTF-16 units
    virtual void setSelectedRange(CharRange range) = 0;
    virtual void setEditable(bool editable) = 0;
    virtual void setOwningFileURL(const QString& path) { (void)path; } // "" = no file
    virtual void didChangeText() {} // the manager replaced the text
    // Change tracking is switched off before a note is closed.
    virtual void toggleChangeTracking() { textStorage().toggleOptions(kTrackChangesOption); }

    static constexpr uint64_t kTrackChangesOption = 0x200000; // GLYPH_TRACK_CHANGES
};

// The file view of any text widget with a text cursor (QTextEdit, QPlainTextEdit and
// their subclasses) that shows the storage's document. The editor's own selection,
// owning file, change notice and change tracking are used where the widget has them
// (GWTextView does).
template <class Edit>
class GWTextEditFileView final : public GWTextFileView {
public:
    GWTextEditFileView(Edit& edit, GWTextStorage& storage) : edit_(&edit), storage_(storage) {}
    GWTextStorage& textStorage() override { return storage_; }
    CharRange selectedRange() const override {
        if (!edit_) return {0, 0};
        if constexpr (requires(Edit& e) { { e.selectedRange() } -> std::convertible_to<CharRange>; }) {
            return edit_->selectedRange();
        } else {
            const QTextCursor cursor = edit_->textCursor();
            return {static_cast<uint64_t>(cursor.selectionStart()),
                    static_cast<uint64_t>(cursor.selectionEnd() - cursor.selectionStart())};
        }
    }
    void setSelectedRange(CharRange range) override {
        if (!edit_) return;
        const uint64_t last = static_cast<uint64_t>(std::max(0, edit_->document()->characterCount() - 1));
        const uint64_t start = std::min(range.location, last);
        const CharRange clamped{start, std::min(range.end(), last) - start};
        if constexpr (requires(Edit& e, CharRange r) { e.setSelectedRange(r); }) {
            edit_->setSelectedRange(clamped);
        } else {
            QTextCursor cursor(edit_->document());
            cursor.setPosition(static_cast<int>(clamped.location));
            cursor.setPosition(static_cast<int>(clamped.end()), QTextCursor::KeepAnchor);
            edit_->setTextCursor(cursor);
        }
    }
    void setEditable(bool editable) override {
        if (edit_) edit_->setReadOnly(!editable);
    }
    void setOwningFileURL(const QString& path) override {
        if constexpr (requires(Edit& e, QUrl url) { e.setOwningFileURL(url); }) {
            if (edit_) edit_->setOwningFileURL(path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path));
        }
    }
    void didChangeText() override {
        if constexpr (requires(Edit& e) { e.didChangeTextWithoutChangingSelectedRange(); }) {
            if (edit_) edit_->didChangeTextWithoutChangingSelectedRange();
        }
    }
    void toggleChangeTracking() override {
        if constexpr (requires(Edit& e) { e.setTrackingChanges(false); }) {
            if (edit_) {
                edit_->setTrackingChanges(false);
                return;
            }
        }
        GWTextFileView::toggleChangeTracking();
    }

private:
    QPointer<Edit> edit_;
    GWTextStorage& storage_;
};

class GWTextFileManager : public QObject {
    Q_OBJECT
public:
    // Why the open note is shown read-only (its editor cannot change it).
    enum class ReadOnlyReason {
        None,
        GuessedEncoding, // the encoding was guessed: a wrong guess must not be saved over the note
        ReadOnlyFile,    // the file's permissions allow no changes
    };

    // Waits that are the Part's policy, injectable so tests need not sleep.
    struct Timing {
        // After a write during which more saves were asked for, before the one more save.
        std::chrono::milliseconds finalSaveDelay{1000};
        // After the note was found missing or emptied, before it is read again: an
        // editor that saves by deleting and re-creating the file, or by emptying it
        // and then writing it, has then finished.
        std::chrono::milliseconds missingFileRecheck{500};
    };

    GWTextFileManager(platform::UserDefaults& defaults, platform::FileCoordinator& coordinator,
                      QObject* parent = nullptr);
    // Closes the open note with a save and waits for "file Q". The view and storage it
    // was given must still be alive: destroy the manager before the editor.
    ~GWTextFileManager() override;

    // Opens a note into the view's storage; saves and closes the note open before.
    // False when the note is not text or cannot be read (the editor is then empty and
    // read-only).
    bool monitorFileAtURL(const QString& path, GWTextFileView& view, bool syncingTags);
    void stopMonitoringFileWithSave(bool save, bool disableEditing, bool syncingTags);
    void stopMonitoringWithSaveIfNeeded(bool save, bool syncingTags);
    // Queues a save of the editor text; true when a write was queued.
    bool saveTextViewToFile();
    // A text change in the editor (the manager hears of the storage's changes itself).
    void textViewDidChange();
    // Waits until every queued write and outside-change check has finished (main thread).
    void drain();
    // Reconciles the note's metadata tags with the file's tags, asking the user.
    int16_t ensureMatchingTagsForFile(const QString& path, GWTextFileView& view);

    // Reads a note with the type checks; nothing when it is not text or unreadable.
    std::optional<std::string> readTextFromFileURL(const QString& path);
    // Reads and decodes without type checks (the type names the MIME type read as).
    std::optional<std::string> readTextFromFileURL(const QString& path, const QString& type);

    bool saveWithEdit() const { return saveWithEdit_; }
    void setSaveWithEdit(bool on) { saveWithEdit_ = on; }
    bool saveWithUndoCoalescing() const { return saveWithUndoCoalescing_; }
    void setSaveWithUndoCoalescing(bool on) { saveWithUndoCoalescing_ = on; }

    QString presentedItemURL() const;
    std::optional<std::string> originalText() const;
    uint64_t fileType() const { return fileType_; }
    bool isSaving() const { return interlock_.isSaving(); }
    bool needsFinalSave() const { return interlock_.needsFinalSave(); }
    // The editor holds text that is not safely on disk.
    bool hasUnsavedChanges() const;
    void setDebugLogLevel(int16_t level) { debugLogLevel_ = level; }

    // Main thread. Why the open note is read-only, and what to tell the user ("" when
    // it is not).
    ReadOnlyReason readOnlyReason() const { return readOnlyReason_; }
    QString readOnlyMessage() const { return readOnlyMessage_; }
    // The user confirmed that the note whose encoding was guessed reads right: it
    // becomes editable, and is saved as UTF-8 once changed.
    void editAsShown();

    void setTiming(Timing timing) { timing_ = timing; }
    // Asks where to save a note whose file is gone ("" = cancelled). The default asks
    // with a file dialog.
    void setSaveLocationChooser(std::function<QString(const QString& suggestedPath)> chooser);
    // Where errors go besides the process log (the application's event log).
    void setErrorSink(std::function<void(const std::string&)> sink);

signals:
    void noteSaved(const QString& path);
    void saveFailed(const QString& path, const QString& reason);
    void textReplacedFromDisk(const QString& path);
    void noteClosedByOutsideChange(const QString& path);
    void notePresentedAtNewPath(const QString& oldPath, const QString& newPath);
    void readOnlyReasonChanged();

private:
    class Presenter;
    struct Snapshot {
        std::string text;
        std::string path;
        uint64_t generation = 0;
        uint64_t diskVersion = 0; // the outside changes taken in when it was taken
        bool closing = false;     // the last save of a note being closed
        // What the closing save's text is based on, as no outside-change check follows
        // it: the baseline, and the file as it was then (nothing when not known, or
        // when a check had read a change it had not yet merged into the editor).
        std::optional<std::string> baseline;
        std::optional<NoteFileStamp> seenStamp;
    };
    // The question asked when the text of a closed note cannot go where it belongs.
    struct ClosedNoteQuestion {
        QString title;
        QString text;
        QString keepButton; // writes the text to the note's file whatever is there
    };

    struct NoteRead {
        std::optional<std::string> text;
        NoteFileStamp stamp; // taken before the read
        bool guessed = false; // the encoding was guessed (see KLBTextEngine::decodeText)
        std::string encoding;
        bool writable = true; // the file's permissions allow changes
    };
    void setReadOnly(ReadOnlyReason reason, const QString& message);
    NoteRead readNote(const QString& path, bool typeChecks);
    bool loadTextViewFromFileSyncingTags(bool syncingTags);
    // `closing`: the last save of the note, taken even when the storage is clean.
    std::optional<Snapshot> takeSnapshot(bool closing);
    void queueWrite(Snapshot snapshot, bool interlocked);
    void write(const Snapshot& snapshot, bool interlocked);
    void writeClosingSnapshot(Snapshot snapshot);
    void handleUnsavedTextOfClosedNote(const Snapshot& snapshot, ClosedNoteQuestion question);
    // `guarded`: refuse (kChangedOnDisk) when the file no longer looks as the manager
    // last saw it, so that nobody's change is replaced unseen, and refuse (kNoteClosed)
    // a save of a note closed since.
    platform::Status writeSnapshot(const Snapshot& snapshot, bool guarded);
    void presentedItemDidChange();
    void checkOutsideChange(uint64_t generation, const std::string& path);
    void handleMissingFile(uint64_t generation, const std::string& path,
                           const std::optional<std::string>& baseline);
    bool resolveMissingFile(uint64_t generation, const std::string& path);
    // `guessedAs`: the encoding the disk text was guessed to be in ("" when read for
    // certain); reloaded, the note is then shown read-only.
    void offerReload(uint64_t generation, const std::string& path, const std::string& diskText,
                     bool afterFailedMerge, const std::string& guessedAs = {});
    void replaceEditorText(const QString& text);
    void saveSelection();
    void restoreSelection();
    void presentAtNewPath(const std::string& path);
    bool isCurrent(uint64_t generation, const std::string& path) const;
    void logError(const std::string& message);
    void trace(const char* message) const;

    platform::UserDefaults& defaults_;
    platform::FileCoordinator& coordinator_;
    std::unique_ptr<Presenter> presenter_;
    Timing timing_;
    std::function<QString(const QString&)> chooseSaveLocation_;
    std::function<void(const std::string&)> errorSink_;

    // Shared with "file Q".
    mutable std::mutex stateMutex_;
    std::string presentedPath_;               // "" when no note is open
    std::optional<std::string> originalText_; // the baseline
    std::optional<NoteFileStamp> knownStamp_; // the file as last read or written
    uint64_t generation_ = 0;                 // bumped whenever the open note changes
    uint64_t diskVersion_ = 0;                // bumped whenever a check takes in another disk text
    // Set while an outside-change check has taken a new baseline it has not yet merged
    // into the editor: the baseline the editor's text is still based on.
    std::optional<std::optional<std::string>> unmergedBaseline_;
    bool writeFailed_ = false;                // the last write of the open note failed
    bool refuseSaves_ = false;                // the note is shown read-only
    bool failureReported_ = false;            // the user was told of that failure
    std::atomic<uint64_t> fileType_{0};
    std::atomic<int> queuedJobs_{0};
    SaveInterlock interlock_;
    std::atomic<bool> saveWithEdit_{false};
    std::atomic<bool> saveWithUndoCoalescing_{false};
    std::atomic<int16_t> debugLogLevel_{0};

    // "file Q" only: the file the manager wrote last and how that write left it.
    struct LastWrite {
        std::string path;
        NoteFileStamp stamp;
    };
    std::optional<LastWrite> lastWrite_;

    // Main thread only.
    GWTextFileView* view_ = nullptr;
    QMetaObject::Connection changeConnection_;
    const void* undoStackPointer_ = nullptr;
    // With undo coalescing, an edit that joins the open undo step saves nothing by
    // itself: the last of them is saved this long (finalSaveDelay) after it.
    QTimer lastEditSave_;
    SelectionAnchors anchors_;
    int ownEdits_ = 0; // >0 while the manager itself replaces the text
    ReadOnlyReason readOnlyReason_ = ReadOnlyReason::None;
    QString readOnlyMessage_;
    bool destroying_ = false;

    std::unique_ptr<platform::SerialQueue> fileQueue_; // last: its work uses all the above
};
