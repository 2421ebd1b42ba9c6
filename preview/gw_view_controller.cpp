// SPDX-License-Identifier: MIT
#include "preview/gw_view_controller.h"

#include <QApplication>
#include <QFileInfo>

using Product = editor::ORVEngine::Product;

// Sets up in a fixed order: the split items, the side and visibility from the preferences, the
// links between the parts, then the observers. With the observers last, no change of a preference
// arrives before the parts are linked.
GWViewController::GWViewController(QWidget* editorPane, QAbstractScrollArea* textView, GWTextStorage& storage,
                                   platform::UserDefaults& defaults, platform::NotificationCenter& notifications,
                                   editor::FolderPanel* panel, QWidget* parent)
    : KLBSplitViewController(Qt::Horizontal, parent), defaults_(defaults), editorPane_(editorPane),
      textView_(textView), engine_(std::make_unique<ORVDocumentEngine>(defaults, notifications, panel)),
      preview_(std::make_unique<PreviewViewController>(defaults, notifications)),
      syncScroller_(std::make_unique<SyncScroller>(defaults, notifications)) {
    // The split says when the preview appears: a collapsed item is not hidden.
    preview_->setFollowsViewVisibility(false);
    // Belongs to preview_, which serves as the handle to it throughout; the split is always
    // addressed through this view.
    GWWebView* web = preview_->webView();
    addSplitViewItemForView(editorPane);
    addCollapsibleSplitViewItemForView(web);
    setMinimumLength(kMinimumPaneLength, editorPane);
    setMinimumLength(kMinimumPaneLength, web);
    // The lengths above act along the horizontal split, that is on widths; these two lines set the
    // same minimum for heights.
    editorPane->setMinimumHeight(int(kMinimumPaneLength));
    web->setMinimumHeight(int(kMinimumPaneLength));
    web->setAccessibleName(tr("Preview"));
    if (defaults_.boolForKey("GWPreviewOnLeftSide"))
        swapPreview();
    // The engine does not observe yet: this hide starts no engine work.
    if (!defaults_.boolForKey("GWShowPreview"))
        hidePreview();
    linkEditorAndPreview(storage);
    // Dragging the handle can collapse or reopen the preview without togglePreview. The signal
    // comes for each movement, so only a change of state is passed on: narrowing from 300 to 200
    // does nothing, while reaching the collapsed state calls previewToggled once.
    connect(this, &QSplitter::splitterMoved, this, [this] {
        if (previewIsVisible() != observingPreview_)
            previewToggled();
    });
    observations_.push_back(defaults_.observe("GWPreviewOnLeftSide", [this](const std::string&) { swapPreview(); }));
    observations_.push_back(defaults_.observe("GWIncludeCSS", [this](const std::string&) { reloadPreview(); }));
    // What a page may load and run is fixed when it loads.
    for (const char* key : {preview::kAllowRemoteContentKey, preview::kAllowNoteScriptsKey})
        observations_.push_back(defaults_.observe(key, [this](const std::string&) { reloadPreview(); }));
}

// Takes things down from the users to the used: observers, scroller, preview, engine.
GWViewController::~GWViewController() {
    // First, so that no preference callback can reach the members released below.
    observations_.clear();
    // The scroller is linked to both the preview and the engine, so it goes before either.
    syncScroller_.reset();
    if (observingPreview_)
        engine_->engine().stopObserving(Product::preview);
    // The preview leaves the engine's notifications before the engine goes.
    preview_->setORVEngine(nullptr);
    preview_.reset();
    engine_.reset();
}

// Runs once, from the constructor. The storage is connected before observing starts, so the engine
// has its text when it begins work.
void GWViewController::linkEditorAndPreview(GWTextStorage& storage) {
    engine_->setConnectedTextStorage(&storage);
    if (defaults_.boolForKey("GWShowPreview")) {
        engine_->engine().startObserving(Product::preview);
        observingPreview_ = true;
    }
    // Needed even when the preview is hidden: showing it later only starts the observing and does
    // not link again.
    preview_->setORVEngine(&engine_->engine());
    preview_->setLinkedTextView(textView_);
    syncScroller_->linkToTextView(textView_, &storage);
    syncScroller_->linkToWebViewController(preview_.get());
    syncScroller_->linkToWebView(preview_->webView());
    syncScroller_->linkToEngine(&engine_->engine());
    // The preview does not follow its view's visibility, so it must be told here, once it has its
    // engine and text view.
    if (observingPreview_)
        preview_->viewWillAppear();
}

// Exchanges the text in the engine and the scroller together, so both work on the same storage.
// The other links stay as they are.
void GWViewController::linkToTextStorage(GWTextStorage* storage) {
    engine_->setConnectedTextStorage(storage);
    syncScroller_->linkToTextStorage(storage);
}

// Returns a copy made under the lock, so the caller holds nothing that setBaseURL could change.
QUrl GWViewController::baseURL() const {
    std::lock_guard lock(lock_);
    return baseURL_;
}

// The lock is held until the engine and the preview have been told, so a reader on another thread
// waits for the whole change.
void GWViewController::setBaseURL(const QUrl& url) {
    std::lock_guard lock(lock_);
    if (url == baseURL_)
        return;
    baseURL_ = url;
    // For a note at /notes/a.md the path is /notes/a.md and the folder /notes; the engine gets
    // both, the preview's sandbox the folder alone.
    const QString path = url.toLocalFile();
    const QString folder = QFileInfo(path).absolutePath();
    engine_->setTransclusionFilePath(path.toStdString(), folder.toStdString());
    preview_->setSandboxDirectory(QUrl::fromLocalFile(folder));
    preview_->setBaseURL(url);
}

bool GWViewController::previewIsVisible() const { return !subViewIsCollapsed(preview_->webView()); }

// The state is read once, before anything changes, and every later step goes by that old value.
void GWViewController::togglePreview() {
    const bool visible = previewIsVisible();
    defaults_.setBool("GWShowPreview", !visible);
    if (visible && preview_->webView()->hasFocus())
        selectEditor();
    if (visible)
        hidePreview();
    else
        showPreview();
}

void GWViewController::showPreview() {
    expandSubView(preview_->webView(), false);
    previewToggled();
}

// Also called by the constructor, before observing starts.
void GWViewController::hidePreview() {
    // Asked before the collapse, which may itself move the focus. With no focused widget the
    // answer is false.
    const bool focusInside = preview_->webView()->isAncestorOf(QApplication::focusWidget());
    collapseSubView(preview_->webView(), false);
    if (focusInside)
        selectEditor();
    previewToggled();
}

// Brings the preview and the engine in line with the split. observingPreview_ remembers whether
// the engine was started, so starts and stops stay paired even when this runs twice for the same
// state.
void GWViewController::previewToggled() {
    const bool visible = previewIsVisible();
    if (visible) {
        preview_->viewWillAppear();
        if (!observingPreview_)
            engine_->engine().startObserving(Product::preview);
    } else {
        preview_->viewWillDisappear();
        if (observingPreview_)
            engine_->engine().stopObserving(Product::preview);
    }
    observingPreview_ = visible;
}

// Exchanges the two sides whatever they are, without reading the preference, so it must run once
// per change of side. The flag flips only if the swap took place.
void GWViewController::swapPreview() {
    if (swapSubView(preview_->webView(), editorPane_))
        previewOnLeft_ = !previewOnLeft_;
}

void GWViewController::reloadPreview() { preview_->reloadPreview(); }

void GWViewController::togglePreviewLock() { preview_->setLocked(!preview_->locked()); }

// Refreshes the lock item's check mark from the preview's state; the item is made checkable first,
// as a mark needs that. Other items, and null, pass untouched, and the answer is true for all.
bool GWViewController::validateUserInterfaceItem(QAction* item) const {
    if (item && item->objectName() == QLatin1String("togglePreviewLock")) {
        item->setCheckable(true);
        item->setChecked(preview_->locked());
    }
    return true;
}

void GWViewController::selectEditor() {
    if (textView_)
        textView_->setFocus();
}
