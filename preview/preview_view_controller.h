// SPDX-License-Identifier: MIT
// The preview beside the editor: the open note as HTML in a web view, kept current
// after every re-parse of the note's document engine.
//
// An engine update either loads the whole page again or, normally, replaces only the
// page's body by script, so style sheets, scripts and the scroll position survive. One
// update runs at a time; updates refused meanwhile fold into one final body refresh
// with the engine's newest HTML when the running one completes. After each update the
// page follows the editor's caret or stays where it was: a body refresh keeps the block
// the reader sees in place (whatever grew or shrank above it), a full reload returns to
// the old page's scroll position.
//
// Pages come from the preview's own URL scheme (preview_scheme.h) in a profile of the
// controller's own; the page is untrusted: its scripts do not run, it reads and fetches
// nothing but what it shows (preview_security.h), it cannot navigate the preview away,
// open windows or open a link the user did not click, and only the messages
// preview_bridge.h names reach the application, as the notification
// "PreviewWebViewCallback" (object: the controller).
//
// Threads: everything runs on the main thread. The engine's notification arrives on
// engine Q and is handed to the main thread without waiting, so engine Q never waits
// for the main thread; body-refresh scripts pass through "preview Q".
#pragma once

#include "editor/orv_engine.h"
#include "platform/notification_center.h"
#include "platform/serial_queue.h"
#include "platform/user_defaults.h"
#include "preview/gw_web_view.h"
#include "preview/preview_bridge.h"
#include "preview/preview_html.h"
#include "preview/preview_scheme.h"
#include "preview/preview_security.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QUrl>
#include <QWebEnginePage>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <QAbstractScrollArea>
class QWebEngineProfile;

inline constexpr const char* kPreviewWebViewCallback = "PreviewWebViewCallback";

class PreviewViewController : public QObject {
    Q_OBJECT
  public:
    // A finished update keeps the preview busy this long after its scroll, so a burst
    // of engine updates costs one final refresh rather than one each.
    static constexpr std::chrono::milliseconds kCompletionDelay{30};
    // A link navigation this soon after the user's click or key in the page is the
    // user's, and opens outside; later ones come from the page's scripts.
    static constexpr std::chrono::milliseconds kUserLinkWindow{1000};

    // `defaults` and `notifications` must outlive the controller.
    PreviewViewController(platform::UserDefaults& defaults, platform::NotificationCenter& notifications,
                          QObject* parent = nullptr);
    ~PreviewViewController() override;

    // The web view, made on first use. Whoever puts it into a widget tree owns it;
    // until then the controller does.
    GWWebView* webView();
    // The view is about to be shown or hidden. Its Show and Hide events call these,
    // unless the owner (a split view that collapses the view without hiding it) says
    // when the view appears.
    void viewWillAppear();
    void viewWillDisappear();
    void setFollowsViewVisibility(bool follows) { followsViewVisibility_ = follows; }

    void setORVEngine(editor::ORVEngine* engine);
    editor::ORVEngine* orvEngine() const { return engine_; }
    // The editor whose caret the page follows (a QTextEdit or a QPlainTextEdit).
    void setLinkedTextView(QAbstractScrollArea* view);
    QAbstractScrollArea* linkedTextView() const { return linkedTextView_; }

    QUrl baseURL() const;
    void setBaseURL(const QUrl& url);
    QUrl sandboxDirectory() const;
    void setSandboxDirectory(const QUrl& folder);
    QString cssPath() const;
    void setCssPath(const QString& path);
    bool enabled() const;
    void setEnabled(bool enabled);
    bool locked() const;
    void setLocked(bool locked);
    bool isUpdating() const;
    bool needsFinalUpdate() const;

    // Loading and updating.
    void orvEngineUpdated(); // any thread
    void loadHTMLFromFile();
    void updateSandboxAccess();
    void loadCompleteHTML();
    void loadHTMLFromORVEngine();
    std::string addJSToHTML(std::string_view html) const;
    // What pages may do now: "GWPreviewAllowRemoteContent", "GWPreviewAllowNoteScripts".
    preview::PageSecurity pageSecurity() const;
    void reloadPreview();
    void reloadWithHTML(std::string html, double offset);
    void refreshWithHTML(std::string html, double offset);
    void completePreviewWithOffset(double offset);
    // True to follow a navigation; a link clicked away from the note opens outside.
    bool decidePolicyForNavigationAction(const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame);
    void shutdownWebView();

    // Scrolling and zoom.
    double cursorHeightPercentage(QAbstractScrollArea* view) const;
    QPointF storedScrollPosition() const { return storedScrollPosition_; }
    void resetStoredScrollPosition() { storedScrollPosition_ = {}; }
    void updateCurrentScrollPosition();
    void scrollToProperPositionWithOffset(double offset);
    void scrollToMatchTextViewWithOffset(double offset);
    void scrollToPoint(QPointF point, double offset);
    double zoomFactor() const { return zoomFactor_; }
    void scaleBy(double factor);
    void setZoomFactorTo(double factor);
    void zoomIn();
    void zoomOut();
    void zoomPreviewDefault() { setZoomFactorTo(1.0); }
    void didReceiveScriptMessage(const preview::PreviewMessage& message);

    // What the page is served from.
    QWebEngineProfile* profile() const { return profile_.get(); }
    QWebEnginePage* page() const { return page_.get(); }
    preview::PreviewSchemeHandler* schemeHandler() const { return handler_; }
    QUrl pageURL() const { return pageURL_; }
    const QString& logContext() const { return logContext_; }
    // The HTML of the last body refresh that ran (tests and benchmarks).
    std::shared_ptr<const std::string> lastRefreshedHTML() const { return lastRefreshed_; }

  signals:
    // A body refresh was evaluated by the page.
    void bodyRefreshed();
    // An update completed (after its scroll and the completion delay).
    void updateCompleted();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    preview::PreviewFlags flags() const;
    std::string engineHTML() const;
    void loadPage(const std::string& page);
    void loadFinished(bool ok);
    void clearUpdating();
    // After a body refresh the page either keeps the reader's place itself, or (a page
    // just loaded) returns to the stored position.
    enum class Restore { readerPlace, storedPosition };
    void refreshBody(std::string html, double offset, Restore restore);
    // `forLoad`: the page the refresh was made for (loadsStarted_ when it began).
    void runRefreshScript(std::shared_ptr<QString> script, std::shared_ptr<const std::string> refreshed,
                          size_t from, size_t length, preview::PreviewFlags flags, uint64_t version, double offset,
                          Restore restore, uint64_t forLoad);
    // Completes the update of the page `forLoad`; a page loaded since completes its own.
    void completePreview(double offset, uint64_t forLoad);
    void logDebug(const char* text) const;
    void logError(const char* text) const;

    platform::UserDefaults& defaults_;
    platform::NotificationCenter& notifications_;
    QString logContext_;

    mutable std::recursive_mutex lock_; // the flags, the HTML to insert and the URLs
    bool isUpdating_ = false;
    bool needsFinalUpdate_ = false;
    // The owed update must load the page again: its head changed (a new style sheet).
    bool needsFinalReload_ = false;
    bool enabled_ = false;
    bool locked_ = false;
    std::optional<std::string> htmlToInsert_;
    QUrl baseURL_, sandboxDirectory_;
    QString cssPath_;

    bool followsViewVisibility_ = true;
    double cursorOffset_ = -1;
    double zoomFactor_ = 1.0;
    QPointF storedScrollPosition_;
    bool readerPlaceKept_ = false; // by the body refresh that is completing
    int loadsInFlight_ = 0; // loads this controller started and not yet finished
    uint64_t loadsStarted_ = 0; // loads this controller started: which page a completion is for
    QUrl pageURL_;
    std::shared_ptr<const std::string> lastRefreshed_;

    editor::ORVEngine* engine_ = nullptr;
    platform::NotificationCenter::Observation updatedObservation_, folderObservation_;
    QPointer<QAbstractScrollArea> linkedTextView_;

    preview::PreviewRequestInterceptor interceptor_; // outlives the profile that uses it
    std::unique_ptr<QWebEngineProfile> profile_;
    preview::PreviewSchemeHandler* handler_ = nullptr; // the profile's child
    std::unique_ptr<QWebEnginePage> page_;             // before the profile goes
    QPointer<GWWebView> webView_;
    const QObject* viewObject_ = nullptr; // compared only: its events arrive while it dies
    // Main-thread work posted from other threads and timers checks it first.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // On preview Q: the body the page was last sent, and its number.
    std::shared_ptr<const std::string> sentBody_;
    uint64_t sentBodyVersion_ = 0, sentVersion_ = 0;
    platform::SerialQueue previewQ_; // last: drained first
};
