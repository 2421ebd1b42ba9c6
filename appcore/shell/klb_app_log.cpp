// SPDX-License-Identifier: MIT
#include "appcore/shell/klb_app_log.h"

#include "appcore/event_log.h"
#include "appcore/shell/klb_app_delegate.h"
#include "appcore/shell/klb_sqlite_document_view_controller.h"

// Wraps one main window around the event log browser. The constructor sets the size before
// centring, because centring works from the current size; clearing goes straight to the event log.
KLBAppLog::KLBAppLog() : window_(std::make_unique<QMainWindow>()) {
    window_->setCentralWidget(new KLBSQLiteDocumentViewController);
    window_->setMinimumSize(kMinimumWidth, kMinimumHeight);
    window_->resize(kContentWidth, kContentHeight);
    KLBAppDelegate::centerWindow(window_.get());
    window_->setObjectName(QString::fromLatin1(kFrameAutosaveName));
    window_->setWindowTitle(QStringLiteral("Event Log"));
}

KLBAppLog::~KLBAppLog() = default;

KLBSQLiteDocumentViewController* KLBAppLog::browser() const {
    // The unchecked cast holds because the constructor installs this type; no other central widget
    // may be set.
    return static_cast<KLBSQLiteDocumentViewController*>(window_->centralWidget());
}

void KLBAppLog::showAppLog() {
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void KLBAppLog::clearAppLog() { event_log_clear(); }
