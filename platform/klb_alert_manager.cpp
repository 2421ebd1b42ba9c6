// SPDX-License-Identifier: MIT
#include "platform/klb_alert_manager.h"

#include "platform/main_thread.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

// The responder in charge, if any. Alerts are process-wide (the manager is a
// singleton of the application), and so is the one stand-in for the user.
struct ResponderSlot {
    std::mutex mutex;
    KLBAlertTestResponder* responder = nullptr;
};

// The function-local static is built on first use, even when threads race for it, and runAlert and
// the responders then share that one slot.
ResponderSlot& responderSlot() {
    static ResponderSlot slot;
    return slot;
}

// On the main thread: the responder's answer, or the dialog's.
int64_t runAlert(const KLBAlert& alert) {
    {
        ResponderSlot& slot = responderSlot();
        // Held through answer(), so a responder's destructor on another thread waits until the
        // answer is given. The block ends before the dialog opens, so a modal alert does not keep
        // the slot locked.
        std::lock_guard lock(slot.mutex);
        if (slot.responder) return slot.responder->answer(alert);
    }
    QMessageBox box;
    box.setIcon(alert.warning ? QMessageBox::Warning : QMessageBox::Information);
    box.setText(alert.title);
    box.setInformativeText(alert.message);
    QList<QAbstractButton*> buttons;
    const QMessageBox::ButtonRole roles[] = {QMessageBox::AcceptRole, QMessageBox::RejectRole, QMessageBox::ActionRole};
    // Roles go by position, and a fourth title gets no button. The list must hold at least one
    // title, since buttons.first() below needs one; both callers supply it.
    for (int i = 0; i < alert.buttons.size() && i < 3; ++i) buttons.append(box.addButton(alert.buttons[i], roles[i]));
    box.setDefaultButton(qobject_cast<QPushButton*>(buttons.first()));
    box.exec();
    const int index = buttons.indexOf(box.clickedButton());
    // Escape or closing the window counts as the second button (Cancel) when there is one.
    if (index < 0) return buttons.size() > 1 ? KLBAlertManager::kSecondButtonReturn : KLBAlertManager::kFirstButtonReturn;
    return KLBAlertManager::kFirstButtonReturn + index;
}

} // namespace

void KLBAlertManager::alertWithMessage(const QString& message, const QString& title) {
    const KLBAlert alert{message, title, {QStringLiteral("OK")}, true};
    platform::MainThread::runSync([&] { runAlert(alert); });
}

int64_t KLBAlertManager::responseFromAlertWithMessage(const QString& message, const QString& title,
                                                      const QString& defaultText, const QString& alternateText,
                                                      const QString& otherText) {
    KLBAlert alert{message, title, {}, false};
    // Tests isNull, not isEmpty: an empty but non-null text counts as given and becomes the
    // button's title.
    alert.buttons << (defaultText.isNull() ? QStringLiteral("OK") : defaultText)
                  << (alternateText.isNull() ? QStringLiteral("Cancel") : alternateText);
    if (!otherText.isNull()) alert.buttons << otherText;
    int64_t response = kFirstButtonReturn;
    // runSync returns only after the lambda has run, so the locals captured by reference outlive
    // it and the response is set before it is read.
    platform::MainThread::runSync([&] { response = runAlert(alert); });
    return response;
}

KLBAlertTestResponder::KLBAlertTestResponder() {
    ResponderSlot& slot = responderSlot();
    std::lock_guard lock(slot.mutex);
    slot.responder = this;
}

KLBAlertTestResponder::~KLBAlertTestResponder() {
    ResponderSlot& slot = responderSlot();
    std::lock_guard lock(slot.mutex);
    // Clears the slot only while this responder still holds it: one built later has taken its
    // place and must go on answering.
    if (slot.responder == this) slot.responder = nullptr;
}

void KLBAlertTestResponder::queueResponse(int buttonIndex) {
    std::lock_guard lock(mutex_);
    responses_.push_back(buttonIndex);
}

QList<KLBAlert> KLBAlertTestResponder::shownAlerts() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

int64_t KLBAlertTestResponder::answer(const KLBAlert& alert) {
    std::lock_guard lock(mutex_);
    shown_.append(alert);
    int index = 0;
    if (!responses_.empty()) {
        index = responses_.front();
        responses_.pop_front();
    }
    // With two buttons, a queued 2 falls back to 0 and gives 1000, while a queued 1 gives 1001.
    // The queued answer is used up either way.
    if (index < 0 || index >= alert.buttons.size()) index = 0; // no such button: the default one
    return KLBAlertManager::kFirstButtonReturn + index;
}
