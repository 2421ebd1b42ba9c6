// SPDX-License-Identifier: MIT
#include "platform/klb_alert_manager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <thread>

// Runs alerts against a responder that answers from a queue and records what was shown, so no test
// needs a user. A queued answer is a button's index from zero, and the caller gets 1000 plus that
// index. The responder has to exist, with its answers queued, before the alert is raised. The last
// test raises its alert from a worker while the main thread processes events.
TEST(KLBAlertManager, DefaultButtonsAreOkAndCancel) {
    KLBAlertTestResponder responder;
    responder.queueResponse(0);
    responder.queueResponse(1);
    EXPECT_EQ(KLBAlertManager::responseFromAlertWithMessage("Delete it?", "Delete"), 1000);
    EXPECT_EQ(KLBAlertManager::responseFromAlertWithMessage("Delete it?", "Delete"), 1001);
    const auto shown = responder.shownAlerts();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].buttons, (QStringList{"OK", "Cancel"}));
    EXPECT_EQ(shown[0].title, "Delete");
    EXPECT_EQ(shown[0].message, "Delete it?");
    EXPECT_FALSE(shown[0].warning);
}

TEST(KLBAlertManager, ThirdButtonAnswers1002) {
    KLBAlertTestResponder responder;
    responder.queueResponse(2);
    EXPECT_EQ(KLBAlertManager::responseFromAlertWithMessage("The note changed on disk.", "Conflict", "Keep Mine",
                                                            "Take Theirs", "Merge"),
              1002);
    EXPECT_EQ(responder.shownAlerts().at(0).buttons, (QStringList{"Keep Mine", "Take Theirs", "Merge"}));
    // No answer queued: the first button; an answer past the buttons: the first too.
    EXPECT_EQ(KLBAlertManager::responseFromAlertWithMessage("m", "t", "Yes"), 1000);
    // Index 2 is out of range here, as the default buttons are only 0 and 1.
    responder.queueResponse(2);
    EXPECT_EQ(KLBAlertManager::responseFromAlertWithMessage("m", "t"), 1000);
}

TEST(KLBAlertManager, PlainAlertHasOneOkButtonInWarningStyle) {
    KLBAlertTestResponder responder;
    KLBAlertManager::alertWithMessage("The disk is full.", "Could not save");
    const auto shown = responder.shownAlerts();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].buttons, QStringList{"OK"});
    EXPECT_TRUE(shown[0].warning);
}

TEST(KLBAlertManager, FromAnotherThreadTheAlertRunsOnTheMainThreadAndTheCallerWaits) {
    KLBAlertTestResponder responder;
    responder.queueResponse(1);
    int64_t response = 0;
    bool done = false;
    std::thread worker([&] {
        response = KLBAlertManager::responseFromAlertWithMessage("From the indexer", "Question");
        // Queued to the application object, so done is set on the main thread, which also reads
        // it, and the posted event wakes the loop below from its wait.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { done = true; }, Qt::QueuedConnection);
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Joined only after the loop: the worker waits for an alert that needs the main thread to
    // process events, so joining earlier would hang. After the join, response can be read without
    // a lock.
    worker.join();
    EXPECT_EQ(response, 1001);
    EXPECT_EQ(responder.shownAlerts().size(), 1);
}
