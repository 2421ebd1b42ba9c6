// SPDX-License-Identifier: MIT
// The announcement checker: on a timer it fetches one line from the maker's server,
// "<id>: <page address>", and shows the page when the id is newer than the last one
// shown ("KLBlastAnnouncementID"), in an in-app window or the default browser.
//
// The reply is outside input. Only a page address that is https, or on the
// announcement server's own host, is opened; anything else is logged and ignored. A
// failed fetch, an HTTP error, an oversized or malformed reply changes nothing and is
// logged to the event log; it never shows as a new announcement. The in-app window
// keeps to the page's host. Main thread only.
#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

namespace platform {
class UserDefaults;
}
class KLBStaticWKWebViewWindowController;

// The parsed reply: the id and the page address with trailing blanks removed.
struct KLBAnnouncement {
    int64_t id = 0;
    QString page;
};
// Nothing for a reply that is not UTF-8, holds no ": ", or has an empty id.
std::optional<KLBAnnouncement> parseAnnouncement(const QByteArray& reply);

class KLBAnnouncementHelper : public QObject {
    Q_OBJECT
public:
    // A reply longer than this is not an announcement line.
    static constexpr qint64 kMaximumReplySize = 64 * 1024;
    // A fetch that takes longer is abandoned.
    static constexpr int kFetchTimeoutMs = 30000;

    // `defaults` must outlive the checker; the interval is read from
    // "KLBAnnouncementCheckInterval".
    explicit KLBAnnouncementHelper(platform::UserDefaults& defaults, QObject* parent = nullptr);
    ~KLBAnnouncementHelper() override;

    uint64_t checkInterval() const { return checkInterval_; }
    void setCheckInterval(uint64_t seconds);
    QString messageURL() const { return messageURL_; }
    void setMessageURL(const QString& url);
    QString mailingListSignupPage() const { return signupPage_; }
    void setMailingListSignupPage(const QString& url) { signupPage_ = url; }
    bool showMessagesInBrowser() const { return inBrowser_; }
    void setShowMessagesInBrowser(bool inBrowser) { inBrowser_ = inBrowser; }
    bool debugging() const { return debugging_; }
    void setDebugging(bool debugging) { debugging_ = debugging; }

    void showMessagesGreaterThan(int64_t lastID);
    void showLastMessage();
    void showNewMessage();
    void showMessageURL(const QString& page);
    void loadSignup();

    bool timerActive() const { return timer_.isActive(); }
    // The announcement windows open now.
    std::vector<KLBStaticWKWebViewWindowController*> windows() const;

signals:
    // Every finished check, shown or not (tests and the preference pane wait on it).
    void checkFinished();

private:
    void handleReply(QNetworkReply* reply, int64_t lastID);
    bool pageIsAllowed(const QUrl& page) const;

    platform::UserDefaults& defaults_;
    QNetworkAccessManager network_;
    QTimer timer_;
    uint64_t checkInterval_ = 0;
    QString messageURL_;
    QString signupPage_;
    bool inBrowser_ = false;
    bool debugging_ = false;
    std::minstd_rand random_;
    std::vector<QPointer<KLBStaticWKWebViewWindowController>> windows_;
};
