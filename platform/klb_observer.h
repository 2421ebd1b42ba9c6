// SPDX-License-Identifier: MIT
// One observation held as an object: while a KLBObserver lives, each change of the
// observed value calls the target's method named by `selector` (a slot or invokable
// method without arguments), on the thread that made the change. Destroying the
// observer ends the observation. The observed value is either a Qt property with a
// NOTIFY signal or a user-defaults key. A target that has gone away, or has no such
// method, is simply not called.
#pragma once

#include "platform/user_defaults.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class KLBObserver : public QObject {
    Q_OBJECT
public:
    // Observes the property `keyPath` of `object` through its NOTIFY signal; a property
    // without one cannot be observed (isObserving() is false).
    KLBObserver(QObject* object, const QString& keyPath, QObject* target, const char* selector);
    // Observes the key `keyPath` of a user-defaults store.
    KLBObserver(platform::UserDefaults& defaults, const QString& keyPath, QObject* target, const char* selector);
    ~KLBObserver() override;

    static std::unique_ptr<KLBObserver> observerWithObject(QObject* object, const QString& keypath, QObject* target,
                                                           const char* selector);

    QObject* target() const { return target_; }
    const QByteArray& selector() const { return selector_; }
    QObject* observedObject() const { return observedObject_; }
    const QString& keyPath() const { return keyPath_; }
    bool isObserving() const { return observing_; }

private slots:
    void observedValueChanged();

private:
    QPointer<QObject> target_;
    QByteArray selector_;
    QPointer<QObject> observedObject_;
    QString keyPath_;
    platform::UserDefaults::Observation defaultsObservation_;
    bool observing_ = false;
};
