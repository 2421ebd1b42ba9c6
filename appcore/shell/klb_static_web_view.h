// SPDX-License-Identifier: MIT
// A window that shows one web page (as a rule a page of the application's resources):
// the page's messages to the handler "staticWKHandler"
// (window.webkit.messageHandlers.staticWKHandler.postMessage(body)) become the
// notification "StaticWebViewCallback" with the controller as object and the body as
// user info; navigation stays on the page's own host, every other link goes to the
// default browser; the page can be zoomed. Main thread only.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QUrl>
#include <QWebEnginePage>

class QWebEngineView;
namespace platform {
class NotificationCenter;
}

inline constexpr const char* kStaticWebViewCallback = "StaticWebViewCallback";
inline constexpr const char* kStaticWKHandler = "staticWKHandler";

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

    // The navigation policy: true to follow; false sends the address to the default
    // browser.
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
