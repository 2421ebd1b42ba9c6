// SPDX-License-Identifier: MIT
#include "platform/klb_observer.h"

#include <QMetaMethod>
#include <QMetaProperty>

KLBObserver::KLBObserver(QObject* object, const QString& keyPath, QObject* target, const char* selector)
    : target_(target), selector_(selector), observedObject_(object), keyPath_(keyPath) {
    if (!object) return;
    const QMetaObject* meta = object->metaObject();
    const int index = meta->indexOfProperty(keyPath.toUtf8().constData());
    if (index < 0) return;
    const QMetaProperty property = meta->property(index);
    if (!property.hasNotifySignal()) return;
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("observedValueChanged()"));
    // Direct: the target hears of the change on the thread that made it.
    observing_ = static_cast<bool>(connect(object, property.notifySignal(), this, slot, Qt::DirectConnection));
}

KLBObserver::KLBObserver(platform::UserDefaults& defaults, const QString& keyPath, QObject* target, const char* selector)
    : target_(target), selector_(selector), keyPath_(keyPath) {
    defaultsObservation_ = defaults.observe(keyPath.toStdString(), [this](const std::string&) { observedValueChanged(); });
    observing_ = true;
}

// The signal connection ends with this object (QObject's destructor); the defaults
// registration ends with its token.
KLBObserver::~KLBObserver() = default;

std::unique_ptr<KLBObserver> KLBObserver::observerWithObject(QObject* object, const QString& keypath, QObject* target,
                                                             const char* selector) {
    return std::make_unique<KLBObserver>(object, keypath, target, selector);
}

void KLBObserver::observedValueChanged() {
    QObject* target = target_.data();
    if (!target || selector_.isEmpty()) return;
    const QByteArray signature = QMetaObject::normalizedSignature(selector_ + "()");
    const int index = target->metaObject()->indexOfMethod(signature.constData());
    if (index < 0) return; // the target does not answer this selector
    target->metaObject()->method(index).invoke(target, Qt::DirectConnection);
}
