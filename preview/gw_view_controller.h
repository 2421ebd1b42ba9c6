// SPDX-License-Identifier: MIT
// The note area's editor and preview, side by side in a split view: the editor's pane
// (the editor itself, or the info view that holds it) and the preview, which can be
// collapsed and put on either side. The controller owns the note's document engine and
// the preview, points the preview at the engine and the editor, and lets the engine
// make preview HTML only while the preview is shown.
//
// User defaults: "GWShowPreview" (the preview is shown; written by togglePreview),
// "GWPreviewOnLeftSide" (the preview stands left of the editor; every change swaps),
// "GWIncludeCSS" (a change reloads the preview). Main thread only.
#pragma once

#include "appcore/views/klb_split_view_controller.h"
#include "editor/orv_document_engine.h"
#include "preview/preview_view_controller.h"
#include "preview/sync_scroller.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QPointer>
#include <QUrl>

#include <memory>
#include <mutex>
#include <vector>

class GWViewController : public KLBSplitViewController {
    Q_OBJECT
  public:
    // The shortest the editor's pane and the preview may be made.
    static constexpr double kMinimumPaneLength = 250;

    // `editorPane` is what the split shows for the editor `textView` (the view itself
    // or a widget holding it); `storage` is the editor's text storage. The rest must
    // outlive the controller.
    GWViewController(QWidget* editorPane, QAbstractScrollArea* textView, GWTextStorage& storage,
                     platform::UserDefaults& defaults, platform::NotificationCenter& notifications,
                     editor::FolderPanel* panel = nullptr, QWidget* parent = nullptr);
    ~GWViewController() override;

    QAbstractScrollArea* textView() const { return textView_; }
    PreviewViewController* previewViewController() const { return preview_.get(); }
    ORVDocumentEngine* documentEngine() const { return engine_.get(); }
    SyncScroller* syncScroller() const { return syncScroller_.get(); }

    // The open note: the engine's transclusion paths, the preview's base and folder.
    QUrl baseURL() const;
    void setBaseURL(const QUrl& url);

    bool previewIsVisible() const;
    bool previewOnLeft() const { return previewOnLeft_; }

    // The menu items ask the controller whether they are enabled; the lock item shows
    // whether the preview is locked. Every item is enabled.
    Q_INVOKABLE bool validateUserInterfaceItem(QAction* item) const;

  public slots:
    // Actions (menu items send them by name).
    void togglePreview();
    void swapPreview();
    void reloadPreview();
    void togglePreviewLock();
    void zoomPreviewIn() { preview_->zoomIn(); }
    void zoomPreviewOut() { preview_->zoomOut(); }
    void zoomPreviewDefault() { preview_->zoomPreviewDefault(); }
    void selectEditor();

  public:
    void showPreview();
    void hidePreview();
    // The preview was shown or collapsed (also by dragging the divider).
    void previewToggled();
    void linkToTextStorage(GWTextStorage* storage);

  private:
    void linkEditorAndPreview(GWTextStorage& storage);

    platform::UserDefaults& defaults_;
    QPointer<QWidget> editorPane_;
    QPointer<QAbstractScrollArea> textView_;
    mutable std::mutex lock_; // baseURL_
    QUrl baseURL_;
    bool previewOnLeft_ = false;
    bool observingPreview_ = false; // the engine counts this controller as a consumer
    std::vector<platform::UserDefaults::Observation> observations_;
    std::unique_ptr<ORVDocumentEngine> engine_;
    std::unique_ptr<PreviewViewController> preview_;
    std::unique_ptr<SyncScroller> syncScroller_; // goes before the preview it watches
};
