// SPDX-License-Identifier: MIT
#include "appcore/shell/klb_app_delegate.h"

#include "appcore/event_log.h"
#include "appcore/shell/klb_app_log.h"
#include "appcore/shell/support_folder.h"
#include "platform/klb_alert_manager.h"
#include "platform/klb_user_defaults.h"
#include "platform/user_defaults.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>
#include <QWidget>

#include <cmath>
#include <cstdio>

namespace {
// Ties the application's life to the event log and to a running total of active time. The
// constructor opens the log before it records the launch, then listens for activation changes and
// for quitting. startupDate_ marks the start of the stretch not yet counted and is empty while
// none is running; updateTotalTime adds that stretch to the stored total. Termination lets go of
// the log window, then the log, then the running stretch.
constexpr const char* kTimeInUseKey = "timeInUse";
constexpr const char* kPurgeEventLogKey = "KLBPurgeEventLog";
} // namespace

KLBAppDelegate::KLBAppDelegate(platform::UserDefaults& defaults, QObject* parent)
    : QObject(parent), defaults_(defaults) {
    const std::filesystem::path path = logPath();
    if (event_log_init(path.c_str()) != 0) std::fprintf(stderr, "Could not open the event log at %s\n", path.c_str());
    launchOutcome_ = event_log_launch_event();
    registerDefaults(defaults_);

    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                applicationDidBecomeActive();
            else if (startupDate_)
                applicationDidResignActive();
        });
        // An application that is already active sends no change, so the first stretch starts here.
        // Inside the constructor this virtual call reaches this class's version, not a subclass's
        // override.
        if (app->applicationState() == Qt::ApplicationActive) applicationDidBecomeActive();
    }
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { applicationWillTerminate(); });
}

// Defined here, where KLBAppLog is a complete type, as the unique_ptr needs to delete it.
KLBAppDelegate::~KLBAppDelegate() = default;

void KLBAppDelegate::applicationDidFinishLaunching() {
    if (defaults_.boolForKey(kPurgeEventLogKey)) event_log_purge();
}

void KLBAppDelegate::applicationWillTerminate() {
    if (terminated_) return;
    // Set before the work, so the aboutToQuit connection does nothing more when the method was
    // already called directly.
    terminated_ = true;
    // The window's caches read the log's connection: they go before it closes.
    appLog_.reset();
    event_log_quit_event();
    event_log_shutdown();
    updateTotalTime();
    startupDate_.reset();
}

void KLBAppDelegate::applicationDidBecomeActive() { startupDate_ = QDateTime::currentDateTimeUtc(); }

void KLBAppDelegate::applicationDidResignActive() {
    updateTotalTime();
    startupDate_.reset();
}

void KLBAppDelegate::updateTotalTime() {
    if (!startupDate_) return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const double seconds = startupDate_->msecsTo(now) / 1000.0;
    // Stored as a float, as it always was.
    const float total = static_cast<float>(defaults_.doubleForKey(kTimeInUseKey) + seconds);
    defaults_.setDouble(kTimeInUseKey, total);
    // Counting goes on from here, so no second is added twice: begun at 100 s, a call at 130 adds
    // 30 and one at 150 adds 20.
    startupDate_ = now;
}

KLBAppLog& KLBAppDelegate::appLog() {
    if (!appLog_) appLog_ = std::make_unique<KLBAppLog>();
    return *appLog_;
}

void KLBAppDelegate::exportDefaults(QWidget* parent) {
    KLBUserDefaults::saveApplicationDefaultsToFile(defaults_, QStringLiteral("%1 Preferences.txt").arg(appName()),
                                                   filterDefaults(), parent);
}

void KLBAppDelegate::showLog() { appLog().showAppLog(); }

void KLBAppDelegate::clearLog() { appLog().clearAppLog(); }

void KLBAppDelegate::revealLogFile() {
    // No file manager call selects a file everywhere; the folder holding it is opened.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(logPath().parent_path().string())));
}

QString KLBAppDelegate::appName() {
    const QString display = QGuiApplication::applicationDisplayName();
    return display.isEmpty() ? QCoreApplication::applicationName() : display;
}

// The name gives both folder and file, and the constructor opens the log there, so the application
// name must be set before the delegate is made.
std::filesystem::path KLBAppDelegate::logPath() {
    const QString name = appName();
    const std::filesystem::path folder = applicationSupportFolder(name);
    return folder / (name.toStdString() + ".log");
}

void KLBAppDelegate::registerDefaults(platform::UserDefaults& defaults) {
    defaults.registerDefaults({{"showInfoBar", true}, {"ORVLastExportType", "public.html"}});
}

void KLBAppDelegate::simpleAlertWithMessage(const QString& message, const QString& title) {
    // Message and title are captured as copies because this call returns before the alert runs.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [message, title] { KLBAlertManager::alertWithMessage(message, title); },
        Qt::QueuedConnection);
}

QString KLBAppDelegate::timeInUse(const platform::UserDefaults& defaults) {
    return timeInUseText(static_cast<float>(defaults.doubleForKey(kTimeInUseKey)));
}

// Rounds down to the largest unit that fits: 45 gives "Over 45 seconds.", 3599 "Over 59 minutes."
// and 7300 "Over 2 hours."
QString KLBAppDelegate::timeInUseText(double t) {
    const long hours = static_cast<long>(std::floor(t / 60 / 60));
    if (hours == 0) {
        const long minutes = static_cast<long>(std::floor(t / 60));
        if (minutes > 0) return QStringLiteral("Over %1 minutes.").arg(minutes);
        return QStringLiteral("Over %1 seconds.").arg(static_cast<long>(t));
    }
    if (hours == 1) return QStringLiteral("Over an hour.");
    return QStringLiteral("Over %1 hours.").arg(hours);
}

QRect KLBAppDelegate::centerWindow(QWidget* window) {
    if (!window) return {};
    QScreen* screen = window->screen();
    const QRect frame = window->frameGeometry();
    if (!screen) return frame;
    const QRect s = screen->geometry();
    const QSize size(std::min(frame.width(), s.width()), std::min(frame.height(), s.height()));
    // The sizes above include the frame while resize() takes the inner size, so the frame's share
    // is taken off.
    const QSize chrome = frame.size() - window->size();
    window->resize(size - chrome);
    // On a 1920 by 1080 screen at 0,0 a 550 by 653 frame lands at 685,213; s.x() and s.y() carry
    // this over to screens placed elsewhere.
    const QPoint origin(s.x() + (s.width() - size.width()) / 2, s.y() + (s.height() - size.height()) / 2);
    window->move(origin);
    window->update();
    return QRect(origin, size);
}
