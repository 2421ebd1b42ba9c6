// SPDX-License-Identifier: MIT
#include "platform/klb_observer.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// value announces its changes through valueChanged, while silent has no NOTIFY signal and so gives
// an observer nothing to connect to.
class Observed : public QObject {
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(int silent READ silent)
public:
    int value() const { return value_; }
    void setValue(int v) {
        // Setting the same value emits nothing, so tests must use a new value for each change they
        // want counted.
        if (v == value_) return;
        value_ = v;
        emit valueChanged();
    }
    int silent() const { return 0; }
signals:
    void valueChanged();

private:
    int value_ = 0;
};

// refresh is a slot, which puts it in the meta-object where it can be found by the name "refresh".
// It records the calling thread so that tests can see where the call was made.
class Target : public QObject {
    Q_OBJECT
public:
    int calls = 0;
    std::thread::id calledOn;
public slots:
    void refresh() {
        ++calls;
        calledOn = std::this_thread::get_id();
    }
};

} // namespace

TEST(KLBObserver, PropertyChangesCallTheTargetUntilReleased) {
    Observed observed;
    Target target;
    auto observer = KLBObserver::observerWithObject(&observed, "value", &target, "refresh");
    EXPECT_TRUE(observer->isObserving());
    EXPECT_EQ(observer->observedObject(), &observed);
    EXPECT_EQ(observer->target(), &target);
    EXPECT_EQ(observer->keyPath(), "value");
    EXPECT_EQ(observer->selector(), "refresh");

    observed.setValue(1);
    observed.setValue(2);
    EXPECT_EQ(target.calls, 2);
    // Destroying the observer ends the observation, so the third change leaves the count at 2.
    observer.reset();
    observed.setValue(3);
    EXPECT_EQ(target.calls, 2);
}

TEST(KLBObserver, CalledOnTheThreadThatMadeTheChange) {
    Observed observed;
    Target target;
    KLBObserver observer(&observed, "value", &target, "refresh");
    // The target belongs to the test's own thread and no event loop runs here. A call queued to
    // that thread would still be pending after the join and the count would be 0, so the call has
    // to be made directly on the writer.
    std::thread writer([&] { observed.setValue(5); });
    const auto writerId = writer.get_id();
    writer.join();
    EXPECT_EQ(target.calls, 1);
    EXPECT_EQ(target.calledOn, writerId);
}

TEST(KLBObserver, GoneTargetsUnknownSelectorsAndGoneObjectsAreHarmless) {
    auto observed = std::make_unique<Observed>();
    auto target = std::make_unique<Target>();
    KLBObserver noSuchMethod(observed.get(), "value", target.get(), "noSuchMethod");
    KLBObserver goneTarget(observed.get(), "value", target.get(), "refresh");
    // The target goes while both observers are still registered on the observed object, so the
    // next change must find it gone instead of calling through a dangling pointer.
    target.reset();
    observed->setValue(1); // neither may crash or call anything
    observed.reset();      // the observed object goes first
    // The observer outlives the object it watches and must report null, not the old address.
    EXPECT_EQ(goneTarget.observedObject(), nullptr);
    // Both observers are destroyed at the end with nothing left registered.
}

// "silent" is a property without a change signal and "missing" is no property at all. In both
// cases the observer can still be constructed, and isObserving is how a caller learns that it will
// not be called.
TEST(KLBObserver, PropertiesWithoutChangeSignalCannotBeObserved) {
    Observed observed;
    Target target;
    EXPECT_FALSE(KLBObserver(&observed, "silent", &target, "refresh").isObserving());
    EXPECT_FALSE(KLBObserver(&observed, "missing", &target, "refresh").isObserving());
}

TEST(KLBObserver, UserDefaultsKeys) {
    platform::UserDefaults defaults("");
    Target target;
    {
        // The key holds a space and slashes and is matched as a whole, not split into parts like a
        // path.
        KLBObserver observer(defaults, "Theme /home/ann/Notes", &target, "refresh");
        defaults.setString("Theme /home/ann/Notes", "Dark");
        defaults.setString("Theme /home/ann/Notes", "Dark"); // no change
        defaults.setString("other", "x");
        // Of the three writes above, the first counts: the second stores the value already there,
        // and the third belongs to another key.
        EXPECT_EQ(target.calls, 1);
    }
    // A real change, but the observer was destroyed with its block, so the count stays at 1.
    defaults.setString("Theme /home/ann/Notes", "Light");
    EXPECT_EQ(target.calls, 1);
}

#include "observer_test.moc"
