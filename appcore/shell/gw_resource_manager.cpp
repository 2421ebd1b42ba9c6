// SPDX-License-Identifier: MIT
#include "appcore/shell/gw_resource_manager.h"

#include "appcore/folder_watcher.h"
#include "platform/user_defaults.h"

#include <QAction>
#include <QComboBox>
#include <QDesktopServices>
#include <QMenu>
#include <QUrl>

namespace fs = std::filesystem;

namespace {
// An unset key and a stored empty text both come back empty, and the menu updates treat either as
// no choice made.
QString stringDefault(const platform::UserDefaults& defaults, const char* key) {
    auto value = defaults.stringForKey(key);
    return value ? QString::fromStdString(*value) : QString();
}
} // namespace

// Hands the watcher's batches (on its own thread) to the manager on the main thread;
// a batch that arrives after the manager is gone is dropped.
class GWResourceManager::WatchRelay : public KLBFolderWatcherDelegate {
public:
    // The pointer is borrowed: the manager owns this relay and drops its watcher before it goes.
    explicit WatchRelay(GWResourceManager* manager) : manager_(manager) {}
    void folderDidChange(KLBFolderWatcherCore&, uint64_t, const char* const*, const uint32_t*,
                         const uint64_t*) override {
        // The batch's paths and flags are not passed on, only the fact that something changed. The
        // lambda copies the manager pointer instead of capturing the relay, and naming the manager
        // as context makes Qt run it on the manager's thread.
        QMetaObject::invokeMethod(manager_, [m = manager_] { m->folderDidChange(); }, Qt::QueuedConnection);
    }

private:
    GWResourceManager* manager_;
};

// No watch starts here; the relay merely stands ready for monitorSupportFolder to hand to a
// watcher.
GWResourceManager::GWResourceManager(platform::UserDefaults& defaults, fs::path bundleResources, fs::path supportFolder,
                                     QObject* parent)
    : QObject(parent), KLBResourceManager(defaults, std::move(bundleResources), std::move(supportFolder)),
      relay_(std::make_unique<WatchRelay>(this)) {}

GWResourceManager::~GWResourceManager() {
    // No batch may arrive while the manager goes.
    watcher_.reset();
}

bool GWResourceManager::monitorSupportFolder(std::chrono::milliseconds latency) {
    // The earlier watch ends before the new one begins, so two never report to the same relay. If
    // the new one fails, no watch is left.
    watcher_.reset();
    // The watcher gets a bare pointer to the relay, so relay_ has to outlive watcher_. Their
    // declaration order in the class ensures this too, as members are destroyed in reverse.
    watcher_ = KLBFolderWatcherCore::watchFolderWithPath(applicationSupportPath().string(), relay_.get(), latency);
    return watcher_ != nullptr;
}

// A batch does not say which folder changed, so both lists are read again. Expansions and
// dictionaries have no menu here to refresh.
void GWResourceManager::folderDidChange() {
    updateThemeMenu();
    updateCSSMenu();
}

void GWResourceManager::openFolder(const QString& folder) {
    const fs::path path = ensureFolder(folder);
    // An empty path from ensureFolder means there is nothing to open.
    if (!path.empty()) QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path.string())));
}

void GWResourceManager::openCSSFolder() {
    openFolder(kCSSFolder);
    // Runs whether or not the folder opened, which also refreshes the list when no watch is
    // active.
    updateCSSMenu();
}

void GWResourceManager::openThemesFolder() {
    openFolder(kThemesFolder);
    updateThemeMenu();
}

void GWResourceManager::openExpansionsFolder() { openFolder(kExpansionsFolder); }

void GWResourceManager::openDictionariesFolder() { openFolder(kDictionariesFolder); }

void GWResourceManager::selectTitle(QComboBox* button, const QString& title) {
    const int index = button->findText(title, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // A title that is not listed leaves the selection alone. Setting the index from code does not
    // emit textActivated, so the select methods can call this without being called back.
    if (index >= 0) button->setCurrentIndex(index);
}

// Each menu lists every name, the current one checked; choosing one emits `choose`.
void GWResourceManager::fillMenus(std::initializer_list<QMenu*> menus, const QStringList& names,
                                  const QString& current, void (GWResourceManager::*choose)(const QString&)) {
    for (QMenu* menu : menus) {
        if (!menu) continue;
        // Clearing also deletes the actions the menu owns, and their connections with them.
        menu->clear();
        for (const QString& name : names) {
            QAction* item = menu->addAction(name);
            item->setCheckable(true);
            // Ticking emits toggled, not triggered, so filling a menu never asks for a style sheet
            // or theme.
            item->setChecked(!current.isEmpty() && name == current);
            // The name is captured by value because the list is gone by the time an item is
            // chosen. The `choose` member pointer lets one loop serve both signals.
            connect(item, &QAction::triggered, this, [this, name, choose] { emit (this->*choose)(name); });
        }
    }
}

void GWResourceManager::fillButton(QComboBox* button, const QStringList& names,
                                   void (GWResourceManager::*action)(const QString&)) {
    // Drops the connection made by the previous fill. Without it, each rebuild would add another,
    // and after three rebuilds one choice would run the action three times.
    button->disconnect(this);
    button->clear();
    // Filling an empty combo box can make Qt select the first entry, so callers set the wanted
    // selection afterwards.
    button->addItems(names);
    // textActivated reports only choices by the user, so clearing and refilling never overwrite a
    // stored default.
    connect(button, &QComboBox::textActivated, this, [this, action](const QString& title) { (this->*action)(title); });
}

void GWResourceManager::updateCSSMenu() {
    const QStringList names = CSSList();
    const QString current = stringDefault(defaults(), "defaultCSS");
    // Menu items only emit selectCSS and leave the default as it is; the pop-up below writes it
    // through selectDefaultCSS.
    fillMenus({cssMenu.data(), cssMenuContext.data()}, names, current, &GWResourceManager::selectCSS);
    if (cssButton) {
        fillButton(cssButton, names, &GWResourceManager::selectDefaultCSS);
        if (!current.isEmpty()) selectTitle(cssButton, current);
    }
}

void GWResourceManager::selectDefaultCSS(const QString& title) {
    defaults().setString("defaultCSS", title.toStdString());
    // Brings the pop-up in line when the call came from elsewhere than the pop-up itself.
    if (cssButton) selectTitle(cssButton, title);
}

void GWResourceManager::updateThemeMenu() {
    const QStringList names = themeList();
    const QString current = stringDefault(defaults(), "defaultTheme");
    fillMenus({themeMenu.data(), themeMenuContext.data()}, names, current, &GWResourceManager::selectTheme);
    if (themeButton) {
        fillButton(themeButton, names, &GWResourceManager::selectDefaultTheme);
        if (!current.isEmpty()) selectTitle(themeButton, current);
    }
    if (printThemeButton) {
        fillButton(printThemeButton, names, &GWResourceManager::selectPrintTheme);
        const QString print = stringDefault(defaults(), "GWPrintTheme");
        // The print theme follows the default theme until one is chosen: with "GWPrintTheme" unset
        // and "defaultTheme" set to "A", the pop-up shows "A".
        const QString wanted = print.isEmpty() ? current : print;
        // A print theme that names no listed item selects nothing.
        const int index = printThemeButton->findText(wanted, Qt::MatchExactly | Qt::MatchCaseSensitive);
        // findText answers -1 for no match, and setting -1 clears the selection, unlike
        // selectTitle, which would keep the entry chosen by the fill.
        printThemeButton->setCurrentIndex(index);
    }
}

void GWResourceManager::selectPrintTheme(const QString& title) {
    // Once stored, this takes precedence over the default theme in updateThemeMenu.
    defaults().setString("GWPrintTheme", title.toStdString());
}

void GWResourceManager::selectDefaultTheme(const QString& title) {
    defaults().setString("defaultTheme", title.toStdString());
    if (themeButton) selectTitle(themeButton, title);
}

bool GWResourceManager::installCSS(const QString& text, const QString& name) {
    // The extension and folder must stay the same pair that CSSList, filePathForCSS and
    // installDefaultResources use, or an installed file would not be listed or found. The same
    // holds for the other three kinds.
    return installResource(text, name, QStringLiteral("css"), kCSSFolder);
}
bool GWResourceManager::installTheme(const QString& text, const QString& name) {
    return installResource(text, name, QStringLiteral("theme"), kThemesFolder);
}
bool GWResourceManager::installExpansions(const QString& text, const QString& name) {
    return installResource(text, name, QStringLiteral("json"), kExpansionsFolder);
}
bool GWResourceManager::installDictionary(const QString& text, const QString& name) {
    return installResource(text, name, QStringLiteral("dict"), kDictionariesFolder);
}

void GWResourceManager::installDefaultResources() {
    installDefaultResourcesForExtension(QStringLiteral("theme"), kThemesFolder);
    installDefaultResourcesForExtension(QStringLiteral("json"), kExpansionsFolder);
    installDefaultResourcesForExtension(QStringLiteral("dict"), kDictionariesFolder);
    installDefaultResourcesForExtension(QStringLiteral("css"), kCSSFolder);
}

std::optional<fs::path> GWResourceManager::filePathForCSS(const QString& name) const {
    return filePathForResourceNamed(name, QStringLiteral("css"), kCSSFolder);
}
std::optional<fs::path> GWResourceManager::filePathForTheme(const QString& name) const {
    return filePathForResourceNamed(name, QStringLiteral("theme"), kThemesFolder);
}
std::optional<fs::path> GWResourceManager::filePathForExpansion(const QString& name) const {
    return filePathForResourceNamed(name, QStringLiteral("json"), kExpansionsFolder);
}
std::optional<fs::path> GWResourceManager::filePathForDictionary(const QString& name) const {
    return filePathForResourceNamed(name, QStringLiteral("dict"), kDictionariesFolder);
}

ThemePtr GWResourceManager::editorThemeNamed(const QString& name, const theme* base) const {
    const auto path = filePathForTheme(name);
    // The ThemePtr takes ownership of the theme read from the file; `base` is just passed through
    // and stays the caller's.
    return path ? ThemePtr(orv_theme_from_file(path->c_str(), base)) : nullptr;
}

bool GWResourceManager::validateUserInterfaceItem(QAction* item, const QString& name) {
    // Must come first, since only a checkable action can be checked.
    item->setCheckable(true);
    item->setChecked(item->text() == name);
    return true;
}
