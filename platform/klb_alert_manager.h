// SPDX-License-Identifier: MIT
// Modal alerts from any thread: the alert runs on the main thread and the caller waits
// for the button pressed. Responses are 1000, 1001 and 1002 for the first, second and
// third button.
//
// While a KLBAlertTestResponder exists it answers every alert instead of a dialog, by
// button index from its queue of answers (the first button when the queue is empty),
// and records what was asked, so that code which asks the user can be tested headless.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <mutex>

struct KLBAlert {
    QString message;     // informative text
    QString title;       // message text
    QStringList buttons; // titles in order
    bool warning = false; // warning style (plain alerts), else informational
};

class KLBAlertManager {
public:
    static constexpr int64_t kFirstButtonReturn = 1000;
    static constexpr int64_t kSecondButtonReturn = 1001;
    static constexpr int64_t kThirdButtonReturn = 1002;

    // One "OK" button, warning style; returns when dismissed.
    static void alertWithMessage(const QString& message, const QString& title);
    // Buttons: defaultText or "OK", alternateText or "Cancel", and otherText only when
    // given (a null QString stands for "not given").
    static int64_t responseFromAlertWithMessage(const QString& message, const QString& title,
                                                const QString& defaultText = QString(),
                                                const QString& alternateText = QString(),
                                                const QString& otherText = QString());
};

class KLBAlertTestResponder {
public:
    KLBAlertTestResponder();  // takes over answering alerts
    ~KLBAlertTestResponder(); // gives it back
    KLBAlertTestResponder(const KLBAlertTestResponder&) = delete;
    KLBAlertTestResponder& operator=(const KLBAlertTestResponder&) = delete;

    // Queues the answer to a coming alert: 0 first button, 1 second, 2 third.
    void queueResponse(int buttonIndex);
    QList<KLBAlert> shownAlerts() const;

    // Called by the alert manager on the main thread.
    int64_t answer(const KLBAlert& alert);

private:
    mutable std::mutex mutex_;
    std::deque<int> responses_;
    QList<KLBAlert> shown_;
};
