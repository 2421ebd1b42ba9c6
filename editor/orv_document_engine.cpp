// SPDX-License-Identifier: MIT
#include "editor/orv_document_engine.h"

#include "editor/gw_text_storage.h"
#include "platform/main_thread.h"
#include "processor/d_string.h"
#include "textengine/glyphwork.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <thread>

namespace {

// The defaults the engine's settings are made of (see ORVEngine::settingsFromDefaults).
constexpr const char* kSettingsKeys[] = {
    "EXT_COMPATIBILITY", "EXT_COMPLETE",      "EXT_SNIPPET",       "EXT_SMART",         "EXT_NOTES",
    "EXT_NO_LABELS",     "EXT_CRITIC",        "EXT_CRITIC_ACCEPT", "EXT_CRITIC_REJECT", "EXT_RANDOM_FOOT",
    "EXT_TRANSCLUDE",    "EXT_RANDOM_LABELS", "orvLanguage",       "liveUpdatePreview", "GWDebugLevel",
};

} // namespace

// The text engine keeps the text as UTF-8: copied as it is, without a round trip
// through UTF-16 (this runs on the main thread for every edit).
std::string GWTextStorageSource::string() const {
    // Without a storage, or before it has its text object, the source reads as empty text.
    if (!storage_ || !storage_->glyphwork())
        return {};
    return std::string(d_string_view(gw_dstring(storage_->glyphwork())));
}

uint64_t GWTextStorageSource::undoStackHash() const { return storage_ ? storage_->undoStackHash() : 0; }

const void* GWTextStorageSource::undoStackPointer() const { return storage_ ? storage_->undoStackPointer() : nullptr; }

bool GWTextStorageSource::isDirty() const { return storage_ && storage_->isDirty(); }

// Remembers where the latest edit ended. The didProcessEditing handler calls this before it tells
// the engine of the change, so the engine finds the new position. When there is no modification
// range, the earlier position stays.
void GWTextStorageSource::noteEdit() {
    if (!storage_ || !storage_->glyphwork())
        return;
    const range inserted = gw_last_modification_result_range(storage_->glyphwork());
    if (inserted.location == RANGE_NOT_FOUND_VALUE)
        return;
    // The text engine reports a byte range, which the storage converts to its own positions before
    // the end is taken.
    editedLocation_ = storage_->NSRange_from_byte_range(inserted).end();
}

bool QtMainThread::isMainThread() const { return platform::MainThread::isMainThread(); }

void QtMainThread::async(std::function<void()> work) {
    // Posted even from the main thread: the caller expects the work to run later.
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no event loop to post to, so the work runs at once on
    // the calling thread.
    if (!app) {
        work();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

void QtMainThread::after(std::chrono::milliseconds delay, std::function<void()> work) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        // Blocks the calling thread for the whole delay, again because no event loop could run a
        // timer.
        std::this_thread::sleep_for(delay);
        work();
        return;
    }
    // The timer is started from the application's thread, since the calling thread may have no
    // event loop to fire it. The delay therefore counts from when that posted call runs, not from
    // this one.
    QMetaObject::invokeMethod(
        app, [delay, work = std::move(work)] { QTimer::singleShot(delay, QCoreApplication::instance(), work); },
        Qt::QueuedConnection);
}

ORVDocumentEngine::ORVDocumentEngine(platform::UserDefaults& defaults, platform::NotificationCenter& notifications,
                                     editor::FolderPanel* panel, QObject* parent)
    : QObject(parent), defaults_(defaults), notifications_(notifications), panel_(panel),
      engine_(std::make_unique<editor::ORVEngine>(main_, editor::ORVEngine::settingsFromDefaults(defaults))) {
    editor::ORVEngine* engine = engine_.get();
    engine_->setDBUpdated([this, engine] { notifications_.post(kORVEngineDBUpdatedNotification, engine); });
    engine_->database().setNearestParentFolderUpdated(
        [this, engine] { notifications_.post(kORVEngineNearestParentFolderUpdatedNotification, engine); });
    // Answers whether the folder can be read now. A stored bookmark is tried first, without a
    // panel, so nothing is asked here. Failing that the answer is false, and the question to the
    // user is posted to the main thread for later.
    engine_->database().setFolderAccessRequest([this, alive = alive_](const std::string& folder) {
        if (editor::FolderAccess(defaults_, nullptr).loadSecurityBookmarkForFolder(folder))
            return true;
        if (panel_)
            main_.async([this, alive, folder] {
                // The posted call can outlive this object. The flag is held by the lambda itself,
                // so it can be read before any member is touched.
                if (*alive)
                    folderAccessDenied(folder);
            });
        return false;
    });
    // One observer for each key, and a change to any of them rebuilds the whole settings value.
    for (const char* key : kSettingsKeys)
        observations_.push_back(defaults_.observe(key, [this, alive = alive_](const std::string&) {
            if (*alive)
                reloadSettings();
        }));
}

// The order matters. Clearing the flag first turns work already posted into a no-op, then the
// observers and the edit connection go, so that neither calls into the engine during teardown. The
// engine is drained while the source still exists, and let go of the source before it is
// destroyed.
ORVDocumentEngine::~ORVDocumentEngine() {
    *alive_ = false;
    observations_.clear();
    QObject::disconnect(editConnection_);
    engine_->drain();
    engine_->setConnectedTextStorage(nullptr);
    engine_.reset();
}

void ORVDocumentEngine::setConnectedTextStorage(GWTextStorage* storage) {
    if (storage == connectedTextStorage())
        return;
    // Disconnected before the source is replaced, as the old handler holds a bare pointer to it.
    QObject::disconnect(editConnection_);
    // Keeps the old source alive until this function returns, so the engine has been given the new
    // pointer before the old one dies. With a null `storage`, `source_` is left empty and the
    // engine is given null.
    std::unique_ptr<GWTextStorageSource> previous = std::move(source_);
    if (storage) {
        source_ = std::make_unique<GWTextStorageSource>(storage);
        GWTextStorageSource* source = source_.get();
        editConnection_ = connect(storage, &GWTextStorage::didProcessEditing, this, [this, source] {
            source->noteEdit();
            engine_->textStorageDidChange(source);
        });
    }
    engine_->setConnectedTextStorage(source_.get());
    // A run over the previous storage read it on this thread before it was queued.
}

void ORVDocumentEngine::setTransclusionFilePath(std::optional<std::string> filePath,
                                                std::optional<std::string> folderPath) {
    engine_->setTransclusionPaths(std::move(filePath), std::move(folderPath));
}

void ORVDocumentEngine::reloadSettings() { engine_->setSettings(editor::ORVEngine::settingsFromDefaults(defaults_)); }

// Asks the user for the folder the engine could not read. If permission is refused nothing else
// changes; if it is given, the database may ask again and the connected text, if there is one, is
// processed anew with the folder available.
void ORVDocumentEngine::folderAccessDenied(const std::string& folder) {
    editor::FolderAccess access(defaults_, panel_);
    if (!access.getPermissionForFolder(folder, editor::DocumentDatabase::kFolderAccessMessageFormat, true))
        return;
    engine_->database().allowAskingAgain();
    if (source_)
        engine_->processORVFromTextStorage(source_.get(), true);
}
