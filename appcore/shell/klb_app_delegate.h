// SPDX-License-Identifier: MIT
// The base of the application delegate. Constructing it stands for the class's
// one-time initialisation: the event log opens at `logPath()` and records the launch
// (or how the previous run ended), and the two base defaults are registered. It prunes
// old runs once launching finishes, records "Quit" and closes the log at termination,
// and adds up the seconds the application is active under "timeInUse". The actions
// behind the event-log and defaults-export menu items live here too.
//
// The notebook application's delegate subclasses it; an override of
// `applicationWillTerminate` calls this one, since "Quit" is recorded there.
// Main thread only, except `simpleAlertWithMessage`.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <memory>
#include <optional>

class QWidget;
class KLBAppLog;
namespace platform {
class UserDefaults;
}

class KLBAppDelegate : public QObject {
    Q_OBJECT
public:
    // `defaults` must outlive the delegate. Opens the event log and records the launch;
    // the launch outcome (0 clean, 1 reboot, -1 crash) is kept in `launchOutcome()`.
    explicit KLBAppDelegate(platform::UserDefaults& defaults, QObject* parent = nullptr);
    ~KLBAppDelegate() override;

    virtual void applicationDidFinishLaunching();
    // Records "Quit", closes the log, adds the active time. Runs once, also when the
    // application quits through QCoreApplication::aboutToQuit.
    virtual void applicationWillTerminate();
    virtual void applicationDidBecomeActive();
    virtual void applicationDidResignActive();

    // Substrings of keys left out of a defaults export; subclasses add theirs.
    virtual QStringList filterDefaults() const { return {}; }

    // Actions.
    void exportDefaults(QWidget* parent = nullptr);
    void showLog();
    void clearLog();
    void revealLogFile();

    void updateTotalTime();
    // The one "Event Log" window of this application, made on first use.
    KLBAppLog& appLog();
    std::optional<QDateTime> startupDate() const { return startupDate_; }
    void setStartupDate(std::optional<QDateTime> date) { startupDate_ = std::move(date); }
    int launchOutcome() const { return launchOutcome_; }
    platform::UserDefaults& defaults() const { return defaults_; }

    // The display name, falling back to the application name.
    static QString appName();
    // "<Application Support>/<appName>.log"; Application Support is the application's
    // folder under the XDG data folder.
    static std::filesystem::path logPath();
    static void registerDefaults(platform::UserDefaults& defaults);
    // Queued on the main thread, never waited for (also from the main thread): one OK
    // button, warning style.
    static void simpleAlertWithMessage(const QString& message, const QString& title);
    static QString timeInUse(const platform::UserDefaults& defaults);
    static QString timeInUseText(double seconds);
    // Shrinks the window to its screen where it is larger and centres it there.
    static QRect centerWindow(QWidget* window);

private:
    platform::UserDefaults& defaults_;
    std::optional<QDateTime> startupDate_;
    std::unique_ptr<KLBAppLog> appLog_;
    int launchOutcome_ = 0;
    bool terminated_ = false;
};
