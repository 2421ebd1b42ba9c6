// SPDX-License-Identifier: MIT
#include "editor/gw_text_file_manager.h"

#include "editor/conflict_copy.h"
#include "editor/line_endings.h"
#include "editor/note_file_io.h"
#include "editor/note_file_types.h"
#include "editor/outside_change.h"
#include "editor/platform_file_tags.h"
#include "editor/tag_sync.h"
#include "editor/text_decoding.h"
#include "editor/utf8_to_qstring.h"
#include "platform/klb_alert_manager.h"
#include "platform/main_thread.h"
#include "platform/queue_names.h"

#include <QFileDialog>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <thread>
#include <utility>

namespace {

// Every character kept: a note's text, as read, starts the editor's text.
QString qs(std::string_view text) { return qStringFromEngineText(text); }

// The selection as user defaults keep it: "{location, length}".
QString rangeText(CharRange r) {
    return QStringLiteral("{%1, %2}").arg(r.location).arg(r.length);
}

std::optional<CharRange> rangeFromText(const QString& text) {
    QString inner = text.trimmed();
    if (!inner.startsWith(u'{') || !inner.endsWith(u'}')) return std::nullopt;
    const QStringList parts = inner.mid(1, inner.size() - 2).split(u',');
    if (parts.size() != 2) return std::nullopt;
    bool okLocation = false, okLength = false;
    const qulonglong location = parts[0].trimmed().toULongLong(&okLocation);
    const qulonglong length = parts[1].trimmed().toULongLong(&okLength);
    if (!okLocation || !okLength) return std::nullopt;
    return CharRange{location, length};
}

// The tag question, asked through the alert manager on the main thread.
class AlertTagPrompt final : public TagConflictPrompt {
public:
    TagSyncResult chooseTags(const TagSet& metadataTags, const TagSet& fileTags) override {
        const int64_t answer = KLBAlertManager::responseFromAlertWithMessage(
            qs(tagsOutOfSyncInformativeText(metadataTags, fileTags)), qs(kTagsOutOfSyncMessage),
            qs(kUpdateFileTagsButton), qs(kUpdateMetadataTagsButton), qs(kCancelButton));
        if (answer == KLBAlertManager::kFirstButtonReturn) return TagSyncResult::UpdateFileTags;
        if (answer == KLBAlertManager::kSecondButtonReturn) return TagSyncResult::UpdateMetadataTags;
        return TagSyncResult::Cancelled;
    }
};

// Texts of the questions asked when the editor's text has nowhere to go.
// The write was refused because the file changed since the manager last saw it.
constexpr int kChangedOnDisk = ESTALE;
// The write was dropped because its note was closed before it ran.
constexpr int kNoteClosed = ECANCELED;

// How often a merge is made again because the user typed while it was made.
constexpr int kMergeAttempts = 3;

constexpr const char* kNoteGoneMessage = "File has been moved or deleted";
constexpr const char* kNoteGoneText =
    "“%1” was moved, renamed or deleted by another program, and the editor holds changes that are not "
    "saved. Save them back to the file, save them elsewhere, or discard them?";
constexpr const char* kSaveFailedMessage = "Unable to save note";
constexpr const char* kSaveAttemptFailedText = "Saving to “%1” failed: %2.";
constexpr const char* kSaveFailedText = "The note “%1” could not be saved: %2. Your changes are kept in the editor.";
constexpr const char* kClosedSaveFailedText =
    "The note “%1” could not be saved: %2. Try again, save the text elsewhere, or discard the changes?";
constexpr const char* kClosedNoteGoneText =
    "“%1” was moved, renamed or deleted by another program while it was being closed with changes that "
    "are not saved. Save them back to the file, save them elsewhere, or discard them?";
constexpr const char* kClosedConflictText =
    "“%1” was changed by another program while it was being closed, and your changes could not be merged "
    "with that change. Replace the file with your version, save your version elsewhere, or discard your "
    "changes?";

// What the read-only bar says.
constexpr const char* kGuessedEncodingText =
    "“%1” is not in UTF-8: it was read as %2, which is a guess, so it is shown read-only. If the text "
    "reads right, choose Edit (it is saved as UTF-8 once you change it); otherwise nothing is changed.";
constexpr const char* kNulCharactersText =
    "“%1” holds NUL characters, which the editor cannot keep: each is shown as ␀, and the note is shown "
    "read-only. Choose Edit to edit it anyway (the ␀ are then saved in their place).";
constexpr const char* kReadOnlyFileText =
    "“%1” is read-only: its permissions allow no changes. To edit it, copy the file (or make it writable "
    "in your file manager) and open the copy.";

// Whether the permissions of the file allow us to change it. The permission bits are
// asked too: as the superuser, access() allows every write.
bool permitsWriting(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return true; // a new file: nothing to keep
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
    return ::access(path.c_str(), W_OK) == 0 || errno != EACCES;
}

} // namespace

// Hands the coordinator's word of a change on to "file Q".
class GWTextFileManager::Presenter final : public platform::FilePresenter {
public:
    explicit Presenter(GWTextFileManager& owner) : owner_(owner) {}
    void presentedItemDidChange() override { owner_.presentedItemDidChange(); }

private:
    GWTextFileManager& owner_;
};

GWTextFileManager::GWTextFileManager(platform::UserDefaults& defaults, platform::FileCoordinator& coordinator,
                                     QObject* parent)
    : QObject(parent), defaults_(defaults), coordinator_(coordinator), presenter_(std::make_unique<Presenter>(*this)),
      fileQueue_(std::make_unique<platform::SerialQueue>(std::string(platform::kFileQueueName))) {
    debugLogLevel_ = static_cast<int16_t>(defaults_.integerForKey("GWDebugLevel"));
    lastEditSave_.setSingleShot(true);
    connect(&lastEditSave_, &QTimer::timeout, this, [this] {
        if (view_) saveTextViewToFile();
    });
}

GWTextFileManager::~GWTextFileManager() {
    destroying_ = true;
    if (view_) stopMonitoringFileWithSave(true, false, false);
    drain();
    // Last: the work drained above may still have presented a file.
    coordinator_.removeFilePresenter(*presenter_);
}

// MARK: logging

void GWTextFileManager::logError(const std::string& message) {
    fprintf(stderr, "GWTextFileManager ERROR: %s\n", message.c_str());
    if (errorSink_) errorSink_(message);
}

void GWTextFileManager::trace(const char* message) const {
    if (debugLogLevel_ & 8) fprintf(stderr, "%s\n", message);
}

void GWTextFileManager::setSaveLocationChooser(std::function<QString(const QString&)> chooser) {
    chooseSaveLocation_ = std::move(chooser);
}

void GWTextFileManager::setErrorSink(std::function<void(const std::string&)> sink) {
    errorSink_ = std::move(sink);
}

// MARK: state

QString GWTextFileManager::presentedItemURL() const {
    std::lock_guard guard(stateMutex_);
    return qs(presentedPath_);
}

std::optional<std::string> GWTextFileManager::originalText() const {
    std::lock_guard guard(stateMutex_);
    return originalText_;
}

bool GWTextFileManager::isCurrent(uint64_t generation, const std::string& path) const {
    std::lock_guard guard(stateMutex_);
    return generation_ == generation && presentedPath_ == path;
}

bool GWTextFileManager::hasUnsavedChanges() const {
    if (!view_) return false;
    GWTextStorage& storage = view_->textStorage();
    std::lock_guard guard(stateMutex_);
    if (presentedPath_.empty() || refuseSaves_) return false;
    if (writeFailed_) return true;
    return !originalText_ || storage.string().toStdString() != *originalText_;
}

// MARK: opening and closing

bool GWTextFileManager::monitorFileAtURL(const QString& path, GWTextFileView& view, bool syncingTags) {
    const std::string file = platform::FileCoordinator::normalPath(path.toStdString()).string();
    {
        std::lock_guard guard(stateMutex_);
        if (file == presentedPath_ && &view == view_) return true;
    }
    stopMonitoringFileWithSave(true, false, syncingTags);

    {
        std::lock_guard guard(stateMutex_);
        presentedPath_ = file;
        knownStamp_.reset();
        ++generation_;
        writeFailed_ = false;
        failureReported_ = false;
    }
    if (platform::Status watched = coordinator_.addFilePresenter(*presenter_, file); !watched && (debugLogLevel_ & 1))
        logError("outside changes will not be seen: " + watched.message());
    view_ = &view;
    GWTextStorage& storage = view.textStorage();
    changeConnection_ = connect(&storage, &GWTextStorage::changeCountUpdated, this, [this] { textViewDidChange(); });
    undoStackPointer_ = storage.undoStackPointer();

    if (!loadTextViewFromFileSyncingTags(syncingTags)) {
        stopMonitoringWithSaveIfNeeded(false, false);
        return false;
    }

    if (const auto stored = defaults_.stringForKey(file + "-selectedRange"); stored && !stored->empty()) {
        // A stored selection beyond the text (the note shrank elsewhere) is cut to it.
        if (const auto selection = rangeFromText(qs(*stored))) {
            const uint64_t length = static_cast<uint64_t>(std::max<int64_t>(0, storage.charLength()));
            const uint64_t location = std::min(selection->location, length);
            view.setSelectedRange({location, std::min(selection->length, length - location)});
        }
    }

    if (const auto toggles = defaults_.arrayForKey("GWToggleHighlightingFileExtensions"); toggles && toggles->is_array()) {
        const std::string extension = QFileInfo(path).suffix().toStdString();
        bool listed = false;
        for (const auto& entry : *toggles)
            if (entry.is_object() && entry.contains("label") && entry["label"].is_string() &&
                entry["label"].get<std::string>() == extension)
                listed = true;
        const bool global = defaults_.boolForKey("GWUseSyntaxHighlighting");
        storage.setUseSyntaxHighlighting(listed ? !global : global);
    }
    return true;
}

bool GWTextFileManager::loadTextViewFromFileSyncingTags(bool syncingTags) {
    const QString path = presentedItemURL();
    NoteRead read = readNote(path, true);
    std::optional<std::string>& text = read.text;
    {
        std::lock_guard guard(stateMutex_);
        originalText_ = text;
        knownStamp_ = read.stamp;
    }
    if (!text || !view_) {
        if (debugLogLevel_ & 1)
            logError(view_ ? "GWTextFileManager ERROR: unable to read text from file" : "TextView not set");
        return false;
    }
    fileType_ = 1;
    GWTextStorage& storage = view_->textStorage();
    const QString name = QFileInfo(path).fileName();
    if (read.guessed)
        setReadOnly(ReadOnlyReason::GuessedEncoding,
                    read.encoding.find("NUL") != std::string::npos
                        ? QString::fromUtf8(kNulCharactersText).arg(name)
                        : QString::fromUtf8(kGuessedEncodingText).arg(name, qs(read.encoding)));
    else if (!read.writable)
        setReadOnly(ReadOnlyReason::ReadOnlyFile, QString::fromUtf8(kReadOnlyFileText).arg(name));
    else
        setReadOnly(ReadOnlyReason::None, QString());
    ++ownEdits_;
    storage.replaceCharactersInRange({0, static_cast<uint64_t>(std::max<int64_t>(0, storage.charLength()))}, QString());
    storage.replaceCharactersInRange({0, 0}, qs(*text));
    --ownEdits_;
    storage.resetUndoStack();
    undoStackPointer_ = storage.undoStackPointer();
    storage.setClean();
    view_->setEditable(readOnlyReason_ == ReadOnlyReason::None);
    view_->setOwningFileURL(path);
    view_->didChangeText();
    if (syncingTags) ensureMatchingTagsForFile(path, *view_);
    return true;
}

void GWTextFileManager::stopMonitoringFileWithSave(bool save, bool disableEditing, bool syncingTags) {
    coordinator_.removeFilePresenter(*presenter_);
    const QString path = presentedItemURL();
    GWTextFileView* view = view_;
    if (save && !path.isEmpty() && view) {
        if (syncingTags) ensureMatchingTagsForFile(path, *view);
        // The closing save does not fold into a running write: once the note is closed
        // a folded save would find no editor text. It is queued behind that write.
        if (auto snapshot = takeSnapshot(true)) {
            interlock_.dropFinalSave();
            queueWrite(std::move(*snapshot), false);
        }
    }
    if (view) {
        GWTextStorage& storage = view->textStorage();
        if (!path.isEmpty())
            defaults_.setString(path.toStdString() + "-selectedRange", rangeText(view->selectedRange()).toStdString());
        if (storage.optionsAreEnabled(GWTextFileView::kTrackChangesOption)) view->toggleChangeTracking();
        disconnect(changeConnection_);
        ++ownEdits_;
        storage.replaceCharactersInRange({0, static_cast<uint64_t>(std::max<int64_t>(0, storage.charLength()))}, QString());
        --ownEdits_;
        storage.resetUndoStack();
        storage.setClean();
        if (disableEditing) view->setEditable(false);
        view->setOwningFileURL(QString());
    }
    {
        std::lock_guard guard(stateMutex_);
        originalText_.reset();
        knownStamp_.reset();
        unmergedBaseline_.reset();
        presentedPath_.clear();
        ++generation_;
        writeFailed_ = false;
        refuseSaves_ = false;
    }
    view_ = nullptr;
    fileType_ = 0;
    if (std::exchange(readOnlyReason_, ReadOnlyReason::None) != ReadOnlyReason::None) {
        readOnlyMessage_.clear();
        emit readOnlyReasonChanged();
    }
    if (view) view->didChangeText();
}

void GWTextFileManager::stopMonitoringWithSaveIfNeeded(bool save, bool syncingTags) {
    stopMonitoringFileWithSave(save, true, syncingTags);
}

void GWTextFileManager::setReadOnly(ReadOnlyReason reason, const QString& message) {
    {
        std::lock_guard guard(stateMutex_);
        refuseSaves_ = reason != ReadOnlyReason::None;
    }
    const bool changed = reason != readOnlyReason_ || message != readOnlyMessage_;
    readOnlyReason_ = reason;
    readOnlyMessage_ = message;
    if (changed) emit readOnlyReasonChanged();
}

void GWTextFileManager::editAsShown() {
    if (readOnlyReason_ != ReadOnlyReason::GuessedEncoding || !view_) return;
    setReadOnly(ReadOnlyReason::None, QString());
    view_->setEditable(true);
}

void GWTextFileManager::drain() {
    // A write may queue one more save after it: wait until nothing is queued any more.
    do {
        platform::MainThread::drain(*fileQueue_);
    } while (queuedJobs_.load() > 0 || interlock_.isSaving());
}

// MARK: reading

std::optional<std::string> GWTextFileManager::readTextFromFileURL(const QString& path) {
    return readNote(path, true).text;
}

std::optional<std::string> GWTextFileManager::readTextFromFileURL(const QString& path, const QString& type) {
    (void)type; // the type was checked by the caller; decoding finds the encoding
    return readNote(path, false).text;
}

GWTextFileManager::NoteRead GWTextFileManager::readNote(const QString& path, bool typeChecks) {
    if (typeChecks) {
        const NoteFileType type = noteFileType(path, defaults_);
        if (type.whitelisted) trace("File is whitelisted... proceed.");
        if (!type.isText) {
            if (debugLogLevel_ & 8) fprintf(stderr, "%s\n", type.refusal.c_str());
            return {};
        }
    }
    std::optional<platform::Result<std::string>> bytes;
    NoteRead read;
    coordinator_.coordinateReading(path.toStdString(), [&] {
        if (debugLogLevel_ & 8)
            fprintf(stderr, "Read text from file on disk (%s). main->%d\n", QFileInfo(path).fileName().toUtf8().constData(),
                    platform::MainThread::isMainThread() ? 1 : 0);
        read.stamp = noteFileStamp(path.toStdString());
        bytes = readNoteBytes(path.toStdString());
        read.writable = permitsWriting(path.toStdString());
    });
    if (!bytes->ok()) {
        if (debugLogLevel_ & 1) logError(bytes->status().message());
        return read;
    }
    if (auto decoded = KLBTextEngine::decodeText(bytes->value())) {
        read.text = std::move(decoded->text);
        read.guessed = decoded->guessed;
        read.encoding = std::move(decoded->encoding);
    }
    if (!read.text) {
        fprintf(stderr, "%s\n", std::string(KLBTextEngine::kUnreadableDataMessage).c_str());
        trace("Attempting to read non-text file.");
    }
    return read;
}

// MARK: saving

void GWTextFileManager::textViewDidChange() {
    if (ownEdits_ > 0 || !view_) return;
    if (interlock_.noteChange()) return; // one more save follows the running write
    GWTextStorage& storage = view_->textStorage();
    if (saveWithEdit_) {
        saveTextViewToFile();
    } else if (saveWithUndoCoalescing_) {
        if (storage.undoStackPointer() != undoStackPointer_) saveTextViewToFile();
        lastEditSave_.start(timing_.finalSaveDelay);
    }
    undoStackPointer_ = storage.undoStackPointer();
}

std::optional<GWTextFileManager::Snapshot> GWTextFileManager::takeSnapshot(bool closing) {
    std::optional<Snapshot> snapshot;
    platform::MainThread::runSync([&] {
        if (!view_) return;
        GWTextStorage& storage = view_->textStorage();
        std::lock_guard guard(stateMutex_);
        if (refuseSaves_) {
            trace("Note is read-only - not saved.");
            return;
        }
        const bool dirty = storage.isDirty() || writeFailed_ || closing;
        if (!dirty) {
            trace("TextStorage is clean - no need to save.");
            return;
        }
        std::string text = storage.string().toStdString();
        if (originalText_ && text == *originalText_ && !writeFailed_) {
            trace("TextStorage is clean - no need to save.");
        } else {
            snapshot = Snapshot{std::move(text), presentedPath_, generation_, diskVersion_};
            if (closing) {
                snapshot->closing = true;
                if (unmergedBaseline_) {
                    snapshot->baseline = *unmergedBaseline_;
                } else {
                    snapshot->baseline = originalText_;
                    snapshot->seenStamp = knownStamp_;
                }
            }
        }
        storage.setClean();
    });
    return snapshot;
}

bool GWTextFileManager::saveTextViewToFile() {
    trace("Save textview to file.");
    if (fileType_ != 1) {
        trace("Unable to save specified file format.");
        return false;
    }
    if (!interlock_.begin()) {
        trace("Save already in progress.");
        return false;
    }
    std::optional<Snapshot> snapshot = takeSnapshot(false);
    if (!snapshot) {
        interlock_.cancel();
        return false;
    }
    queueWrite(std::move(*snapshot), true);
    return true;
}

void GWTextFileManager::queueWrite(Snapshot snapshot, bool interlocked) {
    ++queuedJobs_;
    fileQueue_->async([this, snapshot = std::move(snapshot), interlocked] {
        write(snapshot, interlocked);
        --queuedJobs_;
    });
}

platform::Status GWTextFileManager::writeSnapshot(const Snapshot& snapshot, bool guarded) {
    const LineEndings endings = lineEndingsFromSetting(defaults_.integerForKey("saveTextLineEndings"));
    return coordinator_.coordinateSave(snapshot.path, presenter_.get(), [&]() -> platform::Result<NoteFileStamp> {
        bool current = false;
        bool predatesChange = false;
        std::optional<NoteFileStamp> known;
        {
            std::lock_guard guard(stateMutex_);
            current = generation_ == snapshot.generation && presentedPath_ == snapshot.path;
            if (current) known = knownStamp_;
            predatesChange = diskVersion_ != snapshot.diskVersion;
        }
        if (guarded && snapshot.closing) {
            // No check follows the last save of a closed note: unless the file is as
            // its text's baseline was read or as our own last write left it, someone
            // else's change would be replaced unseen.
            const NoteFileStamp now = noteFileStamp(snapshot.path);
            const bool asSeen = snapshot.seenStamp && now == *snapshot.seenStamp;
            const bool asWritten = lastWrite_ && lastWrite_->path == snapshot.path && lastWrite_->stamp == now;
            if (!asSeen && !asWritten)
                return platform::Status::failure(kChangedOnDisk, "the file was changed by another program");
        } else if (guarded && !current) {
            // The note was closed since: its closing save carries newer text, or it was
            // closed without a save on purpose.
            return platform::Status::failure(kNoteClosed, "the note was closed before its save was written");
        } else if (guarded && (predatesChange || (known && noteFileStamp(snapshot.path) != *known))) {
            // Also when the file looks as last seen, but a change read from it since is
            // not in this text: written, it would take that change off the disk again.
            return platform::Status::failure(kChangedOnDisk, "the file was changed by another program");
        }
        trace("Save text to file on disk.");
        // The state of the file as our write left it, not as it is read afterwards: a
        // change another program makes at once after the write is then seen as theirs.
        NoteFileStamp stamp;
        if (platform::Status written = writeNoteText(snapshot.path, snapshot.text, endings, &stamp); !written)
            return written;
        lastWrite_ = LastWrite{snapshot.path, stamp};
        {
            std::lock_guard guard(stateMutex_);
            if (generation_ == snapshot.generation && presentedPath_ == snapshot.path) knownStamp_ = stamp;
        }
        return stamp;
    });
}

void GWTextFileManager::write(const Snapshot& snapshot, bool interlocked) {
    if (snapshot.closing) {
        writeClosingSnapshot(snapshot);
        return;
    }
    const platform::Status written = writeSnapshot(snapshot, interlocked);
    if (written.code() == kNoteClosed) {
        trace("Note closed before its save: nothing written.");
        if (interlocked && interlock_.finish()) saveTextViewToFile();
        return;
    }
    if (written.code() == kChangedOnDisk) {
        // Someone changed the note since we last saw it: merge their change first (the
        // check puts it into the editor), then save.
        trace("File changed on disk before the save: merging first.");
        {
            std::lock_guard guard(stateMutex_);
            if (generation_ == snapshot.generation && presentedPath_ == snapshot.path) writeFailed_ = true;
        }
        const uint64_t generation = snapshot.generation;
        const std::string path = snapshot.path;
        ++queuedJobs_;
        fileQueue_->async([this, generation, path] {
            checkOutsideChange(generation, path);
            if (isCurrent(generation, path)) saveTextViewToFile();
            --queuedJobs_;
        });
        if (interlocked && interlock_.finish()) saveTextViewToFile();
        return;
    }
    bool current = false;
    bool tell = false;
    {
        std::lock_guard guard(stateMutex_);
        // A closing write may run before the close has finished: it belongs to no open note.
        current = !snapshot.closing && generation_ == snapshot.generation && presentedPath_ == snapshot.path;
        if (current && written) {
            // Only a write that reached the disk moves the baseline.
            originalText_ = snapshot.text;
            writeFailed_ = false;
            failureReported_ = false;
        } else if (current) {
            writeFailed_ = true;
            tell = !failureReported_;
            failureReported_ = true;
        }
    }
    if (written) {
        emit noteSaved(qs(snapshot.path));
    } else {
        logError("cannot save " + snapshot.path + ": " + written.message());
        emit saveFailed(qs(snapshot.path), qs(written.message()));
        // The editor still holds the text and the next save tries again; the user is
        // told once until a write succeeds.
        if (current && tell)
            KLBAlertManager::alertWithMessage(
                QString::fromUtf8(kSaveFailedText).arg(QFileInfo(qs(snapshot.path)).fileName(), qs(written.message())),
                QString::fromUtf8(kSaveFailedMessage));
    }
    if (interlocked && interlock_.finish()) {
        trace("Final save needed.");
        std::this_thread::sleep_for(timing_.finalSaveDelay);
        saveTextViewToFile();
    }
}

// The last save of a note being closed. No outside-change check follows it, so when
// the file was changed since the note's text was based on it, the change is merged
// here; what cannot be merged or written is the user's to decide.
void GWTextFileManager::writeClosingSnapshot(Snapshot snapshot) {
    const QString name = QFileInfo(qs(snapshot.path)).fileName();
    for (int attempt = 0; attempt < kMergeAttempts; ++attempt) {
        const platform::Status written = writeSnapshot(snapshot, true);
        if (written) {
            emit noteSaved(qs(snapshot.path));
            return;
        }
        if (written.code() != kChangedOnDisk) {
            logError("cannot save " + snapshot.path + ": " + written.message());
            emit saveFailed(qs(snapshot.path), qs(written.message()));
            handleUnsavedTextOfClosedNote(snapshot, {QString::fromUtf8(kSaveFailedMessage),
                                                     QString::fromUtf8(kClosedSaveFailedText).arg(name, qs(written.message())),
                                                     QStringLiteral("Try Again")});
            return;
        }
        trace("File changed on disk before the save: merging first.");
        const NoteRead read = readNote(qs(snapshot.path), false);
        if (!read.text) {
            handleUnsavedTextOfClosedNote(snapshot, {QString::fromUtf8(kNoteGoneMessage),
                                                     QString::fromUtf8(kClosedNoteGoneText).arg(name),
                                                     QStringLiteral("Save Back")});
            return;
        }
        if (!snapshot.baseline || *read.text != *snapshot.baseline) {
            const OutsideChangeDecision decision =
                decideOutsideChange(snapshot.baseline, read.text, snapshot.text, defaults_.boolForKey("mergeFileChanges"));
            if (decision.action == OutsideChangeDecision::Action::ReplaceEditorText) {
                trace("Automatic merge succeeded.");
                snapshot.text = decision.text;
            } else if (decision.action != OutsideChangeDecision::Action::Ignore) {
                break;
            }
        }
        if (snapshot.text == *read.text) return; // the file already holds every change
        // Written over the file as just read: only a newer change refuses it again.
        snapshot.baseline = read.text;
        snapshot.seenStamp = read.stamp;
    }
    handleUnsavedTextOfClosedNote(snapshot, {qs(kFileChangedMessage),
                                             QString::fromUtf8(kClosedConflictText).arg(name),
                                             QStringLiteral("Replace File")});
}

// The text of a closed note could not be saved where it belongs: this snapshot is the
// only copy of it left, so the user decides where it goes.
void GWTextFileManager::handleUnsavedTextOfClosedNote(const Snapshot& snapshot, ClosedNoteQuestion question) {
    for (;;) {
        const int64_t answer = KLBAlertManager::responseFromAlertWithMessage(
            question.text, question.title, question.keepButton, QStringLiteral("Save Elsewhere…"),
            QStringLiteral("Discard Changes"));
        if (answer == KLBAlertManager::kThirdButtonReturn) {
            logError("changes to " + snapshot.path + " discarded by the user");
            return;
        }
        Snapshot target = snapshot;
        if (answer == KLBAlertManager::kSecondButtonReturn) {
            QString chosen;
            platform::MainThread::runSync([&] {
                chosen = chooseSaveLocation_ ? chooseSaveLocation_(qs(snapshot.path))
                                             : QFileDialog::getSaveFileName(nullptr, QString(), qs(snapshot.path));
            });
            if (chosen.isEmpty()) continue;
            target.path = chosen.toStdString();
        }
        const platform::Status written = writeSnapshot(target, false);
        if (written) {
            emit noteSaved(qs(target.path));
            return;
        }
        logError("cannot save " + target.path + ": " + written.message());
        emit saveFailed(qs(target.path), qs(written.message()));
        question = {QString::fromUtf8(kSaveFailedMessage),
                    QString::fromUtf8(kClosedSaveFailedText).arg(QFileInfo(qs(snapshot.path)).fileName(), qs(written.message())),
                    QStringLiteral("Try Again")};
    }
}

// MARK: outside changes

void GWTextFileManager::presentedItemDidChange() {
    uint64_t generation;
    std::string path;
    {
        std::lock_guard guard(stateMutex_);
        generation = generation_;
        path = presentedPath_;
    }
    if (path.empty()) return;
    ++queuedJobs_;
    fileQueue_->async([this, generation, path] {
        checkOutsideChange(generation, path);
        --queuedJobs_;
    });
}

void GWTextFileManager::checkOutsideChange(uint64_t generation, const std::string& path) {
    if (!isCurrent(generation, path)) return;
    trace("Active file changed on disk.");
    std::optional<std::string> baseline = originalText();
    NoteRead read = readNote(qs(path), false);
    const std::optional<std::string>& disk = read.text;
    if (!disk) {
        handleMissingFile(generation, path, baseline);
        return;
    }
    // The file as just read becomes the baseline, unless another note was opened since.
    const auto takeDisk = [&](bool unmerged) {
        std::lock_guard guard(stateMutex_);
        if (generation_ != generation || presentedPath_ != path) return false;
        if (originalText_ != disk) ++diskVersion_;
        originalText_ = disk;
        knownStamp_ = read.stamp;
        if (unmerged) unmergedBaseline_ = baseline;
        return true;
    };
    if (!takeDisk(true)) return;
    // Until this check has put the change into the editor (or the user chose to keep
    // the editor's text), a closing save must merge it itself.
    struct MergeSettled {
        GWTextFileManager& manager;
        ~MergeSettled() {
            std::lock_guard guard(manager.stateMutex_);
            manager.unmergedBaseline_.reset();
        }
    } settled{*this};
    if (disk->empty() && baseline && !baseline->empty()) {
        // A program that empties the note and then writes it in a second step leaves
        // it empty for a moment. Taken for the note, that moment would empty a clean
        // editor, or ask whether to reload an empty note over the user's edits while
        // the real text is on its way: look again before deciding.
        std::this_thread::sleep_for(timing_.missingFileRecheck);
        if (!isCurrent(generation, path)) return;
        read = readNote(qs(path), false);
        if (!disk) {
            handleMissingFile(generation, path, baseline);
            return;
        }
        if (!takeDisk(false)) return;
    }
    if (baseline && *disk == *baseline) {
        trace("Active file contents match editor contents.");
        return;
    }
    const bool merge = defaults_.boolForKey("mergeFileChanges");
    bool shownReadOnly = false;
    {
        std::lock_guard guard(stateMutex_);
        shownReadOnly = refuseSaves_;
    }
    if (read.guessed && !shownReadOnly) {
        // Another program left text whose encoding is only a guess: merged into the
        // editor, the guess would be saved over its text. Ask; a reload shows it read-only.
        offerReload(generation, path, *disk, merge, read.encoding);
        return;
    }
    // The merge is made off the main thread: when the user typed meanwhile, it is made
    // again over the newer editor text rather than dropping the keystrokes.
    for (int attempt = 0; attempt < kMergeAttempts; ++attempt) {
        std::optional<std::string> editorText;
        platform::MainThread::runSync([&] {
            if (view_ && isCurrent(generation, path)) editorText = view_->textStorage().string().toStdString();
        });
        if (!editorText) return;
        if (merge) trace("Attempt automatic merge.");
        OutsideChangeDecision decision = decideOutsideChange(baseline, disk, *editorText, merge);
        switch (decision.action) {
        case OutsideChangeDecision::Action::Ignore:
        case OutsideChangeDecision::Action::FileMissing:
            trace("Merged text matches editor contents.");
            return;
        case OutsideChangeDecision::Action::ReplaceEditorText: {
            trace("Automatic merge succeeded.");
            // The baseline stays at the disk text, so the save below writes the merge.
            bool replaced = false;
            bool stale = false;
            platform::MainThread::runSync([&] {
                if (!view_ || !isCurrent(generation, path)) return;
                if (view_->textStorage().string().toStdString() != *editorText) {
                    stale = true;
                    return;
                }
                saveSelection();
                replaceEditorText(qs(decision.text));
                restoreSelection();
                replaced = true;
            });
            if (stale) continue;
            if (!replaced) return;
            emit textReplacedFromDisk(qs(path));
            saveTextViewToFile();
            return;
        }
        case OutsideChangeDecision::Action::OfferReload:
            if (debugLogLevel_ & 8) {
                if (decision.conflict) fprintf(stderr, "=====\nMerge failed\n");
                fprintf(stderr, "original: '%s'\n\nnew file: '%s'\n\ntext view: '%s'\n\n", baseline.value_or("").c_str(),
                        disk->c_str(), editorText->c_str());
            }
            offerReload(generation, path, *disk, decision.conflict.has_value());
            return;
        }
    }
    // Still typing after every attempt: ask rather than guess.
    offerReload(generation, path, *disk, true);
}

void GWTextFileManager::offerReload(uint64_t generation, const std::string& path, const std::string& diskText,
                                    bool afterFailedMerge, const std::string& guessedAs) {
    // Keeping the editor text replaces the other program's version at the next save: that
    // version is kept in a file of its own first, named in the question.
    const std::filesystem::path copy = editor::conflictCopyPath(path);
    const QString question = qs(afterFailedMerge ? kReloadAfterFailedMergeText : kReloadText) + u' ' +
                             qs(kConflictCopyText).arg(QString::fromStdString(copy.filename().string()));
    const int64_t answer = KLBAlertManager::responseFromAlertWithMessage(question, qs(kFileChangedMessage),
                                                                         qs(kReloadButton), qs(kReloadCancelButton));
    if (answer != KLBAlertManager::kFirstButtonReturn) {
        if (const std::error_code error = editor::writeConflictCopy(copy, diskText))
            logError("cannot keep the other version of " + path + " as " + copy.string() + ": " + error.message());
        return; // the next save writes the editor text
    }
    bool replaced = false;
    platform::MainThread::runSync([&] {
        if (!view_ || !isCurrent(generation, path)) return;
        {
            std::lock_guard guard(stateMutex_);
            originalText_ = diskText;
        }
        // The editor's version stays in the undo history: the reload can be undone.
        saveSelection();
        replaceEditorText(qs(diskText));
        restoreSelection();
        if (!guessedAs.empty()) {
            setReadOnly(ReadOnlyReason::GuessedEncoding,
                        QString::fromUtf8(kGuessedEncodingText).arg(QFileInfo(qs(path)).fileName(), qs(guessedAs)));
            view_->setEditable(false);
        }
        replaced = true;
    });
    if (!replaced) return;
    emit textReplacedFromDisk(qs(path));
    saveTextViewToFile();
}

void GWTextFileManager::handleMissingFile(uint64_t generation, const std::string& path,
                                          const std::optional<std::string>& baseline) {
    // Editors that save by deleting and re-creating the file, or by renaming it away
    // first, leave it missing for a moment: look again before deciding.
    std::this_thread::sleep_for(timing_.missingFileRecheck);
    if (!isCurrent(generation, path)) return;
    if (std::optional<std::string> disk = readTextFromFileURL(qs(path), QStringLiteral("text/plain"))) {
        (void)disk;
        checkOutsideChange(generation, path);
        return;
    }
    bool holdsChanges = false;
    bool open = false;
    platform::MainThread::runSync([&] {
        if (!view_ || !isCurrent(generation, path)) return;
        open = true;
        std::lock_guard guard(stateMutex_);
        holdsChanges = writeFailed_ || !baseline || view_->textStorage().string().toStdString() != *baseline;
    });
    if (!open) return;
    if (holdsChanges && resolveMissingFile(generation, path)) return;

    fprintf(stderr, "Insufficient information for merge.\nMissing file text\n");
    bool closed = false;
    platform::MainThread::runSync([&] {
        if (!view_ || !isCurrent(generation, path)) return;
        stopMonitoringWithSaveIfNeeded(false, false);
        closed = true;
    });
    if (closed) emit noteClosedByOutsideChange(qs(path));
}

// Asks what becomes of the editor text of a note whose file is gone. True when the
// text was saved (back or elsewhere); false when the user discarded it.
bool GWTextFileManager::resolveMissingFile(uint64_t generation, const std::string& path) {
    // Why the last answer could not be carried out: asked again without it, the user
    // would take the same question for a click that did nothing.
    QString failure;
    for (;;) {
        QString text = QString::fromUtf8(kNoteGoneText).arg(QFileInfo(qs(path)).fileName());
        if (!failure.isEmpty()) text = failure + u' ' + text;
        const int64_t answer = KLBAlertManager::responseFromAlertWithMessage(
            text, QString::fromUtf8(kNoteGoneMessage), QStringLiteral("Save Back"), QStringLiteral("Save Elsewhere…"),
            QStringLiteral("Discard Changes"));
        if (answer == KLBAlertManager::kThirdButtonReturn) return false;
        std::optional<Snapshot> snapshot;
        QString target = qs(path);
        platform::MainThread::runSync([&] {
            if (!view_ || !isCurrent(generation, path)) return;
            if (answer == KLBAlertManager::kSecondButtonReturn) {
                target = chooseSaveLocation_ ? chooseSaveLocation_(qs(path))
                                             : QFileDialog::getSaveFileName(nullptr, QString(), qs(path));
                if (target.isEmpty()) return;
            }
            snapshot = Snapshot{view_->textStorage().string().toStdString(),
                                platform::FileCoordinator::normalPath(target.toStdString()).string(), generation};
        });
        if (!isCurrent(generation, path)) return true; // closed meanwhile: nothing left to decide
        if (!snapshot) continue;                       // no place chosen: ask again
        const platform::Status written = writeSnapshot(*snapshot, false);
        if (!written) {
            logError("cannot save " + snapshot->path + ": " + written.message());
            emit saveFailed(qs(snapshot->path), qs(written.message()));
            failure = QString::fromUtf8(kSaveAttemptFailedText)
                          .arg(QFileInfo(qs(snapshot->path)).fileName(), qs(written.message()));
            continue;
        }
        // As the write left the file, not as it may look by now.
        const NoteFileStamp stamp = lastWrite_ ? lastWrite_->stamp : noteFileStamp(snapshot->path);
        platform::MainThread::runSync([&] {
            if (!view_ || !isCurrent(generation, path)) return;
            if (snapshot->path != path) presentAtNewPath(snapshot->path);
            std::lock_guard guard(stateMutex_);
            originalText_ = snapshot->text;
            knownStamp_ = stamp;
            writeFailed_ = false;
            failureReported_ = false;
        });
        emit noteSaved(qs(snapshot->path));
        if (snapshot->path != path) emit notePresentedAtNewPath(qs(path), qs(snapshot->path));
        return true;
    }
}

// Main thread: the open note lives at `path` from now on.
void GWTextFileManager::presentAtNewPath(const std::string& path) {
    if (destroying_) return;
    {
        std::lock_guard guard(stateMutex_);
        presentedPath_ = path;
    }
    if (platform::Status watched = coordinator_.addFilePresenter(*presenter_, path); !watched && (debugLogLevel_ & 1))
        logError("outside changes will not be seen: " + watched.message());
    if (view_) view_->setOwningFileURL(qs(path));
}

// MARK: replacing the text and the selection

void GWTextFileManager::replaceEditorText(const QString& text) {
    GWTextStorage& storage = view_->textStorage();
    ++ownEdits_;
    storage.replaceCharactersInRange({0, static_cast<uint64_t>(std::max<int64_t>(0, storage.charLength()))}, text);
    --ownEdits_;
    undoStackPointer_ = storage.undoStackPointer();
    view_->didChangeText();
}

void GWTextFileManager::saveSelection() {
    if (!view_) return;
    const CharRange selection = view_->selectedRange();
    anchors_ = saveRange(view_->textStorage().string().toStdString(), range{selection.location, selection.length});
}

void GWTextFileManager::restoreSelection() {
    if (!view_) return;
    const range restored = restoreRange(view_->textStorage().string().toStdString(), anchors_);
    view_->setSelectedRange({restored.location, restored.length});
}

// MARK: tags

int16_t GWTextFileManager::ensureMatchingTagsForFile(const QString& path, GWTextFileView& view) {
    AlertTagPrompt prompt;
    PlatformFileTagStore store;
    // The question runs the event loop, where an outside change may be merged into the
    // editor: the metadata is rewritten into the text as it is once answered.
    TagSyncOutcome outcome = ::ensureMatchingTagsForFile(
        path.toStdString(), [&view] { return view.textStorage().string().toStdString(); },
        defaults_.boolForKey("syncTags"), prompt, store);
    switch (outcome.result) {
    case TagSyncResult::UpdateFileTags:
        trace("Change OS tags to match ORV tags");
        if (!outcome.fileTagError.empty() && (debugLogLevel_ & 1)) logError(outcome.fileTagError);
        break;
    case TagSyncResult::UpdateMetadataTags:
        trace("Change ORV tags to match OS tags");
        if (outcome.newText) {
            // A real edit: the storage becomes dirty and the next save writes it.
            GWTextStorage& storage = view.textStorage();
            storage.replaceCharactersInRange({0, static_cast<uint64_t>(std::max<int64_t>(0, storage.charLength()))},
                                             qs(*outcome.newText));
            view.didChangeText();
        }
        break;
    case TagSyncResult::Cancelled:
        trace("User elected not to modify tags");
        break;
    case TagSyncResult::SyncOff:
        trace("Tags not checked");
        break;
    case TagSyncResult::InStep:
        break;
    }
    return static_cast<int16_t>(outcome.result);
}
