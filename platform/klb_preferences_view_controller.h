// SPDX-License-Identifier: MIT
// The base of every preference pane: a controller over a ready-made view with the
// toolbar identifier, label and image that the preferences window shows for it.
#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

class KLBPreferencesViewController : public QObject {
    Q_OBJECT
public:
    KLBPreferencesViewController(const QString& identifier, QWidget* view, const QString& label, const QIcon& image,
                                 QObject* parent = nullptr);

    QWidget* view() const { return view_; }
    QIcon toolbarItemImage() const { return image_; }
    QString toolbarItemLabel() const { return label_; }
    QString viewIdentifier() const { return viewIdentifier_; }
    void setViewIdentifier(const QString& identifier) { viewIdentifier_ = identifier; }

    // The pane is showing: no control has the focus until the user picks one.
    virtual void viewDidAppear();

private:
    QPointer<QWidget> view_;
    QString label_;
    QIcon image_;
    QString viewIdentifier_;
};
