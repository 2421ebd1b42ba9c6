// SPDX-License-Identifier: MIT
// The owner of the "Event Log" window: a browser over the event log, made hidden with
// the controller and shown again by every `showAppLog`. One per application: the
// delegate base makes it on first use and keeps it.
#pragma once

#include <QMainWindow>
#include <QPointer>

#include <memory>

class KLBSQLiteDocumentViewController;

class KLBAppLog {
public:
    KLBAppLog();
    ~KLBAppLog();
    KLBAppLog(const KLBAppLog&) = delete;
    KLBAppLog& operator=(const KLBAppLog&) = delete;

    void showAppLog();
    void clearAppLog();

    QMainWindow* logWC() const { return window_.get(); }
    KLBSQLiteDocumentViewController* browser() const;

    static constexpr int kMinimumWidth = 550;
    static constexpr int kMinimumHeight = 400;
    static constexpr int kContentWidth = 550;
    static constexpr int kContentHeight = 625;
    static constexpr const char* kFrameAutosaveName = "--Event Log Window Frame";

private:
    std::unique_ptr<QMainWindow> window_;
};
