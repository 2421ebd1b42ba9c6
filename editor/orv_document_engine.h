// SPDX-License-Identifier: MIT
// The document engine of one note as the Qt layers use it: an `ORVEngine` wired to the
// application. The editor's text storage is its source (each processed edit asks for a
// re-parse, the end of the edit is the preview's scroll point), the main thread is
// Qt's, the engine's news goes to the notification centre, and a change of the user
// defaults it reads gives it new settings.
//
// Notifications (object: the `ORVEngine`, as `engine()` answers it), posted on the
// thread that ran the work, normally engine Q:
//   ORVEngineDBUpdatedNotification: the preview HTML and the document database were
//     rebuilt;
//   ORVEngineNearestParentFolderUpdatedNotification: the nearest common folder of the
//     note's local assets changed and reading it is granted.
//
// Folder access is answered on engine Q from the stored grants only: a folder panel
// there would make engine Q wait for the user. When no grant holds, the panel (when
// given) is shown later on the main thread, and a grant then re-runs the assets.
#pragma once

#include "editor/folder_access.h"
#include "editor/orv_engine.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

#include "editor/gw_text_storage.h"

inline constexpr const char* kORVEngineDBUpdatedNotification = "ORVEngineDBUpdatedNotification";
inline constexpr const char* kORVEngineNearestParentFolderUpdatedNotification =
    "ORVEngineNearestParentFolderUpdatedNotification";

// `ORVTextStorage` over the editor's `GWTextStorage`: what the engine reads, read on
// the main thread.
class GWTextStorageSource : public editor::ORVTextStorage {
  public:
    explicit GWTextStorageSource(GWTextStorage* storage) : storage_(storage) {}
    std::string string() const override;
    std::optional<uint64_t> editedLocation() const override { return editedLocation_; }
    uint64_t undoStackHash() const override;
    const void* undoStackPointer() const override;
    bool isDirty() const override;
    // The end of the edit just processed, in UTF-16 units.
    void noteEdit();
    GWTextStorage* storage() const { return storage_; }

  private:
    QPointer<GWTextStorage> storage_;
    std::optional<uint64_t> editedLocation_;
};

// `ORVMainThread` over Qt's main thread.
class QtMainThread : public editor::ORVMainThread {
  public:
    bool isMainThread() const override;
    void async(std::function<void()> work) override;
    void after(std::chrono::milliseconds delay, std::function<void()> work) override;
};

class ORVDocumentEngine : public QObject {
    Q_OBJECT
  public:
    // `panel` (may be null: stored grants only) and the other arguments must outlive
    // the engine.
    ORVDocumentEngine(platform::UserDefaults& defaults, platform::NotificationCenter& notifications,
                      editor::FolderPanel* panel = nullptr, QObject* parent = nullptr);
    ~ORVDocumentEngine() override;

    editor::ORVEngine& engine() { return *engine_; }

    // Connects the engine to the storage (the first run happens at once when something
    // is observed); null disconnects.
    void setConnectedTextStorage(GWTextStorage* storage);
    GWTextStorage* connectedTextStorage() const { return source_ ? source_->storage() : nullptr; }

    // The open note, for transclusion and asset paths.
    void setTransclusionFilePath(std::optional<std::string> filePath, std::optional<std::string> folderPath);

  private:
    void reloadSettings();
    void folderAccessDenied(const std::string& folder);

    platform::UserDefaults& defaults_;
    platform::NotificationCenter& notifications_;
    editor::FolderPanel* panel_;
    QtMainThread main_;
    std::unique_ptr<GWTextStorageSource> source_;
    QMetaObject::Connection editConnection_;
    std::vector<platform::UserDefaults::Observation> observations_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<editor::ORVEngine> engine_; // last: drained and gone before the rest
};
