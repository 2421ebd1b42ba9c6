// SPDX-License-Identifier: MIT
#include "preview/preview_view_controller.h"

#include "appcore/event_log.h"
#include "editor/engine_export.h"
#include "editor/folder_access.h"
#include "editor/orv_document_engine.h"
#include "platform/main_thread.h"
#include "platform/queue_names.h"
#include "platform/web_guard.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFile>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QUuid>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include <cstdio>
#include <utility>

namespace {

// The preview script shipped with the application.
const std::string& previewScript() {
    // Read once, on first use, and kept for the whole run; a failed read is kept as an empty
    // string too. The hashes in the page's policy are made from this text, so it must not change
    // between the hashing and the building of the page.
    static const std::string script = [] {
        QFile file(QStringLiteral(":/preview/preview.js"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }();
    return script;
}

// Reports each scroll while window.listenForScroll is true; setting that to false silences the
// reports without removing the listener. It posts through window.webkit.messageHandlers.zpHandler,
// so it must run in the main world, where the bridge script is injected.
constexpr const char* kScrollListenerScript =
    "window.listenForScroll = true; window.addEventListener(\"scroll\", () => { if (window.listenForScroll) { "
    "window.webkit.messageHandlers.zpHandler.postMessage( { 'scrollY' : window.scrollY} )}});";

// Brings the marked element to the caret's height in the view. %1 is the view's height and %2 the
// caret's distance from its top. With a view of 800, delta 400, a page of 2000 and the element at
// 1000, min(400, 1000 - 400) is 400: the page scrolls back 400 and the element stands mid-view.
// With the element at 1500 the page already stops at 1200, so min(400, 500 - 400) moves it back
// just 100, which again puts the element at 400.
constexpr const char* kFollowCaretScript =
    "var body = document.body, html = document.documentElement; var height = Math.max( body.scrollHeight, "
    "body.offsetHeight, html.clientHeight, html.scrollHeight, html.offsetHeight ); var target = "
    "document.querySelector(\"#ORVHTMLSCROLLPOINT\"); var boundRect; if (target != null) "
    "{target.scrollIntoView(true); boundRect = target.getBoundingClientRect(); } else { boundRect = "
    "DOMRect(0,0,0,0); } offset = window.scrollY + boundRect.top; viewHeight = %1; delta = %2; scrollAmount = "
    "Math.min(delta, (height - offset) - (viewHeight - delta)); window.scrollBy(0, -scrollAmount); [height, "
    "offset, viewHeight, delta, scrollAmount, boundRect.top]; ";

// The page of the preview: its navigations are the controller's to decide, and it opens
// no windows.
class PreviewPage : public QWebEnginePage {
  public:
    PreviewPage(QWebEngineProfile* profile, PreviewViewController* controller)
        : QWebEnginePage(profile), controller_(controller) {}

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        // A QPointer turns null when the controller is destroyed, and navigation is then refused.
        return controller_ && controller_->decidePolicyForNavigationAction(url, type, isMainFrame);
    }
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
    // Overridden with an empty body so that what a note writes to the console does not reach the
    // application's output.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}

  private:
    QPointer<PreviewViewController> controller_;
};

} // namespace

PreviewViewController::PreviewViewController(platform::UserDefaults& defaults,
                                             platform::NotificationCenter& notifications, QObject* parent)
    : QObject(parent), defaults_(defaults), notifications_(notifications),
      logContext_(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      previewQ_(std::string(platform::kPreviewQueueName)) {
    // A profile of its own: its scheme handler serves this preview's pages only, and
    // nothing is kept on disk.
    profile_ = std::make_unique<QWebEngineProfile>();
    // The profile is the handler's parent and deletes it, so handler_ is valid only as long as
    // profile_ is.
    handler_ = new preview::PreviewSchemeHandler(profile_.get());
    profile_->installUrlSchemeHandler(preview::kPreviewScheme, handler_);
    // The profile does not own the interceptor. It is a member of the controller, and
    // shutdownWebView destroys the profile before the members go.
    profile_->setUrlRequestInterceptor(&interceptor_);
    QWebEngineSettings* settings = profile_->settings();
    // Needed even when the note's own scripts are off: body refreshes, scrolling and zooming all
    // run as scripts in the page.
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);

    page_ = std::make_unique<PreviewPage>(profile_.get(), this);
    // The page owns the channel and the channel owns the message handler. The handler's callback
    // holds a bare `this`, which holds good because shutdownWebView deletes the page before the
    // controller is gone.
    auto* channel = new QWebChannel(page_.get());
    channel->registerObject(QString::fromLatin1(preview::kPreviewHandlerName),
                            new preview::PreviewMessageHandler(
                                [this](const preview::PreviewMessage& message) { didReceiveScriptMessage(message); },
                                channel));
    page_->setWebChannel(channel);
    QWebEngineScript bridge;
    bridge.setName(QStringLiteral("previewBridge"));
    bridge.setSourceCode(preview::bridgeScript());
    // Injected at document creation, so the bridge stands before scripts in the page post to it.
    // It goes to the main world, where the preview's scripts run, and subframes do not get it.
    bridge.setInjectionPoint(QWebEngineScript::DocumentCreation);
    bridge.setWorldId(QWebEngineScript::MainWorld);
    bridge.setRunsOnSubFrames(false);
    page_->scripts().insert(bridge);
    QWebEngineScript clickGuard;
    clickGuard.setName(QStringLiteral("clickGuard"));
    clickGuard.setSourceCode(platform::untrustedClickGuardScript());
    clickGuard.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // In a world of its own, the guard's variables are out of reach of the page's scripts. It also
    // runs in subframes, since a click can be made there too.
    clickGuard.setWorldId(QWebEngineScript::ApplicationWorld);
    clickGuard.setRunsOnSubFrames(true);
    page_->scripts().insert(clickGuard);
    connect(page_.get(), &QWebEnginePage::loadFinished, this, &PreviewViewController::loadFinished);
    // A renderer that died may leave a load without its end. If isUpdating_ stayed set, each later
    // refresh would just be noted as owed and never run, so the state is reset here.
    connect(page_.get(), &QWebEnginePage::renderProcessTerminated, this, [this] {
        clearUpdating();
        loadsInFlight_ = 0;
        logError("webViewWebContentProcessDidTerminate:");
    });
}

PreviewViewController::~PreviewViewController() { shutdownWebView(); }

// The view is made on first demand; until then orvEngineUpdated skips its work. The event filter
// turns the view's show and hide events into enabling and disabling the preview.
GWWebView* PreviewViewController::webView() {
    if (!webView_) {
        logDebug("configure Web View");
        webView_ = new GWWebView();
        viewObject_ = webView_.data();
        webView_->setPage(page_.get());
        webView_->installEventFilter(this);
        resetStoredScrollPosition();
    }
    return webView_;
}

// Acts only on events of the preview's own view and passes them on, so the view still handles its
// show and hide events itself.
bool PreviewViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == viewObject_ && followsViewVisibility_) {
        if (event->type() == QEvent::Show)
            viewWillAppear();
        else if (event->type() == QEvent::Hide)
            viewWillDisappear();
    }
    return QObject::eventFilter(watched, event);
}

// A preview that is already enabled returns early, so repeated show events do not load the page
// again. Enabling must come before the load, because loadHTMLFromORVEngine refuses while disabled.
void PreviewViewController::viewWillAppear() {
    if (enabled())
        return;
    logDebug("viewWillAppear");
    setEnabled(true);
    loadHTMLFromORVEngine();
}

void PreviewViewController::viewWillDisappear() {
    logDebug("viewWillDisappear");
    setEnabled(false);
}

// The old observers go first, so a null engine simply detaches the preview. Both new ones listen
// to this engine alone.
void PreviewViewController::setORVEngine(editor::ORVEngine* engine) {
    updatedObservation_.reset();
    folderObservation_.reset();
    engine_ = engine;
    if (!engine)
        return;
    // Delivered on engine Q: handed to the main thread without waiting for it.
    auto hop = [alive = alive_, this](void (PreviewViewController::*work)()) {
        // The callback holds a shared `alive` flag beside the bare `this`. shutdownWebView clears
        // the flag on the way out, so work that was still queued for the main thread returns
        // without touching the controller.
        return [alive, this, work](const platform::Notification&) {
            platform::MainThread::runAsync([alive, this, work] {
                if (*alive)
                    (this->*work)();
            });
        };
    };
    updatedObservation_ = notifications_.addObserver(kORVEngineDBUpdatedNotification, engine,
                                                     hop(&PreviewViewController::orvEngineUpdated));
    folderObservation_ = notifications_.addObserver(kORVEngineNearestParentFolderUpdatedNotification, engine,
                                                    hop(&PreviewViewController::updateSandboxAccess));
}

void PreviewViewController::setLinkedTextView(QAbstractScrollArea* view) { linkedTextView_ = view; }

// lock_ guards the base URL, the folder, the CSS path, the enabled, locked and update flags, and
// htmlToInsert_. Getters hand out copies, so callers hold no reference into guarded state.
QUrl PreviewViewController::baseURL() const {
    std::lock_guard lock(lock_);
    return baseURL_;
}

// Setting the same URL again loads nothing. The load starts with lock_ held and takes it again
// through enabled() and baseURL(), so lock_ has to be recursive.
void PreviewViewController::setBaseURL(const QUrl& url) {
    std::lock_guard lock(lock_);
    if (url == baseURL_)
        return;
    baseURL_ = url;
    loadHTMLFromFile();
}

QUrl PreviewViewController::sandboxDirectory() const {
    std::lock_guard lock(lock_);
    return sandboxDirectory_;
}

// Starts no load by itself, so for a new note the folder is set before the base URL: the load that
// setBaseURL starts reads both and gives up when one is empty.
void PreviewViewController::setSandboxDirectory(const QUrl& folder) {
    std::lock_guard lock(lock_);
    sandboxDirectory_ = folder;
}

QString PreviewViewController::cssPath() const {
    std::lock_guard lock(lock_);
    return cssPath_;
}

// Takes effect at the next page load; a refresh replaces just the body and does not read the path.
void PreviewViewController::setCssPath(const QString& path) {
    std::lock_guard lock(lock_);
    cssPath_ = path;
}

bool PreviewViewController::enabled() const {
    std::lock_guard lock(lock_);
    return enabled_;
}

void PreviewViewController::setEnabled(bool enabled) {
    std::lock_guard lock(lock_);
    enabled_ = enabled;
}

bool PreviewViewController::locked() const {
    std::lock_guard lock(lock_);
    return locked_;
}

// While locked, loads and refreshes are dropped, not queued, so unlocking loads the page afresh.
// The inner block gives up the lock before that load begins.
void PreviewViewController::setLocked(bool locked) {
    {
        std::lock_guard lock(lock_);
        locked_ = locked;
    }
    if (!locked)
        loadHTMLFromORVEngine();
}

bool PreviewViewController::isUpdating() const {
    std::lock_guard lock(lock_);
    return isUpdating_;
}

bool PreviewViewController::needsFinalUpdate() const {
    std::lock_guard lock(lock_);
    return needsFinalUpdate_;
}

// Used where an update ends without reaching completePreview: a failed load, a dead renderer, or
// HTML without a body.
void PreviewViewController::clearUpdating() {
    std::lock_guard lock(lock_);
    isUpdating_ = false;
}

preview::PreviewFlags PreviewViewController::flags() const {
    preview::PreviewFlags f;
    f.shouldHighlight = defaults_.boolForKey("GWPreviewLinkHighlight");
    f.shouldWikiLink = defaults_.boolForKey("GWSupportWikiLinks");
    // Either math library turns the flag on.
    f.shouldRenderMath = defaults_.boolForKey("GWPreviewLinkKaTeX") || defaults_.boolForKey("GWPreviewLinkMathJax");
    return f;
}

std::string PreviewViewController::engineHTML() const {
    if (!engine_)
        return {};
    return engine_->previewHTML().value_or(std::string());
}

// Refreshes the body in place unless the user wants a full reload each time. Without a linked text
// view the caret offset is 0, the top of the view.
void PreviewViewController::orvEngineUpdated() {
    platform::MainThread::runAsync([this, alive = alive_] {
        if (!*alive)
            return;
        // A collapsed preview skips updates; it loads afresh when it shows again.
        if (!webView_ || !webView_->isVisible() || !enabled())
            return;
        const double offset = linkedTextView_ ? cursorHeightPercentage(linkedTextView_) : 0;
        if (defaults_.boolForKey("GWAlwaysReloadPreview"))
            reloadWithHTML(engineHTML(), offset);
        else
            refreshWithHTML(engineHTML(), offset);
    });
}

void PreviewViewController::loadHTMLFromFile() {
    if (enabled() && !locked())
        updateSandboxAccess();
    else
        logDebug("loadHTMLFromFile preview not enabled");
}

// Sets the folders a page may read, then loads the page. It also runs when the engine reports a
// new common folder of its assets. With the base URL or the folder empty it changes nothing and
// loads nothing.
void PreviewViewController::updateSandboxAccess() {
    const QUrl base = baseURL(), folder = sandboxDirectory();
    if (base.isEmpty() || folder.isEmpty())
        return;
    logDebug("loadHTMLFromFile");
    // Reading is granted by the scheme handler: the note's folder, and the assets'
    // common folder when the user granted it.
    QStringList readable{folder.toLocalFile()};
    if (engine_)
        if (const std::optional<std::string> assets = engine_->database().nearestParentFolder();
            assets && editor::FolderAccess(defaults_, nullptr).loadSecurityBookmarkForFolder(*assets))
            readable.append(QString::fromStdString(*assets));
    handler_->setReadableFolders(readable);
    // A new note's page starts at the top.
    resetStoredScrollPosition();
    {
        // HTML waiting from an earlier reload may belong to the previous note; left here,
        // loadFinished would put it into the new page.
        std::lock_guard lock(lock_);
        htmlToInsert_.reset();
    }
    loadHTMLFromORVEngine();
}

// With both addresses known it takes the longer way, which also renews the readable folders and
// sends the page back to its top.
void PreviewViewController::loadCompleteHTML() {
    if (!baseURL().isEmpty() && !sandboxDirectory().isEmpty())
        loadHTMLFromFile();
    else
        loadHTMLFromORVEngine();
}

std::string PreviewViewController::addJSToHTML(std::string_view html) const {
    return preview::addJSToHTML(html, previewScript(), flags());
}

preview::PageSecurity PreviewViewController::pageSecurity() const {
    return {defaults_.boolForKey(preview::kAllowRemoteContentKey), defaults_.boolForKey(preview::kAllowNoteScriptsKey)};
}

// Builds the whole page and loads it. isUpdating_ is set here and stays set until completePreview,
// loadFinished or a failure clears it; refreshes that arrive meanwhile are recorded as owed.
void PreviewViewController::loadHTMLFromORVEngine() {
    if (!enabled() || locked()) {
        logDebug("loadHTMLFromORVEngine preview not enabled");
        return;
    }
    {
        std::lock_guard lock(lock_);
        isUpdating_ = true;
    }
    logDebug("loadHTMLFromORVEngine");
    editor::HtmlHeaderOptions options;
    options.includeCSS = defaults_.boolForKey("GWIncludeCSS");
    options.katex = defaults_.boolForKey("GWPreviewLinkKaTeX");
    options.mathJax = defaults_.boolForKey("GWPreviewLinkMathJax");
    options.highlight = defaults_.boolForKey("GWPreviewLinkHighlight");
    options.libraryBase = preview::libraryBase();
    const QString css = cssPath();
    const std::optional<std::string> cssFile = css.isEmpty() ? std::nullopt : std::optional(css.toStdString());
    // Only the scripts we put in run: they are known before the note's HTML is added.
    const preview::PageSecurity security = pageSecurity();
    // The hashes cover the exact text of each script, so these must come from the same options and
    // flags as the page built below. A single differing character would give another hash, and the
    // script would not run. The second call passes empty HTML to get the preview's own scripts
    // alone.
    std::vector<std::string> ownScripts = platform::inlineScriptsOf(editor::scriptHeaders(options));
    for (std::string& script : platform::inlineScriptsOf(addJSToHTML({})))
        ownScripts.push_back(std::move(script));
    const std::string page =
        platform::withContentSecurityPolicy(addJSToHTML(editor::addCSSToHTML(cssFile, engineHTML(), options)),
                                           preview::contentSecurityPolicy(security, ownScripts));
    // Waits for the main thread, which is why the block may capture the local page and settings by
    // reference. The switches are set before the load, so the new page's first requests already
    // meet them.
    platform::MainThread::runSync([&] {
        interceptor_.setAllowRemoteContent(security.allowRemoteContent);
        interceptor_.setAllowNoteScripts(security.allowNoteScripts);
        handler_->setServesScripts(security.allowNoteScripts);
        loadPage(page);
    });
}

void PreviewViewController::loadPage(const std::string& page) {
    logDebug("loadHTMLString:");
    // Set before the load starts, because decidePolicyForNavigationAction recognizes the preview's
    // own load by comparing with it.
    pageURL_ = preview::pageURLForNote(baseURL());
    // The new page holds no body of ours: the next refresh sends it whole.
    previewQ_.async([this] { sentBody_.reset(); });
    // The page must be in place before load(), which makes the engine ask the handler for it.
    handler_->setPage(pageURL_, QByteArray::fromStdString(page));
    ++loadsInFlight_;
    // loadsInFlight_ goes down again in loadFinished, while loadsStarted_ only grows. An update
    // remembers its value to find out later whether another page has been loaded since.
    ++loadsStarted_;
    page_->load(pageURL_);
}

void PreviewViewController::loadFinished(bool ok) {
    if (loadsInFlight_ == 0)
        return; // not a load of ours (an anchor followed inside the page)
    --loadsInFlight_;
    if (!ok) {
        clearUpdating();
        logError("webView:didFailNavigation:");
        return;
    }
    // The listener belongs to the document, so each newly loaded page needs it again.
    page_->runJavaScript(QString::fromLatin1(kScrollListenerScript), QWebEngineScript::MainWorld);
    std::optional<std::string> insert;
    {
        // Taking the waiting HTML and clearing isUpdating_ happen under one lock. refreshBody
        // returns at once while isUpdating_ is set, so the HTML would not be inserted if the flag
        // stayed on.
        std::lock_guard lock(lock_);
        insert.swap(htmlToInsert_);
        if (insert)
            isUpdating_ = false;
    }
    if (insert) {
        logDebug("didFinishNavigation");
        logDebug("do refreshWithHTML");
        // The fresh page stands at its top: it returns to the position the old one had.
        refreshBody(std::move(*insert), cursorOffset_, Restore::storedPosition);
    } else {
        logDebug("webView:didFinishNavigation:");
        completePreviewWithOffset(cursorOffset_);
    }
}

void PreviewViewController::reloadPreview() {
    if (locked())
        return;
    // Each load reads from the scheme handler: no cache to clear.
    reloadWithHTML(engineHTML(), cursorOffset_);
}

// Loads a fresh page, after which loadFinished inserts `html` into it. During a running update it
// just marks an update and a reload as owed, and completePreview carries them out with the
// engine's HTML of that moment.
void PreviewViewController::reloadWithHTML(std::string html, double offset) {
    {
        std::lock_guard lock(lock_);
        if (locked_)
            return;
        // Stored before the checks below, so a page load already under way picks up the newest
        // HTML when it finishes.
        htmlToInsert_ = std::move(html);
        if (!enabled_) {
            logDebug("reloadWithHTML: preview not enabled");
            return;
        }
        if (isUpdating_) {
            needsFinalUpdate_ = true;
            needsFinalReload_ = true;
            logDebug("Needs final update from reloadWithHTML attempt");
            return;
        }
        isUpdating_ = true;
        logDebug("reloadWithHTML:");
    }
    // Asked while the old page still stands; loadFinished then returns the new page to this
    // position.
    updateCurrentScrollPosition();
    cursorOffset_ = offset;
    loadHTMLFromORVEngine();
}

void PreviewViewController::refreshWithHTML(std::string html, double offset) {
    refreshBody(std::move(html), offset, Restore::readerPlace);
}

// Replaces the body of the loaded page. `restore` tells where the reader ends up: readerPlace
// keeps the place held now, storedPosition goes back to the offset saved before a reload.
void PreviewViewController::refreshBody(std::string html, double offset, Restore restore) {
    {
        std::lock_guard lock(lock_);
        if (locked_)
            return;
        if (isUpdating_) {
            needsFinalUpdate_ = true;
            logDebug("Needs final update from refreshWithHTML attempt");
            return;
        }
        isUpdating_ = true;
        logDebug("refreshWithHTML:");
    }
    // After a reload the fresh page stands at 0, and reading that would overwrite the saved
    // offset.
    if (restore == Restore::readerPlace)
        updateCurrentScrollPosition();
    const std::optional<std::string_view> body = preview::bodyOfHTML(html);
    if (!body) {
        if (html.find("<body>") == std::string::npos)
            std::fputs("ERROR: Attempt to update preview without <body>\n", stderr);
        // Nothing was sent to the page, so no completion will follow; without this the preview
        // would wait forever.
        clearUpdating();
        logError("Failed to refreshWithHTML");
        return;
    }
    // The script is made on preview Q: comparing and escaping a large body would hold
    // up typing. The page gets only what changed since the body it holds.
    const size_t from = size_t(body->data() - html.data()), length = body->size();
    auto refreshed = std::make_shared<const std::string>(std::move(html));
    // The flags are read here, on the caller's thread, and travel with the work. The shared string
    // keeps the body alive through preview Q, the main thread and the page's answer.
    previewQ_.async([this, alive = alive_, refreshed, from, length, flags = flags(), offset, restore,
                     forLoad = loadsStarted_] {
        const std::string_view newBody = std::string_view(*refreshed).substr(from, length);
        // The version, the last body and its version are used only in work on preview Q. With body
        // 4 sent last, the change to body 5 names both numbers, so the page can tell whether it
        // holds the body the change starts from.
        const uint64_t version = ++sentVersion_;
        std::string script = sentBody_ ? preview::changeScript(preview::changeBetweenBodies(*sentBody_, newBody),
                                                               flags, sentBodyVersion_, version)
                                       : preview::refreshScript(newBody, flags, version);
        // Recorded as soon as the script is made, before the page has answered, so the next
        // refresh is compared with this body.
        sentBody_ = std::make_shared<const std::string>(newBody);
        sentBodyVersion_ = version;
        runRefreshScript(std::make_shared<QString>(QString::fromStdString(script)), refreshed, from, length, flags,
                         version, offset, restore, forLoad);
    });
}

// Hops to the main thread, runs the script and reads its answer: false means the change did not
// fit, so the whole body is sent under the same version; a string is an error text; other answers
// count as success. A failed script still completes the update, so that the preview does not stay
// marked as updating.
void PreviewViewController::runRefreshScript(std::shared_ptr<QString> script,
                                             std::shared_ptr<const std::string> refreshed, size_t from,
                                             size_t length, preview::PreviewFlags flags, uint64_t version,
                                             double offset, Restore restore, uint64_t forLoad) {
    // From preview Q.
    platform::MainThread::runAsync([this, alive = alive_, script, refreshed, from, length, flags, version, offset,
                                    restore, forLoad] {
        if (!*alive)
            return;
        // The answer comes later, perhaps after a shutdown, so `alive` is checked again inside the
        // callback.
        page_->runJavaScript(
            *script, QWebEngineScript::MainWorld,
            [this, alive, refreshed, from, length, flags, version, offset, restore, forLoad](const QVariant& result) {
                if (!*alive)
                    return;
                if (result.typeId() == QMetaType::Bool && !result.toBool()) {
                    // The page does not hold the body the change was made against (a
                    // page loaded since, or its script replaced): send it whole.
                    previewQ_.async([this, refreshed, from, length, flags, version, offset, restore, forLoad] {
                        const std::string script =
                            preview::refreshScript(std::string_view(*refreshed).substr(from, length), flags, version);
                        runRefreshScript(std::make_shared<QString>(QString::fromStdString(script)), refreshed, from,
                                         length, flags, version, offset, restore, forLoad);
                    });
                    return;
                }
                const bool failed = result.typeId() == QMetaType::QString;
                if (failed)
                    std::fprintf(stderr, "javascript error updating HTML: %s\n", result.toString().toUtf8().constData());
                // The page's script kept the reader's place as it changed the body; a
                // restore to the offset read before would undo what the browser did
                // meanwhile for content above the view (pictures that loaded or failed).
                readerPlaceKept_ = restore == Restore::readerPlace && !failed;
                lastRefreshed_ = refreshed;
                emit bodyRefreshed();
                completePreview(offset, forLoad);
            });
    });
}

void PreviewViewController::completePreviewWithOffset(double offset) { completePreview(offset, loadsStarted_); }

// Scrolls at once, but ends the update only after kCompletionDelay. If the update began at load 3
// and load 4 has started by then, the counts differ and this completion leaves the flags for load
// 4.
void PreviewViewController::completePreview(double offset, uint64_t forLoad) {
    scrollToProperPositionWithOffset(offset);
    QTimer::singleShot(kCompletionDelay, this, [this, offset, forLoad] {
        // A page loaded since the update began (another note opened) belongs to a later
        // update, which completes when that page has loaded. An update owed now would go
        // to the page being replaced and be lost with it, leaving the new page as its
        // load began: a blank preview when the note's HTML was not made yet.
        if (loadsStarted_ != forLoad)
            return;
        bool owed = false, reload = false;
        {
            // The flags are copied and cleared together, before the owed update starts. That
            // update checks isUpdating_ itself and would only be marked as owed again if the flag
            // were still set.
            std::lock_guard lock(lock_);
            owed = needsFinalUpdate_;
            reload = needsFinalReload_;
            isUpdating_ = false;
            needsFinalUpdate_ = false;
            needsFinalReload_ = false;
        }
        logDebug("completePreviewWithOffset");
        if (owed) {
            logDebug("Perform final update");
            if (reload)
                reloadWithHTML(engineHTML(), offset);
            else
                refreshWithHTML(engineHTML(), offset);
        }
        emit updateCompleted();
    });
}

// Returns true for what may load in the preview itself. Other addresses are refused here, and a
// clicked link may be handed to the desktop instead.
bool PreviewViewController::decidePolicyForNavigationAction(const QUrl& url, QWebEnginePage::NavigationType type,
                                                            bool isMainFrame) {
    // A note's own frames load what they load; they cannot move the preview itself.
    if (!isMainFrame)
        return true;
    // For example, the page's address followed by "#fn1" equals pageURL_ once the fragment is
    // gone.
    const QUrl bare = url.adjusted(QUrl::RemoveFragment);
    // The preview's own loads, and anchors inside the page (footnotes).
    if (bare == pageURL_)
        return true;
    // A link relative to the page arrives as an address of the preview's scheme; it is turned back
    // into a file URL so that it can be compared with the note's URL and opened outside.
    const QUrl target = preview::fileURLForPreviewURL(url).value_or(url);
    const QUrl base = baseURL();
    // Two absent hosts (local files) are not the same host.
    if (!base.host().isEmpty() && target.host() == base.host())
        return true;
    if (!base.isEmpty() && target.scheme() == base.scheme() && target.path() == base.path())
        return true;
    // Only a link the user clicked opens outside (the page's click guard cancels clicks
    // a script made); a page's own attempts to navigate (scripts, forms, redirects) are
    // refused, and so is any scheme but the few the desktop may open for a note.
    if (type == QWebEnginePage::NavigationTypeLinkClicked && platform::mayOpenOutside(target) &&
        webView_ && webView_->hadUserInputWithin(kUserLinkWindow))
        QDesktopServices::openUrl(target);
    return false;
}

// The order matters: `alive` is cleared first so queued callbacks do nothing, and the page goes
// before the profile it was made with, as Qt WebEngine requires. No load or script may be started
// afterwards, since page_ and handler_ no longer exist.
void PreviewViewController::shutdownWebView() {
    logDebug("shutdownWebView");
    *alive_ = false;
    updatedObservation_.reset();
    folderObservation_.reset();
    // A view without a parent belongs to the controller and is deleted. One with a parent is left
    // to it and merely loses the page, which is destroyed next.
    if (webView_ && !webView_->parent())
        delete webView_;
    else if (webView_)
        webView_->setPage(nullptr);
    page_.reset();
    profile_.reset();
}

// Gives the middle of the caret as a fraction of the visible height: a caret 20 high at y 190 in a
// view of 400 gives (10 + 190) / 400 = 0.5. A caret scrolled out of view gives a value below 0 or
// above 1.
double PreviewViewController::cursorHeightPercentage(QAbstractScrollArea* view) const {
    const int visible = view->viewport()->height();
    QRect caret;
    if (auto* text = qobject_cast<QTextEdit*>(view))
        caret = text->cursorRect();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(view))
        caret = plain->cursorRect();
    else
        return -1; // no caret to follow
    if (visible <= 0)
        return 0;
    return (caret.height() * 0.5 + caret.y()) / visible;
}

void PreviewViewController::updateCurrentScrollPosition() {
    // Read in the application's own script world, where the page cannot stand in its
    // own value for the scroll offset.
    page_->runJavaScript(QStringLiteral("window.scrollY;"), QWebEngineScript::ApplicationWorld,
                         [this, alive = alive_](const QVariant& answer) {
                             if (!*alive)
                                 return;
                             bool ok = false;
                             // The answer arrives after this method has returned. One that is not
                             // a number leaves the stored position as it was.
                             const double y = answer.toDouble(&ok);
                             if (ok)
                                 storedScrollPosition_ = QPointF(0, y);
                         });
}

void PreviewViewController::scrollToProperPositionWithOffset(double offset) {
    // The flag holds for one completion: it is read and cleared together, so it cannot suppress
    // the restore of a later update.
    const bool placeKept = std::exchange(readerPlaceKept_, false);
    // In this mode the caret alone decides the position, and the stored offset is not restored,
    // even when the window is inactive and nothing scrolls.
    if (defaults_.boolForKey("GWSyncPreviewLocationWhileTyping")) {
        if (webView_ && webView_->window()->isActiveWindow())
            scrollToMatchTextViewWithOffset(offset);
        return;
    }
    // The lambda reads storedScrollPosition_ when it runs, not now, so an offset that arrives in
    // between is used.
    if (!placeKept)
        QTimer::singleShot(0, this, [this, offset] { scrollToPoint(storedScrollPosition_, offset); });
}

void PreviewViewController::scrollToMatchTextViewWithOffset(double offset) {
    // -1 is what cursorHeightPercentage returns for a view that has no caret.
    if (offset == -1 || !webView_)
        return;
    const int height = webView_->height();
    // The fraction becomes pixels of the web view: 0.5 of a height of 800 gives a delta of 400.
    const QString script = QString::fromLatin1(kFollowCaretScript).arg(height).arg(static_cast<int>(offset * height));
    page_->runJavaScript(script, QWebEngineScript::MainWorld);
}

void PreviewViewController::scrollToPoint(QPointF point, double) {
    // The web view has no scroll view around it, so the offset moves nothing here.
    page_->runJavaScript(QString::asprintf("window.scrollTo(%f,%f)", point.x(), point.y()),
                         QWebEngineScript::ApplicationWorld);
}

// Factors multiply onto the current zoom: 1.0 scaled by 1.1 and again by 1.1 gives 1.21. The page
// is given the total, then reports the change through the same handler as the scroll listener.
void PreviewViewController::scaleBy(double factor) {
    zoomFactor_ *= factor;
    page_->runJavaScript(QString::asprintf("document.body.style.zoom = '%f'; "
                                           "window.webkit.messageHandlers.zpHandler.postMessage( { 'zoomChanged' : 1} )",
                                           zoomFactor_),
                         QWebEngineScript::MainWorld);
}

// Passes the ratio to the current zoom: from 1.1 to 2.2 is a scale by 2. The factor must be above
// zero, because a stored 0 would be the divisor next time.
void PreviewViewController::setZoomFactorTo(double factor) { scaleBy(static_cast<float>(factor / zoomFactor_)); }

void PreviewViewController::zoomIn() { scaleBy(1.1f); }

// The inverse of zoomIn, so one step each way returns to the same zoom, apart from rounding.
void PreviewViewController::zoomOut() { scaleBy(1.0f / 1.1f); }

// Passes a page's message on as a notification with this controller as its sender, so observers
// can tell previews apart. Messages from a disabled preview are dropped.
void PreviewViewController::didReceiveScriptMessage(const preview::PreviewMessage& message) {
    if (!enabled())
        return;
    notifications_.post(kPreviewWebViewCallback, this, message.userInfo());
}

// Each entry carries logContext_, an identifier made once per controller, which ties the lines of
// one preview together.
void PreviewViewController::logDebug(const char* text) const {
    event_log_add_debug_event(EVENT_DOMAIN_PREVIEW, text, logContext_.toUtf8().constData());
}

void PreviewViewController::logError(const char* text) const {
    event_log_add_error(EVENT_DOMAIN_PREVIEW, text, logContext_.toUtf8().constData());
}
