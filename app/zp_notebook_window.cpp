// SPDX-License-Identifier: MIT
#include "app/zp_notebook_window.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QMenuBar>

#include <string_view>

namespace {

// The title of a menu item's string-table key: without a table, the key's last part.
QString titleForKey(std::string_view key) {
  for (std::string_view prefix : {"menu.item.", "menu.submenu.", "menu."})
    if (key.substr(0, prefix.size()) == prefix) {
      key.remove_prefix(prefix.size());
      break;
    }
  return QString::fromUtf8(key.data(), qsizetype(key.size()));
}

QMenu* childMenu(QWidget* parent, const QString& name, std::string_view titleKey) {
  for (QAction* action : parent->actions())
    if (QMenu* menu = action->menu(); menu && menu->objectName() == name) return menu;
  QMenu* menu = new QMenu(titleForKey(titleKey), parent);
  menu->setObjectName(name);
  parent->addAction(menu->menuAction());
  return menu;
}

} // namespace

ZPNotebookWindow::ZPNotebookWindow(platform::UserDefaults& defaults, const platform::XdgEnvironment& env,
                                   const std::string& folder, zephnote::search::FolderIndexerOptions indexerOptions,
                                   platform::FileCoordinator* coordinator, QWidget* parent)
    : QMainWindow(parent),
      controller_(new ZPFolderViewController(defaults, env, std::move(indexerOptions), coordinator)) {
  setCentralWidget(controller_);
  controller_->setRepresentedObject(folder);
  const QString name = QFileInfo(QString::fromStdString(controller_->baseURL())).fileName();
  setWindowTitle(name.isEmpty() ? QString::fromStdString(controller_->baseURL()) : name);
  resize(controller_->size());
  addPreviewMenuItems();
}

QMenu* ZPNotebookWindow::viewMenu() { return childMenu(menuBar(), QStringLiteral("menu.View"), "menu.View"); }

void ZPNotebookWindow::addPreviewMenuItems() {
  QMenu* view = viewMenu();
  ZPFolderViewController* target = controller_;
  auto add = [&](QMenu* menu, std::string_view key, const char* action, QKeySequence shortcut,
                 void (ZPFolderViewController::*send)()) {
    QAction* item = menu->addAction(titleForKey(key));
    item->setObjectName(QString::fromLatin1(action));
    item->setShortcut(shortcut);
    connect(item, &QAction::triggered, target, send);
    return item;
  };
  // Command is Ctrl here, Control is Meta and Option is Alt.
  add(view, "menu.item.togglePreview", "togglePreview", QKeySequence(Qt::CTRL | Qt::META | Qt::Key_P),
      &ZPFolderViewController::togglePreview);
  add(view, "menu.item.refreshPreview", "reloadPreview", QKeySequence(Qt::CTRL | Qt::META | Qt::Key_R),
      &ZPFolderViewController::reloadPreview);
  QAction* lock = add(view, "menu.item.lockPreview", "togglePreviewLock", QKeySequence(Qt::META | Qt::ALT | Qt::Key_L),
                      &ZPFolderViewController::togglePreviewLock);
  lock->setCheckable(true);
  connect(view, &QMenu::aboutToShow, lock, [target, lock] { target->validateUserInterfaceItem(lock); });
  QMenu* zoom = childMenu(view, QStringLiteral("menu.submenu.Zoom"), "menu.submenu.Zoom");
  add(zoom, "menu.item.Zoom Preview In", "zoomPreviewIn", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Equal),
      &ZPFolderViewController::zoomPreviewIn);
  add(zoom, "menu.item.Zoom Preview Out", "zoomPreviewOut", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Minus),
      &ZPFolderViewController::zoomPreviewOut);
  add(zoom, "menu.item.Default Preview Zoom", "zoomPreviewDefault", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_0),
      &ZPFolderViewController::zoomPreviewDefault);
}

void ZPNotebookWindow::closeEvent(QCloseEvent* event) {
  controller_->windowWillClose();
  QMainWindow::closeEvent(event);
}

void ZPNotebookWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange && !isActiveWindow() && !controller_->isClosed())
    controller_->windowLostFocus();
  QMainWindow::changeEvent(event);
}
