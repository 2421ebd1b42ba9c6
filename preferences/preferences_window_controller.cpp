// SPDX-License-Identifier: MIT
#include "preferences/preferences_window_controller.h"
#include "preferences/printing_preferences_view.h"

#include "platform/user_defaults.h"
#include "preferences/advanced_preferences_view.h"
#include "preferences/announcements_preferences_view.h"
#include "preferences/appearance_preferences_view.h"
#include "preferences/critic_markup_preferences_view.h"
#include "preferences/editing_preferences_view.h"
#include "preferences/files_light_preferences_view.h"
#include "preferences/general_preferences_view.h"
#include "preferences/orv_preferences_view.h"
#include "preferences/pending_preferences_view.h"
#include "preferences/saved_searches_preferences_view.h"
#include "preferences/toolbar_icon.h"
#include "preferences/troubleshooting_preferences_view.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMoveEvent>
#include <QScreen>
#include <QStackedWidget>
#include <QToolBar>

#include <algorithm>

namespace preferences {

// The toolbar, the action group and the page stack must exist before the first addPane, which uses
// all three. After the panes are added, their widths are matched to the toolbar, and only then is
// a page selected, because selectPane fixes the window to the size of the page.
PreferencesWindowController::PreferencesWindowController(PaneServices services, QUrl helpSite, QWidget* parent)
    : QMainWindow(parent), services_(std::move(services)), helpSite_(std::move(helpSite)) {
    setWindowTitle(tr("Preferences"));
    setObjectName(QStringLiteral("Preferences"));
    toolbar_ = new QToolBar(this);
    toolbar_->setObjectName(QStringLiteral("panes"));
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Disabling this action and the context menu leaves the user no menu from which to hide the
    // toolbar, the only means here of switching panes.
    toolbar_->toggleViewAction()->setEnabled(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    addToolBar(Qt::TopToolBarArea, toolbar_);
    group_ = new QActionGroup(this);
    group_->setExclusive(true);
    pages_ = new QStackedWidget(this);
    setCentralWidget(pages_);

    // The views are made without a parent; addPane puts them in the page stack, which takes
    // ownership.
    const auto pending = [this](const char* topic) { return new PendingPreferencesView(services_, topic); };
    // The order of these calls is the order of the toolbar, and the first pane is the one
    // selectPane falls back to. The names double as the identifiers stored for the selected pane,
    // so after a rename a stored old name opens General.
    addPane(QStringLiteral("General"), new GeneralPreferencesView(services_), GeneralPreferencesView::defaultIcon(),
            QStringLiteral("preferences-general.html"));
    addPane(QStringLiteral("Saved Searches"), new SavedSearchesPreferencesView(services_),
            SavedSearchesPreferencesView::defaultIcon(), QStringLiteral("preferences-saved-searches.html"));
    addPane(QStringLiteral("Appearance"), new AppearancePreferencesView(services_),
            AppearancePreferencesView::defaultIcon(), QStringLiteral("preferences-appearance.html"));
    addPane(QStringLiteral("Editing"), new EditingPreferencesView(services_), EditingPreferencesView::defaultIcon(),
            QStringLiteral("preferences-editing.html"));
    addPane(QStringLiteral("ORV"), new ORVPreferencesView(services_), ORVPreferencesView::defaultIcon(),
            QStringLiteral("preferences-orv.html"));
    addPane(QStringLiteral("CriticMarkup"), new CriticMarkupPreferencesView(services_),
            CriticMarkupPreferencesView::defaultIcon(), QStringLiteral("preferences-criticmarkup.html"));
    addPane(QStringLiteral("Preview"), pending("Preview"),
            toolbarIcon("document-print-preview", QStyle::SP_FileDialogContentsView),
            QStringLiteral("preferences-preview.html"));
    addPane(QStringLiteral("Files"), new FilesLightPreferencesView(services_), FilesLightPreferencesView::defaultIcon(),
            QStringLiteral("preferences-files.html"));
    addPane(QStringLiteral("Printing"), new PrintingPreferencesView(services_), PrintingPreferencesView::defaultIcon(),
            QStringLiteral("preferences-printing.html"));
    addPane(QStringLiteral("Advanced"), new AdvancedPreferencesView(services_), AdvancedPreferencesView::defaultIcon(),
            QStringLiteral("preferences-advanced.html"));
    addPane(QStringLiteral("Announcements"), new AnnouncementsPreferencesView(services_),
            AnnouncementsPreferencesView::defaultIcon(), QStringLiteral("preferences-announcements.html"));
    addPane(QStringLiteral("Troubleshooting"), new TroubleshootingPreferencesView(services_),
            TroubleshootingPreferencesView::defaultIcon(), QStringLiteral("preferences-troubleshooting.html"));

    // No toolbar item may fall into an overflow menu: every page is as wide as the toolbar.
    int toolbarWidth = 2 * toolbar_->layout()->contentsMargins().left();
    // Adds up the margins and each button with its spacing. With margins of 2, a spacing of 4 and
    // twelve buttons of 90 pixels, the result is 4 + 12 * 94 = 1132.
    for (QAction* item : toolbar_->actions())
        if (QWidget* button = toolbar_->widgetForAction(item))
            toolbarWidth += button->sizeHint().width() + toolbar_->layout()->spacing();
    for (const auto& pane : panes_)
        pane->view()->setMinimumWidth(std::max(pane->view()->minimumWidth(), toolbarWidth));

    // On a first run nothing is stored, and the empty name matches no pane, so the first one is
    // shown.
    const auto stored = services_.defaults.stringForKey(kSelectedPaneKey);
    selectPane(stored ? QString::fromStdString(*stored) : QString());
}

PreferencesWindowController::~PreferencesWindowController() = default;

// The width is the largest of the view's own, the page minimum and the room for the toolbar items
// so far, this one included. It therefore grows with later panes; the constructor evens this out
// once the real buttons can be measured.
void PreferencesWindowController::addPane(const QString& name, QWidget* view, const QIcon& icon,
                                          const QString& helpPage) {
    const int width =
        std::max(view->width(), std::max(kMinimumPageWidth, kToolbarItemWidth * int(panes_.size() + 1)));
    view->setMinimumWidth(std::max(view->minimumWidth(), width));
    view->resize(width, view->height());
    // A view that is not a PreferencePaneView gets no help page. The site's path should end in a
    // slash, because resolving replaces whatever follows the last one: "/docs/" leads to
    // "/docs/help/", but "/docs" leads to "/help/".
    if (auto* pane = qobject_cast<PreferencePaneView*>(view); pane && helpSite_.isValid())
        pane->setHelpURL(helpSite_.resolved(QUrl(QStringLiteral("help/") + helpPage)));
    panes_.push_back(std::make_unique<KLBPreferencesViewController>(name, view, name, icon));
    pages_->addWidget(view);
    QAction* item = toolbar_->addAction(icon, name);
    // selectPane finds the toolbar item by this object name, so it must equal the pane's
    // identifier.
    item->setObjectName(name);
    item->setCheckable(true);
    group_->addAction(item);
    connect(item, &QAction::triggered, this, [this, name] { selectPane(name); });
}

// Returns null for an unknown identifier, which selectPane relies on to choose its fallback.
KLBPreferencesViewController* PreferencesWindowController::pane(const QString& identifier) const {
    for (const auto& pane : panes_)
        if (pane->viewIdentifier() == identifier) return pane.get();
    return nullptr;
}

QString PreferencesWindowController::selectedPane() const {
    for (const auto& pane : panes_)
        if (pane->view() == pages_->currentWidget()) return pane->viewIdentifier();
    return {};
}

// Both a toolbar click and the constructor come through here, so page, checked item, stored name
// and window size change together. An unknown identifier selects the first pane, so at least one
// must have been added.
void PreferencesWindowController::selectPane(const QString& identifier) {
    KLBPreferencesViewController* chosen = pane(identifier);
    if (!chosen) chosen = panes_.front().get();
    pages_->setCurrentWidget(chosen->view());
    // setChecked does not emit triggered, so this does not call selectPane again. The exclusive
    // group unchecks the previous item.
    for (QAction* item : toolbar_->actions())
        if (item->objectName() == chosen->viewIdentifier()) item->setChecked(true);
    // Stores the pane actually chosen, so an outdated stored name is replaced by that of the
    // fallback.
    services_.defaults.setString(kSelectedPaneKey, chosen->viewIdentifier().toStdString());
    // The window takes the page's size; the user does not resize it.
    const QSize page = chosen->view()->minimumSize().expandedTo(chosen->view()->sizeHint());
    // The page stack is fixed to the page and the window to the page plus the toolbar's height: a
    // page of 1132 by 400 under a toolbar of 60 gives a window of 1132 by 460.
    pages_->setFixedSize(page);
    setFixedSize(page.width(), page.height() + toolbar_->sizeHint().height());
    chosen->viewDidAppear();
}

void PreferencesWindowController::showWindow() {
    // The stored place is applied only when the window is opened from hidden; one already on
    // screen stays where it is and just comes to the front.
    if (!isVisible()) restoreFrame();
    show();
    raise();
    activateWindow();
}

// The stored text is "x y width height", but only the place is used, since selectPane sets the
// size. Text without exactly four parts, or with a place that is not two integers, leaves the
// window where it would otherwise open.
void PreferencesWindowController::restoreFrame() {
    const auto text = services_.defaults.stringForKey(kFrameKey);
    if (!text) return;
    const QStringList parts = QString::fromStdString(*text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 4) return;
    bool okX = false, okY = false;
    const QPoint place(parts[0].toInt(&okX), parts[1].toInt(&okY));
    if (!okX || !okY) return;
    // A place on a screen no longer attached is not restored: the window would be lost.
    if (!QGuiApplication::screenAt(place)) return;
    // The flag keeps moveEvent from saving the place that has just been read.
    restoring_ = true;
    move(place);
    restoring_ = false;
}

// pos() includes the window's frame, as move() expects, so saving and restoring does not shift the
// window by the height of its title bar. The size comes from geometry(), which leaves the frame
// out.
void PreferencesWindowController::saveFrame() {
    const QRect frame = geometry();
    services_.defaults.setString(
        kFrameKey, QStringLiteral("%1 %2 %3 %4").arg(pos().x()).arg(pos().y()).arg(frame.width()).arg(frame.height())
                       .toStdString());
}

void PreferencesWindowController::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    // Moves made before the window is visible are not the user's and are not saved.
    if (isVisible() && !restoring_) saveFrame();
}

void PreferencesWindowController::closeEvent(QCloseEvent* event) {
    // Saved here as well, so the place is stored even if the window was not moved while open.
    saveFrame();
    QMainWindow::closeEvent(event);
}

} // namespace preferences
