// SPDX-License-Identifier: MIT
// The editor's four resource folders (style sheets, themes, expansions, word lists) and
// the menus and pop-ups that list the style sheets and themes, kept in step with the
// folders: every rebuild starts from scratch, and the support folder is watched so a
// file the user drops in shows without a restart.
//
// The main and context menu items ask for a style sheet or theme through the
// `selectCSS` and `selectTheme` signals (the notebook window that shows one connects to
// them; Qt has no responder chain to send them up). The pop-up items write the
// defaults "defaultCSS", "defaultTheme" and "GWPrintTheme". Main thread only; watcher
// batches are handed to the main thread.
#pragma once

#include "appcore/shell/klb_resource_manager.h"
#include "textengine/theme.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <initializer_list>
#include <memory>

class KLBFolderWatcherCore;
class QAction;
class QComboBox;
class QMenu;

class GWResourceManager : public QObject, public KLBResourceManager {
    Q_OBJECT
public:
    static inline const QString kCSSFolder = QStringLiteral("Orvelle Software/CSS");
    static inline const QString kThemesFolder = QStringLiteral("Orvelle Software/Themes v2");
    static inline const QString kExpansionsFolder = QStringLiteral("Orvelle Software/Expansions");
    static inline const QString kDictionariesFolder = QStringLiteral("Orvelle Software/Dictionaries");

    GWResourceManager(platform::UserDefaults& defaults, std::filesystem::path bundleResources,
                      std::filesystem::path supportFolder, QObject* parent = nullptr);
    ~GWResourceManager() override;

    // Watches the whole support folder (replacing an earlier watch); false when it
    // cannot be watched.
    bool monitorSupportFolder(std::chrono::milliseconds latency = std::chrono::milliseconds(1000));

    void openCSSFolder();
    void updateCSSMenu();
    void selectDefaultCSS(const QString& title);
    bool installCSS(const QString& text, const QString& name);
    void openThemesFolder();
    void updateThemeMenu();
    void selectPrintTheme(const QString& title);
    void selectDefaultTheme(const QString& title);
    bool installTheme(const QString& text, const QString& name);
    void openExpansionsFolder();
    bool installExpansions(const QString& text, const QString& name);
    void openDictionariesFolder();
    bool installDictionary(const QString& text, const QString& name);

    // Any change under the support folder: both lists are rebuilt.
    void folderDidChange();

    void installDefaultResources();
    QStringList CSSList() const { return resourceListForExtension(QStringLiteral("css"), kCSSFolder, true); }
    QStringList themeList() const { return resourceListForExtension(QStringLiteral("theme"), kThemesFolder, true); }
    QStringList expansionList() const {
        return resourceListForExtension(QStringLiteral("json"), kExpansionsFolder, true);
    }
    QStringList dictionaryList() const {
        return resourceListForExtension(QStringLiteral("dict"), kDictionariesFolder, true);
    }
    std::optional<std::filesystem::path> filePathForCSS(const QString& name) const;
    std::optional<std::filesystem::path> filePathForTheme(const QString& name) const;
    // The editor theme of a theme file, read by the text engine from the same file whose
    // view keys the view themer reads (over `base` when given); null when the theme is
    // missing or its file does not parse.
    ThemePtr editorThemeNamed(const QString& name, const theme* base = nullptr) const;
    std::optional<std::filesystem::path> filePathForExpansion(const QString& name) const;
    std::optional<std::filesystem::path> filePathForDictionary(const QString& name) const;
    // Ticks the item whose title is exactly `name`, unticks the others; answers true.
    static bool validateUserInterfaceItem(QAction* item, const QString& name);

    // The menus and pop-ups kept in step (each may be absent). The menus are the
    // submenus of the main-menu and context-menu items.
    QPointer<QMenu> cssMenu, cssMenuContext, themeMenu, themeMenuContext;
    QPointer<QComboBox> cssButton, themeButton, printThemeButton;

signals:
    void selectCSS(const QString& name);
    void selectTheme(const QString& name);

private:
    void openFolder(const QString& folder);
    void fillButton(QComboBox* button, const QStringList& names, void (GWResourceManager::*action)(const QString&));
    void fillMenus(std::initializer_list<QMenu*> menus, const QStringList& names, const QString& current,
                   void (GWResourceManager::*choose)(const QString&));
    static void selectTitle(QComboBox* button, const QString& title);

    class WatchRelay;
    std::unique_ptr<WatchRelay> relay_;
    std::unique_ptr<KLBFolderWatcherCore> watcher_;
};
