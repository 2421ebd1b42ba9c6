// SPDX-License-Identifier: MIT
#include "app/zp_resource_menus.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

#include "app/zp_folder_view_controller.h"
#include "appcore/shell/gw_resource_manager.h"
#include "editor/gw_text_view_menu.h"

namespace {

// A null item and an item without a submenu both give null, which tickOnShow() accepts.
QMenu* submenuOf(const QAction* item) { return item ? item->menu() : nullptr; }

// Ticks the entry `current()` names each time the menu opens: the notebook may follow
// another theme or style sheet than the default the manager ticks.
template <typename Current>
void tickOnShow(QMenu* menu, Current current) {
  if (!menu) return;
  // The menu is also the connection's context, so the connection ends with the menu. `current` is
  // asked again at each opening, not just when connecting.
  QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, current] {
    const QString name = current();
    for (QAction* item : menu->actions()) GWResourceManager::validateUserInterfaceItem(item, name);
  });
}

}  // namespace

// Hands the submenus to the manager first and has it fill them last; between the two, the signals
// for later context menus and for the user's choice are connected.
void connectResourceMenus(GWTextViewMenu& menus, ZPFolderViewController& notebook) {
  GWResourceManager& resources = notebook.resourceManager();
  // A menu may outlive the notebook, so the lambdas hold a guarded pointer and give an empty name
  // once it is gone.
  const QPointer<ZPFolderViewController> target(&notebook);
  const auto activeTheme = [target] { return target ? target->activeTheme() : QString(); };
  const auto activeCSS = [target] { return target ? target->activeCSS() : QString(); };

  resources.themeMenu = submenuOf(menus.themeMenuItem);
  resources.cssMenu = submenuOf(menus.cssMenuItem);
  tickOnShow(resources.themeMenu.data(), activeTheme);
  tickOnShow(resources.cssMenu.data(), activeCSS);
  QObject::connect(&menus, &GWTextViewMenu::contextThemeMenuItemAdded, &resources,
                   [&resources, activeTheme](QAction* item) {
                     // The context menu's copy turns up later, by signal, so it is registered,
                     // given its ticks and filled at that moment.
                     resources.themeMenuContext = submenuOf(item);
                     tickOnShow(resources.themeMenuContext.data(), activeTheme);
                     resources.updateThemeMenu();
                   });
  QObject::connect(&menus, &GWTextViewMenu::contextCssMenuItemAdded, &resources,
                   [&resources, activeCSS](QAction* item) {
                     resources.cssMenuContext = submenuOf(item);
                     tickOnShow(resources.cssMenuContext.data(), activeCSS);
                     resources.updateCSSMenu();
                   });
  // A choice made in any of these menus comes back through the manager's signal and is applied to
  // this notebook.
  QObject::connect(&resources, &GWResourceManager::selectTheme, &notebook, &ZPFolderViewController::selectTheme);
  QObject::connect(&resources, &GWResourceManager::selectCSS, &notebook, &ZPFolderViewController::selectCSS);
  resources.updateThemeMenu();
  resources.updateCSSMenu();
  // Without a watch (no inotify left) the lists stay as read now.
  (void)resources.monitorSupportFolder();
}
