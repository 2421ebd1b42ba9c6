// SPDX-License-Identifier: MIT
#include "platform/notification_center.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using platform::Notification;
using platform::NotificationCenter;

TEST(NotificationCenter, DeliversByNameAndObject) {
    NotificationCenter center;
    // The two integers serve just as distinct addresses for senders; their values are never read.
    int sender = 0, other = 0;
    std::vector<std::string> seen;
    auto byName = center.addObserver("Saved", nullptr, [&](const Notification& n) { seen.push_back("name:" + n.name); });
    auto byObject = center.addObserver("Saved", &sender, [&](const Notification& n) {
        seen.push_back("object:" + n.userInfo.value("path", std::string()));
    });
    auto any = center.addObserver("", nullptr, [&](const Notification& n) { seen.push_back("any:" + n.name); });

    center.post("Saved", &sender, {{"path", "a.md"}});
    center.post("Saved", &other);
    center.post("Closed", &sender);
    // Within one post the observers are called in the order they were added. The second post has
    // another sender, so the observer tied to &sender is left out, and "Closed" reaches just the
    // last observer.
    EXPECT_EQ(seen, (std::vector<std::string>{"name:Saved", "object:a.md", "any:Saved", "name:Saved", "any:Saved",
                                              "any:Closed"}));
}

TEST(NotificationCenter, PostRunsOnThePostingThread) {
    NotificationCenter center;
    std::thread::id deliveredOn;
    auto token = center.addObserver("Updated", nullptr, [&](const Notification&) { deliveredOn = std::this_thread::get_id(); });
    std::thread poster([&] { center.post("Updated"); });
    // Taken before the join, because a joined std::thread no longer gives the id of the thread it
    // ran.
    const auto posterId = poster.get_id();
    // Also makes the worker's write to deliveredOn visible here, so no lock is needed for the
    // comparison.
    poster.join();
    EXPECT_EQ(deliveredOn, posterId);
}

TEST(NotificationCenter, ReleasedTokensStopDeliveryEvenDuringAPost) {
    NotificationCenter center;
    int first = 0, second = 0;
    // Declared ahead of the first observer so that its callback can capture it; the token itself
    // is filled in below, before the first post.
    NotificationCenter::Observation secondToken;
    auto firstToken = center.addObserver("Tick", nullptr, [&](const Notification&) {
        ++first;
        secondToken.reset(); // removes a later observer of the same post
    });
    secondToken = center.addObserver("Tick", nullptr, [&](const Notification&) { ++second; });
    center.post("Tick");
    firstToken.reset();
    center.post("Tick");
    EXPECT_EQ(first, 1);
    // Zero, even though the second observer was registered when the post began: a release takes
    // effect for observers that the running post has not reached yet. first stays at 1 because its
    // own token was released before the second post.
    EXPECT_EQ(second, 0);
}

TEST(NotificationCenter, TokenMayOutliveTheCentre) {
    // Declared outside the block so that the centre is destroyed while the token still holds its
    // registration.
    NotificationCenter::Observation token;
    {
        NotificationCenter center;
        token = center.addObserver("X", nullptr, [](const Notification&) {});
    }
    token.reset(); // nothing left to remove from: must not crash
}
