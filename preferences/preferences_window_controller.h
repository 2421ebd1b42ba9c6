// SPDX-License-Identifier: MIT
// The preferences window: a toolbar of the twelve panes (General, Saved Searches,
// Appearance, Editing, ORV, CriticMarkup, Preview, Files, Printing, Advanced,
// Announcements, Troubleshooting) over the chosen pane's page. It is made once and
// kept; it remembers the pane last shown and where it stood. Its size follows the page
// shown; the user cannot resize it. Main thread only.
#pragma once

#include "platform/klb_preferences_view_controller.h"
#include "preferences/pane_services.h"

#include <QMainWindow>
#include <QUrl>

#include <memory>
#include <vector>

class QActionGroup;
class QStackedWidget;
class QToolBar;

namespace preferences {

class PreferencesWindowController : public QMainWindow {
    Q_OBJECT
public:
    // The last pane shown, by its identifier.
    static constexpr char kSelectedPaneKey[] = "ZPPreferencesPane";
    // The window's place, "x y width height"; the defaults export leaves such keys out.
    static constexpr char kFrameKey[] = "NSWindow Frame Preferences";
    // Every page is at least this wide: 75 points a toolbar item, at least 900.
    static constexpr int kToolbarItemWidth = 75;
    static constexpr int kMinimumPageWidth = 900;
    // Where the help pages live: "<site>help/preferences-<pane>.html". Zephnote has no
    // help site yet, so by default the panes show no help button rather than one that
    // leads nowhere.
    static inline const QUrl kDefaultHelpSite = QUrl();

    explicit PreferencesWindowController(PaneServices services, QUrl helpSite = kDefaultHelpSite,
                                         QWidget* parent = nullptr);
    ~PreferencesWindowController() override;

    const std::vector<std::unique_ptr<KLBPreferencesViewController>>& panes() const { return panes_; }
    KLBPreferencesViewController* pane(const QString& identifier) const;
    QString selectedPane() const;
    // Shows the pane of that identifier (the first pane for an unknown one).
    void selectPane(const QString& identifier);
    QToolBar* toolbar() const { return toolbar_; }

    // Shows the window in front, where it last stood.
    void showWindow();

protected:
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void addPane(const QString& name, QWidget* view, const QIcon& icon, const QString& helpPage);
    void saveFrame();
    void restoreFrame();

    PaneServices services_;
    QUrl helpSite_;
    std::vector<std::unique_ptr<KLBPreferencesViewController>> panes_;
    QToolBar* toolbar_ = nullptr;
    QActionGroup* group_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    bool restoring_ = false;
};

} // namespace preferences
