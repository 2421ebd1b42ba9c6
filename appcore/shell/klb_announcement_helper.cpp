// SPDX-License-Identifier: MIT
#include "appcore/shell/klb_announcement_helper.h"

#include "appcore/event_log.h"
#include "appcore/shell/klb_app_delegate.h"
#include "appcore/shell/klb_static_web_view.h"
#include "platform/user_defaults.h"

#include <QDesktopServices>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

// Polls one address for an announcement line and opens the page it names. A timer tick, a new
// address or a switch from off to on leads to showNewMessage, which hands the stored id to
// showMessagesGreaterThan. The fetch runs asynchronously and ends in handleReply, which parses the
// line, compares ids, checks the page address and opens the page. A new id is stored only after
// its page has been handed on, so a check that stops earlier meets the same announcement again.
constexpr const char* kLastIDKey = "KLBlastAnnouncementID";
constexpr const char* kCheckKey = "KLBAnnouncementCheck";
constexpr const char* kIntervalKey = "KLBAnnouncementCheckInterval";

void logNotice(const QString& text) {
    event_log_add_warning(EVENT_DOMAIN_APPLICATION, text.toUtf8().constData(), "announcements");
}

} // namespace

std::optional<KLBAnnouncement> parseAnnouncement(const QByteArray& reply) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    // Decoding happens as the result turns into a QString, so the error flag means something only
    // after this line.
    const QString text = decoder(reply);
    if (decoder.hasError()) return std::nullopt;
    const qsizetype colon = text.indexOf(QLatin1String(": "));
    // -1 means no separator and 0 an empty id. Only the first ": " splits, so "12: a: b" gives id
    // 12 and page "a: b".
    if (colon <= 0) return std::nullopt;
    QString page = text.mid(colon + 2);
    while (!page.isEmpty() && page.back().isSpace()) page.chop(1);
    // The id as the C library reads an integer: blanks, a sign, digits; 0 without any.
    const QByteArray idText = text.left(colon).toUtf8();
    return KLBAnnouncement{std::strtoll(idText.constData(), nullptr, 10), page};
}

KLBAnnouncementHelper::KLBAnnouncementHelper(platform::UserDefaults& defaults, QObject* parent)
    : QObject(parent), defaults_(defaults),
      random_(static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count())) {
    timer_.setTimerType(Qt::VeryCoarseTimer);
    connect(&timer_, &QTimer::timeout, this, &KLBAnnouncementHelper::showNewMessage);
    // Read as signed, so a negative stored value turns checking off instead of becoming a huge
    // unsigned interval.
    const int64_t interval = defaults_.integerForKey(kIntervalKey);
    setCheckInterval(interval > 0 ? static_cast<uint64_t>(interval) : 0);
}

KLBAnnouncementHelper::~KLBAnnouncementHelper() {
    timer_.stop();
    for (auto& window : windows_) delete window.data();
}

void KLBAnnouncementHelper::setCheckInterval(uint64_t seconds) {
    // Setting the same interval again must not restart the timer, or repeated calls would keep
    // pushing the next check back.
    if (seconds == checkInterval_) return;
    timer_.stop();
    const uint64_t previous = checkInterval_;
    checkInterval_ = seconds;
    if (seconds > 0) {
        // QTimer counts milliseconds in an int: longer intervals are held at its limit.
        const uint64_t ms = std::min<uint64_t>(seconds * 1000, std::numeric_limits<int>::max());
        // 30 days is 2,592,000,000 ms and is held at 2,147,483,647 ms, a little under 25 days.
        timer_.start(static_cast<int>(ms));
        // Only the step from off to on checks at once. In the constructor the address is still
        // empty, so the first fetch waits for setMessageURL.
        if (previous == 0) showNewMessage();
    }
}

void KLBAnnouncementHelper::setMessageURL(const QString& url) {
    if (url.isNull() || url == messageURL_) return;
    messageURL_ = url;
    if (checkInterval_ > 0) showNewMessage();
}

void KLBAnnouncementHelper::showNewMessage() {
    if (defaults_.boolForKey(kCheckKey)) showMessagesGreaterThan(defaults_.integerForKey(kLastIDKey));
}

void KLBAnnouncementHelper::showLastMessage() { showMessagesGreaterThan(0); }

void KLBAnnouncementHelper::showMessagesGreaterThan(int64_t lastID) {
    if (messageURL_.isEmpty()) {
        std::fprintf(stderr, "AnnouncementHelper not configured\n");
        return;
    }
    // A fresh query each time, so no cache answers.
    const int nonce = static_cast<int>(random_() % 9999) + 1;
    QNetworkRequest request(QUrl(QStringLiteral("%1?%2").arg(messageURL_).arg(nonce)));
    request.setTransferTimeout(kFetchTimeoutMs);
    QNetworkReply* reply = network_.get(request);
    // Aborting makes the reply finish with an error, so an endless body still reaches handleReply
    // and checkFinished.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaximumReplySize) reply->abort();
    });
    // lastID is captured by value: the reply is judged against the id known when this fetch began.
    // handleReply reads from the reply, so its deletion is scheduled only afterwards.
    connect(reply, &QNetworkReply::finished, this, [this, reply, lastID] {
        handleReply(reply, lastID);
        reply->deleteLater();
        emit checkFinished();
    });
}

bool KLBAnnouncementHelper::pageIsAllowed(const QUrl& page) const {
    if (!page.isValid() || page.host().isEmpty()) return false;
    if (page.scheme() == QLatin1String("https")) return true;
    // Plain http passes only for the host the messages come from; that address is read now, so a
    // change made during the fetch counts.
    const QUrl server(messageURL_);
    return (page.scheme() == QLatin1String("http")) && page.host() == server.host();
}

void KLBAnnouncementHelper::handleReply(QNetworkReply* reply, int64_t lastID) {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
        logNotice(QStringLiteral("Announcement check failed: %1").arg(reply->errorString()));
        return;
    }
    // One byte past the limit is enough to tell: 65,536 bytes pass, 65,537 are refused.
    const QByteArray data = reply->read(kMaximumReplySize + 1);
    if (data.size() > kMaximumReplySize) {
        logNotice(QStringLiteral("Announcement reply ignored: larger than %1 bytes").arg(kMaximumReplySize));
        return;
    }
    const auto announcement = parseAnnouncement(data);
    if (!announcement) {
        logNotice(QStringLiteral("Announcement reply ignored: not an announcement line"));
        return;
    }
    if (announcement->id <= lastID) {
        defaults_.setInteger(kLastIDKey, lastID);
        return;
    }
    // Strict parsing leaves a malformed address invalid instead of repairing it, and pageIsAllowed
    // then refuses it.
    const QUrl page(announcement->page, QUrl::StrictMode);
    if (!pageIsAllowed(page)) {
        logNotice(QStringLiteral("Announcement page refused: %1").arg(announcement->page.left(200)));
        return;
    }
    if (debugging_) std::fprintf(stderr, "New message found: '%s'\n", qPrintable(announcement->page));
    if (inBrowser_) {
        if (debugging_) std::fprintf(stderr, "show in browser\nURL: %s\n", qPrintable(announcement->page));
        QDesktopServices::openUrl(page);
    } else {
        if (debugging_) std::fprintf(stderr, "show in app\n");
        showMessageURL(announcement->page);
    }
    defaults_.setInteger(kLastIDKey, announcement->id);
}

void KLBAnnouncementHelper::showMessageURL(const QString& page) {
    if (debugging_) std::fprintf(stderr, "URL: %s\n", qPrintable(page));
    auto* window = new KLBStaticWKWebViewWindowController(QUrl(page));
    // A closed window deletes itself and its QPointer in windows_ turns null; the destructor and
    // windows() rely on that.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setMinimumSize(550, 400);
    window->resize(550, 625);
    KLBAppDelegate::centerWindow(window);
    window->setObjectName(QStringLiteral("--Announcement Window Frame"));
    window->setWindowTitle(QStringLiteral("New Announcement"));
    window->setAllowsMagnification(true);
    // Changing a window flag hides a visible widget, so this comes before show().
    window->setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    window->show();
    windows_.erase(std::remove_if(windows_.begin(), windows_.end(), [](const auto& w) { return w.isNull(); }),
                   windows_.end());
    windows_.emplace_back(window);
}

void KLBAnnouncementHelper::loadSignup() {
    if (signupPage_.isEmpty()) {
        std::fprintf(stderr, "AnnouncementHelper not configured\n");
        return;
    }
    QDesktopServices::openUrl(QUrl(signupPage_));
}

std::vector<KLBStaticWKWebViewWindowController*> KLBAnnouncementHelper::windows() const {
    std::vector<KLBStaticWKWebViewWindowController*> open;
    for (const auto& w : windows_)
        if (w) open.push_back(w.data());
    return open;
}
