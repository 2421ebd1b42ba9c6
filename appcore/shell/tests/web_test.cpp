// SPDX-License-Identifier: MIT
#include "appcore/event_log.h"
#include "appcore/shell/klb_announcement_helper.h"
#include "appcore/shell/klb_static_web_view.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"
#include "appcore/shell/tests/local_http_server.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QSignalSpy>
#include <QTemporaryDir>
#include "testsupport/qtest_in_gtest.h"
#include <QWebEngineView>

#include <cstdlib>
#include <string>

namespace {

// Stands in for the default browser: records what it was asked to open.
class BrowserRecorder : public QObject {
    Q_OBJECT
public:
    // Qt calls the handler by its slot name, so open must stay a slot of a Q_OBJECT class. Only
    // these three schemes are caught; a URL of another scheme would not be recorded.
    BrowserRecorder() {
        for (const char* scheme : {"http", "https", "file"}) QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    // The handlers are registered for the whole process, so they must go before this object does;
    // otherwise a later openUrl would still be routed to it.
    ~BrowserRecorder() override {
        for (const char* scheme : {"http", "https", "file"}) QDesktopServices::unsetUrlHandler(scheme);
    }
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

// An event log in the test's private data folder.
struct ScopedLog {
    // Needs XDG_DATA_HOME to be set. The log is shared by the process, so tests declare a
    // ScopedLog first: it is then destroyed last, after the objects that write to it.
    ScopedLog() {
        const std::string path = std::string(std::getenv("XDG_DATA_HOME")) + "/web-test.log";
        event_log_init(path.c_str());
    }
    ~ScopedLog() { event_log_shutdown(); }
    // Copies the description before the entry is freed. No entry, or one without a description,
    // gives an empty string.
    static std::string latestWarning() {
        event_log_entry* entry = event_log_retrieve_latest(EVENT_PRIORITY_WARNING, EVENT_DOMAIN_APPLICATION);
        std::string text = entry && entry->description ? entry->description : "";
        log_event_free(entry);
        return text;
    }
};

// Call this before the event loop has had a chance to finish the load, since the spy sees only
// signals sent after it is made. A timeout and a load that ends in failure both return false.
bool waitForLoad(QWebEngineView* view, int timeoutMs = 20000) {
    QSignalSpy loaded(view, &QWebEngineView::loadFinished);
    return loaded.wait(timeoutMs) && loaded.front().front().toBool();
}

// The user's own click at the middle of the element with the id `id`.
void userClick(QWebEngineView* view, const char* id) {
    // The callback writes to these locals by reference, so the function must not go on until done
    // is set.
    QVariantList at;
    bool done = false;
    // Takes the first client rectangle, in viewport coordinates, and gives its centre as a list of
    // x and y.
    view->page()->runJavaScript(QStringLiteral("var r = document.getElementById('%1').getClientRects()[0]; "
                                               "[r.left + r.width / 2, r.top + r.height / 2]")
                                    .arg(QLatin1String(id)),
                                [&](const QVariant& v) {
                                    at = v.toList();
                                    done = true;
                                });
    QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
    ASSERT_EQ(at.size(), 2);
    // The event goes to the focus proxy, the child widget through which a web view takes its
    // input. Page coordinates serve as widget coordinates only at zoom factor 1, so click before
    // changing the zoom.
    QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, QPoint(int(at[0].toDouble()), int(at[1].toDouble())));
}

} // namespace

TEST(KLBStaticWKWebViewController, NavigationKeepsToThePagesHost) {
    BrowserRecorder browser;
    LocalHttpServer server;
    server.answer("/page", {200, "<html><body>hi</body></html>", "text/html"});
    KLBStaticWKWebViewController controller;
    controller.setContentURL(server.url("/page"));
    using P = QWebEnginePage;
    const QUrl sameHost = server.url("/other");
    QUrl foreign = sameHost;
    // Only the host name differs from sameHost. Scheme, port and path stay equal, so the answers
    // below depend on the host alone.
    foreign.setHost("localhost");
    // For a foreign host the navigation type decides: what the user sets off in the page is
    // refused, while typed and other loads, which the page's own loading uses, go through.
    const struct {
        QUrl url;
        P::NavigationType type;
        bool followed;
    } cases[] = {
        {sameHost, P::NavigationTypeLinkClicked, true},
        {foreign, P::NavigationTypeLinkClicked, false},
        {foreign, P::NavigationTypeFormSubmitted, false},
        {foreign, P::NavigationTypeBackForward, false},
        {foreign, P::NavigationTypeReload, false},
        {foreign, P::NavigationTypeTyped, true}, // the page's own loads
        {foreign, P::NavigationTypeOther, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(controller.decidePolicyForNavigationAction(c.url, c.type), c.followed)
            << c.url.toString().toStdString() << " " << c.type;
    // Only a clicked link goes to the browser: forms, history and reloads do not.
    EXPECT_EQ(browser.opened, (QList<QUrl>{foreign}));

    // Two local files have no host in common.
    KLBStaticWKWebViewController local;
    // The hosts of both file URLs are empty and so equal as text; a plain comparison of host
    // strings would let this link through.
    local.setContentURL(QUrl::fromLocalFile("/usr/share/doc/zephnote/README.md"));
    EXPECT_FALSE(local.decidePolicyForNavigationAction(QUrl::fromLocalFile("/tmp/other.html"),
                                                       P::NavigationTypeLinkClicked));
    // Nor do links the desktop would hand to other programs.
    for (const char* url : {"file:///etc/passwd", "smb://host/share", "apt:foo", "javascript:alert(1)"})
        EXPECT_FALSE(controller.decidePolicyForNavigationAction(QUrl(url), P::NavigationTypeLinkClicked)) << url;
    // The recorder also handles the file scheme, so a refused file link passed on to the desktop
    // would raise this count.
    EXPECT_EQ(browser.opened.size(), 1);
}

TEST(KLBStaticWKWebViewController, APageLoadsOnlyFromWhereItCameFrom) {
    const QUrl web("https://help.example.org/news/1.html"), local = QUrl::fromLocalFile("/usr/share/zephnote/guide/index.html");
    // A web page may load http, https and data URLs, but no files. A local page may load only
    // files in its own folder or below, compared after ".." is resolved: guide/../secret.txt is
    // /usr/share/zephnote/secret.txt, which lies outside. The guidebook row shows that the folder
    // must match as a whole name, not just as leading letters.
    const struct {
        QUrl page;
        const char* url;
        bool allowed;
    } cases[] = {
        {web, "https://cdn.example.net/style.css", true},
        {web, "http://help.example.org/pic.png", true},
        {web, "file:///etc/passwd", false},
        {web, "data:image/png;base64,AAAA", true},
        {local, "file:///usr/share/zephnote/guide/pic.png", true},
        {local, "file:///usr/share/zephnote/guide/sub/x.css", true},
        {local, "file:///usr/share/zephnote/guide/../secret.txt", false},
        {local, "file:///usr/share/zephnote/guidebook/x.css", false},
        {local, "file:///etc/passwd", false},
        {local, "https://example.org/pixel.png", false},
        {local, "ftp://example.org/x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(staticPageMayLoad(c.page, QUrl(QString::fromLatin1(c.url))), c.allowed)
            << c.page.toString().toStdString() << " " << c.url;
}

TEST(KLBStaticWKWebViewWindowController, APageRefusesForeignLinksAndPassesItsMessagesOn) {
    BrowserRecorder browser;
    LocalHttpServer server;
    // The same port under another host name. No answer is set up for this path, because the link
    // should end at the recorder and not at the server.
    const QByteArray foreign = "http://localhost:" + QByteArray::number(server.port()) + "/elsewhere";
    // The script posts its message while the page loads; the two links are for the clicks further
    // down.
    server.answer("/welcome", {200,
                               "<html><body><a id='away' href='" + foreign + "'>away</a>"
                               "<a id='stay' href='/second'>stay</a>"
                               "<script>window.webkit.messageHandlers.staticWKHandler.postMessage("
                               "{action: 'setPref', key: 'ZPShowWelcome', value: false});</script>"
                               "</body></html>",
                               "text/html"});
    server.answer("/second", {200, "<html><body>second</body></html>", "text/html"});
    platform::NotificationCenter center;
    nlohmann::json received;
    KLBStaticWKWebViewWindowController* sender = nullptr;
    KLBStaticWKWebViewWindowController window(server.url("/welcome"), &center);
    // Register before the event loop first runs: the page posts its message once, during loading,
    // and an observer added later would miss it.
    auto observation = center.addObserver(kStaticWebViewCallback, window.contentViewController(),
                                          [&](const platform::Notification& n) {
                                              received = n.userInfo;
                                              sender = &window;
                                          });
    // Checked before show, while no window manager can have changed the size.
    EXPECT_EQ(window.geometry().size(), QSize(850, 600));
    window.show();
    ASSERT_TRUE(waitForLoad(window.webView())) << "the page did not load";
    // The message comes from the page separately from loadFinished, so it may still be on its way
    // when the load is reported.
    QTRY_VERIFY_WITH_TIMEOUT(!received.is_null(), 20000);
    EXPECT_EQ(sender, &window);
    // The value must arrive as a JSON boolean; the number 0 or the text "false" would not compare
    // equal.
    EXPECT_EQ(received, (nlohmann::json{{"action", "setPref"}, {"key", "ZPShowWelcome"}, {"value", false}}));

    // A link to another host goes to the browser when the user clicks it, never when a
    // script does; the page stays.
    window.webView()->page()->runJavaScript("document.getElementById('away').click()");
    // Nothing signals that a link was not opened, so the test gives the scripted click a fixed
    // time to have an effect.
    QTest::qWait(300);
    EXPECT_TRUE(browser.opened.isEmpty());
    // The same link as before, now through a real mouse event, so the only difference is who
    // clicked.
    userClick(window.webView(), "away");
    QTRY_COMPARE_WITH_TIMEOUT(browser.opened.size(), 1, 20000);
    EXPECT_EQ(browser.opened.front(), QUrl(QString::fromLatin1(foreign)));
    // The refused navigation must leave the current page in place and not blank it.
    EXPECT_EQ(window.webView()->url(), server.url("/welcome"));

    // A link on the same host is followed in the window.
    userClick(window.webView(), "stay");
    QTRY_COMPARE_WITH_TIMEOUT(window.webView()->url(), server.url("/second"), 20000);
    EXPECT_EQ(browser.opened.size(), 1);

    // Zoom only when magnification is allowed.
    for (int i = 0; i < 3; ++i) window.zoomIn();
    // The three steps before this had no effect, as magnification is off until it is allowed.
    EXPECT_DOUBLE_EQ(window.contentViewController()->zoomFactor(), 1.0);
    window.setAllowsMagnification(true);
    for (int i = 0; i < 3; ++i) window.zoomIn();
    // Each step multiplies by 1.1, and 1.1 * 1.1 * 1.1 = 1.331. The steps tried while zooming was
    // off are not made up for.
    EXPECT_NEAR(window.contentViewController()->zoomFactor(), 1.331, 1e-6);
    // Sets the factor itself and does not multiply the current one: the result is 2.0, not 2.662.
    window.contentViewController()->setZoomFactorTo(2.0);
    EXPECT_NEAR(window.contentViewController()->zoomFactor(), 2.0, 1e-6);
}

// A page of ours (the welcome page, the syntax guide) runs the scripts written into it
// and nothing a script puts in; it fetches nothing.
TEST(KLBStaticWKWebViewWindowController, ALocalPageRunsOnlyTheScriptsWrittenIntoIt) {
    LocalHttpServer server;
    // Both paths have an answer, so a request that got out would reach a working server and show
    // in the count at the end.
    server.answer("/fetch", {200, "x", "text/plain"});
    server.answer("/image", {200, "x", "image/png"});
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile page(folder.filePath("welcome.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    // Two scripts are written into the page and must run: the button's onclick and the script
    // element. That script then tries what must fail: a fetch, an image from the server, an
    // appended script element, and markup whose onerror would run code. Both injected pieces set
    // window.injected.
    page.write("<html><head><title>Welcome</title></head><body>\n"
               "<button id='close' onclick=\"window.webkit.messageHandlers.staticWKHandler.postMessage("
               "{action: 'close'})\">Close</button>\n"
               "<script>\n"
               "window.webkit.messageHandlers.staticWKHandler.postMessage({action: 'ready'});\n"
               "try { fetch('" + server.url("/fetch").toString().toUtf8() + "'); } catch (e) {}\n"
               "new Image().src = '" + server.url("/image").toString().toUtf8() + "';\n"
               "var s = document.createElement('script'); s.textContent = 'window.injected = true;';\n"
               "document.body.appendChild(s);\n"
               "document.body.insertAdjacentHTML('beforeend', '<img src=x onerror=\"window.injected = true\">');\n"
               "</script></body></html>\n");
    // Closing writes out the buffered text; without it the view could load an incomplete page.
    page.close();
    platform::NotificationCenter center;
    std::vector<nlohmann::json> received;
    KLBStaticWKWebViewWindowController window(QUrl::fromLocalFile(page.fileName()), &center);
    auto observation = center.addObserver(kStaticWebViewCallback, window.contentViewController(),
                                          [&](const platform::Notification& n) { received.push_back(n.userInfo); });
    window.show();
    ASSERT_TRUE(waitForLoad(window.webView()));
    QTRY_VERIFY_WITH_TIMEOUT(!received.empty(), 20000);
    EXPECT_EQ(received.front(), (nlohmann::json{{"action", "ready"}}));
    // The onclick attribute is part of the file, so it still runs although inserted handlers do
    // not.
    userClick(window.webView(), "close");
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), size_t(2), 20000);
    EXPECT_EQ(received.back(), (nlohmann::json{{"action", "close"}}));

    // Starts as true, so that only an answer from the page can turn it to false.
    bool injected = true, done = false;
    // Comparing with true in the page turns an undefined variable into a plain false. The script
    // runs in the page's own world, where an injected script would have set the variable.
    window.webView()->page()->runJavaScript("window.injected === true", [&](const QVariant& v) {
        injected = v.toBool();
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
    EXPECT_FALSE(injected);
    // Checked last, after the click and the script's answer have given stray requests time to
    // arrive.
    EXPECT_EQ(server.requests(), 0);
}

TEST(KLBTransientWindow, ClosesWhenAnotherWindowBecomesActive) {
    KLBTransientWindow transient;
    transient.orderFront();
    QTRY_VERIFY(transient.isVisible());
    QWidget other;
    other.show();
    other.activateWindow();
    // activateWindow only asks the window system, which may ignore it. Setting the active window
    // in Qt as well makes the change happen without a window manager.
    QApplication::setActiveWindow(&other);
    QTRY_VERIFY(!transient.isVisible());
}

TEST(ParseAnnouncement, Replies) {
    const struct {
        const char* reply;
        bool parsed;
        int64_t id;
        const char* page;
    } cases[] = {
        {"7: https://example.org/news/7\n", true, 7, "https://example.org/news/7"},
        {"7: https://example.org/a  \r\n \n", true, 7, "https://example.org/a"},
        {"  12x: https://e.org/b: c", true, 12, "https://e.org/b: c"},
        {"abc: https://e.org/", true, 0, "https://e.org/"},
        {"7 https://example.org/", false, 0, ""},
        {": https://example.org/", false, 0, ""},
        {"7: \xff\xfe", false, 0, ""},
        {"", false, 0, ""},
    };
    for (const auto& c : cases) {
        const auto a = parseAnnouncement(QByteArray(c.reply));
        ASSERT_EQ(a.has_value(), c.parsed) << c.reply;
        if (!a) continue;
        EXPECT_EQ(a->id, c.id) << c.reply;
        EXPECT_EQ(a->page, c.page) << c.reply;
    }
}

TEST(KLBAnnouncementHelper, ShowsANewIdOnceAndLogsWhatItRefuses) {
    ScopedLog log;
    BrowserRecorder browser;
    LocalHttpServer server;
    platform::UserDefaults defaults("");
    defaults.registerDefaults({{"KLBAnnouncementCheck", true}});
    // An announcement is new when its id differs from the stored one, so the 7 below is shown.
    defaults.setInteger("KLBlastAnnouncementID", 5);
    KLBAnnouncementHelper helper(defaults);
    // No check interval has been set yet, so only the explicit calls below start a check.
    EXPECT_FALSE(helper.timerActive());
    helper.setShowMessagesInBrowser(true);
    QSignalSpy finished(&helper, &KLBAnnouncementHelper::checkFinished);
    // Compares the count with the one from before the call, so a check that ends before the
    // waiting starts is still noticed. Returns false after ten seconds without a result.
    auto check = [&] {
        const int before = finished.size();
        helper.showNewMessage();
        return QTest::qWaitFor([&] { return finished.size() > before; }, 10000);
    };

    server.answer("/news", {200, "7: https://example.org/news/7  \r\n"});
    helper.setMessageURL(server.url("/news").toString());
    ASSERT_TRUE(check());
    EXPECT_EQ(browser.opened, QList<QUrl>{QUrl("https://example.org/news/7")});
    EXPECT_EQ(defaults.integerForKey("KLBlastAnnouncementID"), 7);
    // Each request carries a fresh number so no cache answers.
    ASSERT_EQ(server.requested().size(), 1);
    // A missing query or one that is not a number reads as 0 and falls outside the range.
    const int nonce = server.requested().front().query().toInt();
    EXPECT_TRUE(nonce >= 1 && nonce <= 9999) << nonce;

    ASSERT_TRUE(check()); // the same id is not shown again
    EXPECT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(defaults.integerForKey("KLBlastAnnouncementID"), 7);

    // Outside input that is not an https page (nor on the server's host) is refused.
    for (const char* reply : {"8: javascript:alert(1)", "8: file:///etc/passwd", "8: http://elsewhere.example/x"}) {
        server.answer("/news", {200, reply});
        // A refused reply still ends with checkFinished, so the wait succeeds and the refusal
        // shows only in what follows.
        ASSERT_TRUE(check());
        EXPECT_EQ(browser.opened.size(), 1) << reply;
        // The id stays at 7, so a refused announcement does not count as shown.
        EXPECT_EQ(defaults.integerForKey("KLBlastAnnouncementID"), 7) << reply;
        // rfind with position 0 can match only at the start, so this tests for the prefix.
        EXPECT_EQ(ScopedLog::latestWarning().rfind("Announcement page refused: ", 0), 0u) << reply;
    }
    // A page on the server's own host may be plain http.
    server.answer("/news", {200, server.url("/page/9").toString().prepend("9: ").toUtf8()});
    ASSERT_TRUE(check());
    EXPECT_EQ(browser.opened.back(), server.url("/page/9"));
    EXPECT_EQ(defaults.integerForKey("KLBlastAnnouncementID"), 9);

    // Malformed replies and HTTP errors change nothing and are logged.
    for (LocalHttpServer::Answer bad : {LocalHttpServer::Answer{200, "no separator here"},
                                        LocalHttpServer::Answer{200, ": https://example.org/empty-id"},
                                        LocalHttpServer::Answer{200, "10: \xff\xfe"},
                                        LocalHttpServer::Answer{500, "10: https://example.org/error-page"},
                                        LocalHttpServer::Answer{200, QByteArray(100000, '1') + ": https://e.org/"}}) {
        server.answer("/news", bad);
        ASSERT_TRUE(check());
        // The two pages opened so far are those of ids 7 and 9; none of the bad replies may add a
        // third.
        EXPECT_EQ(browser.opened.size(), 2) << bad.body.left(40).toStdString();
        EXPECT_EQ(defaults.integerForKey("KLBlastAnnouncementID"), 9);
        EXPECT_FALSE(ScopedLog::latestWarning().empty());
    }
    // The last bad reply has 100000 digits before its separator and is refused for its size, so
    // its warning is the newest.
    EXPECT_NE(ScopedLog::latestWarning().find("larger than"), std::string::npos);

    // With the periodic check off, the timer's checks fetch nothing; the menu item still does.
    server.answer("/news", {200, "11: https://example.org/11"});
    defaults.setBool("KLBAnnouncementCheck", false);
    const int requests = server.requests();
    helper.showNewMessage();
    // No signal tells of a check that never starts, so a short wait gives a stray request time to
    // reach the server.
    QTest::qWait(50);
    EXPECT_EQ(server.requests(), requests);
    const int before = finished.size();
    // The user's own request ignores the preference that is off, and the page of id 11 opens.
    helper.showLastMessage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() > before; }, 10000));
    EXPECT_EQ(browser.opened.back(), QUrl("https://example.org/11"));
}

TEST(KLBAnnouncementHelper, ARefusedConnectionIsLoggedAndChangesNothing) {
    ScopedLog log;
    BrowserRecorder browser;
    platform::UserDefaults defaults("");
    defaults.registerDefaults({{"KLBAnnouncementCheck", true}});
    defaults.setInteger("KLBlastAnnouncementID", 3);
    quint16 port;
    {
        // Port 0 lets the system choose a free port. The server closes at the end of this block,
        // which leaves a port number on which nothing listens, so the connection is refused.
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        port = closed.serverPort();
    }
    KLBAnnouncementHelper helper(defaults);
    QSignalSpy finished(&helper, &KLBAnnouncementHelper::checkFinished);
    // Setting an interval from 0 checks at once, and keeps a timer.
    helper.setMessageURL(QStringLiteral("http://127.0.0.1:%1/news").arg(port));
    // The address must be set before the interval, because going from 0 to an interval starts a
    // check at once.
    helper.setCheckInterval(86400);
    EXPECT_TRUE(helper.timerActive());
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_TRUE(browser.opened.isEmpty());
    EXPECT_EQ(defaults.integerForKey("KLBlastAnnouncementID"), 3);
    EXPECT_EQ(ScopedLog::latestWarning().rfind("Announcement check failed: ", 0), 0u);
    helper.setCheckInterval(86400); // the same interval: nothing
    EXPECT_EQ(finished.size(), 1);
    // An interval of 0 stops the timer.
    helper.setCheckInterval(0);
    EXPECT_FALSE(helper.timerActive());
}

TEST(KLBAnnouncementHelper, InAppWindowShowsTheAnnouncementAndKeepsToItsHost) {
    ScopedLog log;
    BrowserRecorder browser;
    LocalHttpServer server;
    server.answer("/page/4", {200, "<html><body><a id='out' href='https://example.org/'>out</a></body></html>",
                              "text/html"});
    server.answer("/news", {200, server.url("/page/4").toString().prepend("4: ").toUtf8()});
    platform::UserDefaults defaults("");
    // Showing in the browser is not switched on here, so the page opens in a window that the
    // helper keeps in its list.
    KLBAnnouncementHelper helper(defaults);
    QSignalSpy finished(&helper, &KLBAnnouncementHelper::checkFinished);
    helper.setMessageURL(server.url("/news").toString());
    helper.showLastMessage();
    ASSERT_TRUE(finished.wait(10000));
    ASSERT_EQ(helper.windows().size(), 1u);
    KLBStaticWKWebViewWindowController* window = helper.windows().front();
    EXPECT_EQ(window->windowTitle(), "New Announcement");
    EXPECT_TRUE(window->allowsMagnification());
    EXPECT_EQ(defaults.integerForKey("KLBlastAnnouncementID"), 4);
    ASSERT_TRUE(waitForLoad(window->webView()));
    // The announcement window follows the same rule as other pages: the link to another host goes
    // to the recorder and the window stays where it is.
    userClick(window->webView(), "out");
    QTRY_COMPARE_WITH_TIMEOUT(browser.opened.size(), 1, 20000);
    EXPECT_EQ(window->webView()->url(), server.url("/page/4"));
}

#include "web_test.moc"
