// SPDX-License-Identifier: MIT
#include "appcore/shell/klb_static_web_view.h"

#include "platform/main_thread.h"
#include "platform/notification_center.h"
#include "platform/web_guard.h"

#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

namespace {

// The page asks its host through a small stand-in for the script-message bridge the
// pages were written for; messages sent before the channel is up wait in a queue.
QString bridgeScript() {
    QFile channel(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    const QString channelJs = channel.open(QIODevice::ReadOnly) ? QString::fromUtf8(channel.readAll()) : QString();
    // Qt's own script comes first because the bridge needs its QWebChannel constructor. Both %1
    // markers become the handler name, giving window.webkit.messageHandlers.staticWKHandler and
    // channel.objects.staticWKHandler. Once the channel is up, splice(0) empties the queue and
    // hands over the waiting messages in the order they were sent.
    return channelJs + QStringLiteral(R"JS(
(function() {
  var pending = [], handler = null;
  var post = function(body) { if (handler) handler.postMessage(body); else pending.push(body); };
  window.webkit = window.webkit || {};
  window.webkit.messageHandlers = window.webkit.messageHandlers || {};
  window.webkit.messageHandlers.%1 = { postMessage: post };
  if (typeof qt !== 'undefined' && qt.webChannelTransport) {
    new QWebChannel(qt.webChannelTransport, function(channel) {
      handler = channel.objects.%1;
      pending.splice(0).forEach(function(body) { handler.postMessage(body); });
    });
  }
})();
)JS")
                           .arg(QString::fromLatin1(kStaticWKHandler));
}

// The object the page's messages reach.
class ScriptHandler : public QObject {
    Q_OBJECT
public:
    // The controller is also the QObject parent, so the handler is deleted along with it and a raw
    // pointer is enough.
    explicit ScriptHandler(KLBStaticWKWebViewController* controller) : QObject(controller), controller_(controller) {}
public slots:
    // It has to be a public slot: the web channel exposes those to the page, which calls this one
    // as handler.postMessage(body).
    void postMessage(const QVariant& body) { controller_->didReceiveScriptMessage(body); }

private:
    KLBStaticWKWebViewController* controller_;
};

// Keeps the page's requests to what `staticPageMayLoad` allows.
class StaticPageInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    StaticPageInterceptor(KLBStaticWKWebViewController* controller, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent), controller_(controller) {}
    // The page address is read afresh for each request, so setContentURL must store the new
    // address before it starts a load. With the controller gone, every request is blocked.
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        if (!controller_ || !staticPageMayLoad(controller_->contentURL(), info.requestUrl()))
            info.block(true);
    }

private:
    QPointer<KLBStaticWKWebViewController> controller_;
};

class PolicyPage : public QWebEnginePage {
public:
    PolicyPage(KLBStaticWKWebViewController* controller, QObject* parent)
        : QWebEnginePage(parent), controller_(controller) {}

protected:
    // The ignored third argument tells whether the main frame navigates; frames inside the page
    // therefore follow the same policy.
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool) override {
        return !controller_ || controller_->decidePolicyForNavigationAction(url, type);
    }

private:
    QPointer<KLBStaticWKWebViewController> controller_;
};

} // namespace

KLBStaticWKWebViewController::KLBStaticWKWebViewController(platform::NotificationCenter* notifications,
                                                           QWidget* topView, QWidget* bottomView, QObject* parent)
    : QObject(parent), notifications_(notifications), topView_(topView), bottomView_(bottomView) {}

// Deregisters the script handler while the controller is still whole; its children and a view no
// window has adopted are destroyed after this body.
KLBStaticWKWebViewController::~KLBStaticWKWebViewController() { prepForShutdown(); }

// view_ is a QPointer and turns null when a window deletes the adopted view, so a later call
// builds a new one.
QWebEngineView* KLBStaticWKWebViewController::view() {
    if (!view_) loadView();
    return view_;
}

// Channel, scripts and interceptor are all attached to the page before the view gets it, so no
// document can load without them.
void KLBStaticWKWebViewController::loadView() {
    ownedView_ = std::make_unique<QWebEngineView>();
    view_ = ownedView_.get();
    auto* page = new PolicyPage(this, view_);
    page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    auto* channel = new QWebChannel(page);
    // The bridge script looks the object up under this same constant; a different name here would
    // leave the page's messages in its queue.
    channel->registerObject(QString::fromLatin1(kStaticWKHandler), new ScriptHandler(this));
    page->setWebChannel(channel);
    QWebEngineScript bridge;
    bridge.setName(QStringLiteral("staticWKBridge"));
    bridge.setSourceCode(bridgeScript());
    // Document creation comes before the page's own scripts, which may post at once. The main
    // world is needed because those scripts must see window.webkit, and without subframes only the
    // top document gets the bridge.
    bridge.setInjectionPoint(QWebEngineScript::DocumentCreation);
    bridge.setWorldId(QWebEngineScript::MainWorld);
    bridge.setRunsOnSubFrames(false);
    page->scripts().insert(bridge);
    QWebEngineScript clickGuard;
    clickGuard.setName(QStringLiteral("clickGuard"));
    clickGuard.setSourceCode(platform::untrustedClickGuardScript());
    clickGuard.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // A separate world shares the document but not its script variables, so page code cannot
    // redefine what the guard uses. It runs in subframes too, because links clicked there reach
    // the same navigation policy.
    clickGuard.setWorldId(QWebEngineScript::ApplicationWorld);
    clickGuard.setRunsOnSubFrames(true);
    page->scripts().insert(clickGuard);
    page->setUrlRequestInterceptor(new StaticPageInterceptor(this, page));
    view_->setPage(page);
    zoomFactor_ = 1.0;
}

// Runs on the main thread because it touches web engine objects. It may be called again, as
// happens when the window's destructor and then the controller's both do: by then no registered
// object remains. The loop walks a returned copy, so deregistering does not disturb it.
void KLBStaticWKWebViewController::prepForShutdown() {
    platform::MainThread::runSync([this] {
        if (!view_) return;
        if (QWebChannel* channel = view_->page()->webChannel())
            for (QObject* handler : channel->registeredObjects()) channel->deregisterObject(handler);
    });
}

void KLBStaticWKWebViewController::setContentURL(const QUrl& url) {
    // The same address still loads when no view exists yet.
    if (url == contentURL_ && view_) return;
    // Stored before the load starts, because the interceptor and the navigation policy both judge
    // by it.
    contentURL_ = url;
    // A page of ours runs only the scripts written into it.
    const std::optional<QByteArray> page = url.isLocalFile() ? localPageWithPolicy(url.toLocalFile()) : std::nullopt;
    // The address is passed along as the base, so relative links to pictures and style sheets
    // beside the page still resolve. Pages without a policy copy, such as web pages or oversized
    // files, are loaded by address.
    if (page)
        view()->page()->setContent(*page, QStringLiteral("text/html;charset=utf-8"), url);
    else
        view()->load(url);
}

// With no inline scripts the directive is "script-src file:"; with two it is "script-src file:
// hash1 hash2 'unsafe-hashes'". That keyword lets a listed hash also cover inline event handlers,
// so it is added only when there are hashes. Everything not named falls under default-src 'none'.
std::string localPagePolicy(const std::vector<std::string>& ownScripts) {
    std::string scripts = "file:";
    for (const std::string& script : ownScripts) scripts += " " + platform::scriptHashSource(script);
    if (!ownScripts.empty()) scripts += " 'unsafe-hashes'";
    return "default-src 'none'; script-src " + scripts +
           "; style-src file: 'unsafe-inline'; img-src file: data:; font-src file: data:; media-src file: data:; "
           "connect-src 'none'; frame-src 'none'; child-src 'none'; worker-src 'none'; object-src 'none'; "
           "form-action 'none'; base-uri 'none'";
}

std::optional<QByteArray> localPageWithPolicy(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kLocalPageLimit) return std::nullopt;
    const QByteArray page = file.readAll();
    // The hashes are taken from the very bytes that are served, as the browser compares them
    // exactly. The view points into page, which must stay alive and unchanged until the result is
    // built.
    const std::string_view text(page.constData(), size_t(page.size()));
    return QByteArray::fromStdString(
        platform::withContentSecurityPolicy(text, localPagePolicy(platform::inlineScriptsOf(text))));
}

// Factors accumulate: two steps of 1.1 give 1.21, and the page is sent that total, not the step.
// asprintf ignores the locale and writes a decimal point, as CSS requires.
void KLBStaticWKWebViewController::scaleBy(double factor) {
    zoomFactor_ *= factor;
    if (view_)
        view_->page()->runJavaScript(
            QStringLiteral("document.body.style.zoom = '%1'").arg(QString::asprintf("%f", zoomFactor_)));
}

void KLBStaticWKWebViewController::setZoomFactorTo(double factor) {
    // Expressed as a step from the current factor, which must not be zero: going from 1.25 to 1.5
    // scales by 1.2.
    scaleBy(static_cast<float>(factor / zoomFactor_));
}

bool KLBStaticWKWebViewController::decidePolicyForNavigationAction(const QUrl& url,
                                                                   QWebEnginePage::NavigationType type) {
    // Loads the page or its script asks for are followed.
    if (type == QWebEnginePage::NavigationTypeTyped || type == QWebEnginePage::NavigationTypeOther ||
        type == QWebEnginePage::NavigationTypeRedirect)
        return true;
    // Two absent hosts (local files) are not the same host.
    const QString host = contentURL_.host();
    // Scheme and port are not compared, only the host. Form submissions, reloads and back or
    // forward steps can pass only here, so a local page with no host follows none of them.
    if (!host.isEmpty() && url.host() == host) return true;
    // Only a link the user clicked goes outside (the page's click guard cancels clicks
    // its scripts make), and only to the desktop's web, mail and our own handlers.
    if (type == QWebEnginePage::NavigationTypeLinkClicked && platform::mayOpenOutside(url))
        QDesktopServices::openUrl(url);
    // Also reached after a link was handed to the desktop, so the view itself stays on its page.
    return false;
}

bool staticPageMayLoad(const QUrl& pageURL, const QUrl& url) {
    const QString scheme = url.scheme().toLower(), pageScheme = pageURL.scheme().toLower();
    if (scheme == QLatin1String("data") || scheme == QLatin1String("blob")) return true;
    const auto isWeb = [](const QString& s) { return s == QLatin1String("http") || s == QLatin1String("https"); };
    // A page from the web loads from the web; a page of ours reaches no network.
    if (isWeb(pageScheme)) return isWeb(scheme);
    if (pageURL.isLocalFile()) {
        if (!url.isLocalFile()) return false;
        // Only files beside the page (its pictures, style sheets and scripts).
        const QString page = QDir::cleanPath(pageURL.toLocalFile());
        // For a page /app/help/index.html the folder is /app/help, and /app/help/img/a.png passes.
        // The added slash keeps out /app/help2/a.png, and cleaning first turns /app/help/../x.png
        // into /app/x.png, which fails too. The root folder already ends in a slash.
        const QString folder = QFileInfo(page).path();
        const QString path = QDir::cleanPath(url.toLocalFile());
        return path == page || path.startsWith(folder.endsWith(u'/') ? folder : folder + u'/');
    }
    // Any other kind of page may load only from its own scheme and host.
    return scheme == pageScheme && url.host() == pageURL.host();
}

// The signal goes out before the notification. QJsonDocument holds only an array or object at its
// top, so the body travels in a one-element list and [0] unwraps it: "hi" becomes ["hi"] and then
// "hi" again.
void KLBStaticWKWebViewController::didReceiveScriptMessage(const QVariant& body) {
    emit scriptMessageReceived(body);
    if (notifications_)
        notifications_->post(kStaticWebViewCallback, this,
                             nlohmann::json::parse(QJsonDocument::fromVariant(QVariantList{body}).toJson().toStdString(),
                                                   nullptr, false)[0]);
}

KLBStaticWKWebViewWindowController::KLBStaticWKWebViewWindowController(const QUrl& contentURL,
                                                                       platform::NotificationCenter* notifications,
                                                                       QWidget* parent)
    : QMainWindow(parent), contentURL_(contentURL), controller_(new KLBStaticWKWebViewController(notifications)) {
    controller_->setParent(this);
    setGeometry(200, 200, kWidth, kHeight);
    controller_->setContentURL(contentURL);
    setCentralWidget(controller_->view());
    // Must follow setCentralWidget: the window now owns the view, and without this release the
    // controller's unique_ptr would delete it a second time.
    controller_->viewWasAdopted();
}

// This body runs before the base classes delete the child controller and the central view, so both
// still exist for the shutdown.
KLBStaticWKWebViewWindowController::~KLBStaticWKWebViewWindowController() { controller_->prepForShutdown(); }

QWebEngineView* KLBStaticWKWebViewWindowController::webView() const { return controller_->view(); }

void KLBStaticWKWebViewWindowController::zoomIn() {
    if (allowsMagnification_) controller_->scaleBy(kZoomStep);
}

void KLBStaticWKWebViewWindowController::zoomOut() {
    // The exact inverse of zoomIn's step, so one of each returns to the starting factor apart from
    // rounding.
    if (allowsMagnification_) controller_->scaleBy(1.0f / kZoomStep);
}

// The window flag makes it a top-level window even when it has a parent.
KLBTransientWindow::KLBTransientWindow(QWidget* parent) : QWidget(parent, Qt::Window) {}

// Activation matters beyond focus: the window closes itself on losing activation, which it must
// first have had.
void KLBTransientWindow::orderFront() {
    show();
    raise();
    activateWindow();
}

void KLBTransientWindow::orderBack() {
    lower();
    close();
}

void KLBTransientWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The event also arrives on becoming active, hence the isActiveWindow test. The visibility
    // test avoids a second close when deactivation is reported after the window was hidden, as
    // orderBack can cause.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible()) close();
}

#include "klb_static_web_view.moc"
