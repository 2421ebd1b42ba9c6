// SPDX-License-Identifier: MIT
// A window that shows one web page (as a rule a page of the application's resources):
// the page's messages to the handler "staticWKHandler"
// (window.webkit.messageHandlers.staticWKHandler.postMessage(body)) become the
// notification "StaticWebViewCallback" with the controller as object and the body as
// user info; navigation stays on the page's own host, every other link goes to the
// default browser when the user clicked it; the page loads only what
// `staticPageMayLoad` allows; the page can be zoomed. Main thread only.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QUrl>
#include <QWebEnginePage>

#include <optional>
#include <string>
#include <vector>

class QWebEngineView;
namespace platform {
class NotificationCenter;
}

inline constexpr const char* kStaticWebViewCallback = "StaticWebViewCallback";
inline constexpr const char* kStaticWKHandler = "staticWKHandler";

// Whether a page at `pageURL` may load `url`: a page from the web what the web serves
// (never a file), a local page only files in its own folder (never the network), any
// page data and blob addresses.
bool staticPageMayLoad(const QUrl& pageURL, const QUrl& url);

// A page of the application's own (a local file) is shown with a Content-Security-
// Policy that lets only its own scripts run: those written into it, by their hash, and
// script files beside it; it fetches nothing, frames nothing and submits no form.
// Pages are handed to the web engine whole, which takes at most 2 MB that way; a larger
// page is loaded as it is.
inline constexpr qint64 kLocalPageLimit = 1'500'000;
std::string localPagePolicy(const std::vector<std::string>& ownScripts);
// The page at `path` behind its policy; nothing when it cannot be read or is too large.
std::optional<QByteArray> localPageWithPolicy(const QString& path);

class KLBStaticWKWebViewController : public QObject {
    Q_OBJECT
public:
    // `notifications` (may be null) must outlive the controller.
    explicit KLBStaticWKWebViewController(platform::NotificationCenter* notifications = nullptr,
                                          QWidget* topView = nullptr, QWidget* bottomView = nullptr,
                                          QObject* parent = nullptr);
    ~KLBStaticWKWebViewController() override;

    // The web view, made on first use; the controller owns it until a window takes it.
    QWebEngineView* view();
    // A window took the view into its own widget tree: it owns it from now on.
    void viewWasAdopted() { (void)ownedView_.release(); }
    void prepForShutdown();

    QUrl contentURL() const { return contentURL_; }
    // Loads the page unless it is the one already set.
    void setContentURL(const QUrl& url);

    void scaleBy(double factor);
    void setZoomFactorTo(double factor);
    double zoomFactor() const { return zoomFactor_; }
    void setZoomFactor(double factor) { zoomFactor_ = factor; }

    // The navigation policy: true to follow; a link clicked away from the page's host
    // goes to the default browser (web, mail and x-zephnote links only).
    bool decidePolicyForNavigationAction(const QUrl& url, QWebEnginePage::NavigationType type);
    void didReceiveScriptMessage(const QVariant& body);

    QWidget* topView() const { return topView_; }
    QWidget* bottomView() const { return bottomView_; }

signals:
    void scriptMessageReceived(const QVariant& body);

private:
    void loadView();

    platform::NotificationCenter* notifications_;
    QPointer<QWidget> topView_, bottomView_;
    QPointer<QWebEngineView> view_;
    std::unique_ptr<QWebEngineView> ownedView_;
    QUrl contentURL_;
    double zoomFactor_ = 1.0;
};

class KLBStaticWKWebViewWindowController : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kWidth = 850;
    static constexpr int kHeight = 600;
    static constexpr float kZoomStep = 1.1f;

    explicit KLBStaticWKWebViewWindowController(const QUrl& contentURL,
                                                platform::NotificationCenter* notifications = nullptr,
                                                QWidget* parent = nullptr);
    ~KLBStaticWKWebViewWindowController() override;

    QUrl contentURL() const { return contentURL_; }
    QWebEngineView* webView() const;
    KLBStaticWKWebViewController* contentViewController() const { return controller_; }
    void zoomIn();
    void zoomOut();
    bool allowsMagnification() const { return allowsMagnification_; }
    void setAllowsMagnification(bool allows) { allowsMagnification_ = allows; }

private:
    QUrl contentURL_;
    KLBStaticWKWebViewController* controller_;
    bool allowsMagnification_ = false;
};

// A window that closes itself as soon as it stops being the active window.
class KLBTransientWindow : public QWidget {
    Q_OBJECT
public:
    explicit KLBTransientWindow(QWidget* parent = nullptr);
    void orderFront();
    void orderBack();

protected:
    void changeEvent(QEvent* event) override;
};
