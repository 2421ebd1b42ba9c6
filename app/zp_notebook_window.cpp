// SPDX-License-Identifier: MIT
#include "app/zp_notebook_window.h"

#include "app/interface_strings.h"
#include "app/zp_resource_menus.h"
#include "editor/gw_text_view_menu.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include <string_view>

namespace {

// Builds a notebook's window around one folder view controller, with a menu bar that acts on it.
// The constructor hands the folder to the controller, then fills the menu bar in two passes:
// buildMenuBar sets up the top menus and the editing items, and addPreviewMenuItems extends the
// View menu it finds by object name. Editing items name their action and get a lambda that finds
// the focused widget, while preview items are connected straight to the controller. Closing and
// loss of activation are reported to the controller before Qt's own handling.
QString titleForKey(std::string_view key) { return interfaceString(key); }

// Looks a menu up by object name, not by title, so the search does not depend on the interface
// language. A missing menu is created under that name, and the next call finds it.
QMenu* childMenu(QWidget* parent, const QString& name, std::string_view titleKey) {
  for (QAction* action : parent->actions())
    if (QMenu* menu = action->menu(); menu && menu->objectName() == name) return menu;
  QMenu* menu = new QMenu(titleForKey(titleKey), parent);
  menu->setObjectName(name);
  // The parent given above only owns the menu; adding its action is what makes it appear.
  parent->addAction(menu->menuAction());
  return menu;
}

} // namespace

ZPNotebookWindow::ZPNotebookWindow(platform::UserDefaults& defaults, const platform::XdgEnvironment& env,
                                   const std::string& folder, zephnote::search::FolderIndexerOptions indexerOptions,
                                   platform::FileCoordinator* coordinator, QWidget* parent)
    : QMainWindow(parent),
      controller_(new ZPFolderViewController(defaults, env, std::move(indexerOptions), coordinator)) {
  // The controller was created without a parent; the window takes ownership of it here.
  setCentralWidget(controller_);
  controller_->setRepresentedObject(folder);
  const QString name = QFileInfo(QString::fromStdString(controller_->baseURL())).fileName();
  // "/home/u/Notes" gives the title "Notes". The root folder has no last component, so the full
  // path is shown instead.
  setWindowTitle(name.isEmpty() ? QString::fromStdString(controller_->baseURL()) : name);
  resize(controller_->size());
  buildMenuBar();
  // Needs the View menu from buildMenuBar. Run first, it would create a View menu of its own, and
  // buildMenuBar would then add a second one.
  addPreviewMenuItems();
}

// The skeleton the editing menus fill: File with printing, Edit with the text edit's own
// items (Select All is the Selection submenu's, so that no key is taken twice), empty
// Format and View menus. Every item goes to the focused view first.
void ZPNotebookWindow::buildMenuBar() {
  QMenuBar* bar = menuBar();
  // Holds the window weakly and answers null once it is gone. The window's focusWidget is the
  // child that last took the focus in it, so it is still known while the window is inactive; with
  // no such child, the window itself is the start.
  const auto start = [window = QPointer<QWidget>(this)]() -> QWidget* {
    if (!window) return nullptr;
    QWidget* focus = window->focusWidget();
    return focus ? focus : window.data();
  };
  const auto topMenu = [bar](const char* key) {
    QMenu* menu = bar->addMenu(GWTextViewMenu::localizedTitle(key));
    // The untranslated key serves as the object name, which viewMenu relies on to find "menu.View"
    // later.
    menu->setObjectName(QString::fromLatin1(key));
    return menu;
  };
  QMenu* file = topMenu("menu.File");
  GWTextViewMenu::addItem(file, "menu.item.Print…", "print", QKeySequence::Print, start);
  GWTextViewMenu::validateOnShow(file, start);

  QMenu* edit = topMenu("menu.Edit");
  GWTextViewMenu::addItem(edit, "menu.item.Undo", "undo", QKeySequence::Undo, start);
  GWTextViewMenu::addItem(edit, "menu.item.Redo", "redo", QKeySequence::Redo, start);
  edit->addSeparator();
  GWTextViewMenu::addItem(edit, "menu.item.Cut", "cut", QKeySequence::Cut, start);
  GWTextViewMenu::addItem(edit, "menu.item.Copy", "copy", QKeySequence::Copy, start);
  GWTextViewMenu::addItem(edit, "menu.item.Paste", "paste", QKeySequence::Paste, start);
  GWTextViewMenu::addItem(edit, "menu.item.Paste and Match Style", "pasteAsPlainText",
                          Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_V, start);
  GWTextViewMenu::validateOnShow(edit, start);
  topMenu("menu.Format");
  QMenu* view = topMenu("menu.View");

  textViewMenu_ = new GWTextViewMenu(this);
  // Comes after the top menus are in place, since these are what it fills.
  textViewMenu_->configureMenuBar(bar);
  connectResourceMenus(*textViewMenu_, *controller_);
  // The editor's own setting beside the editing menus' items.
  view->addSeparator();
  QAction* elastic = GWTextViewMenu::addItem(view, "menu.item.Elastic Tabstops", "toggleElasticTabstops", {}, start);
  elastic->setCheckable(true);
}

void ZPNotebookWindow::toggleFullScreen() {
  if (isFullScreen())
    showNormal();
  else
    showFullScreen();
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
    // The controller is the receiver, so the connection ends with it.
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
  // Has the controller validate the lock item each time the View menu is about to open.
  connect(view, &QMenu::aboutToShow, lock, [target, lock] { target->validateUserInterfaceItem(lock); });
  // Uses a Zoom submenu that is already in the View menu under this name, and creates one
  // otherwise.
  QMenu* zoom = childMenu(view, QStringLiteral("menu.submenu.Zoom"), "menu.submenu.Zoom");
  add(zoom, "menu.item.Zoom Preview In", "zoomPreviewIn", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Equal),
      &ZPFolderViewController::zoomPreviewIn);
  add(zoom, "menu.item.Zoom Preview Out", "zoomPreviewOut", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Minus),
      &ZPFolderViewController::zoomPreviewOut);
  add(zoom, "menu.item.Default Preview Zoom", "zoomPreviewDefault", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_0),
      &ZPFolderViewController::zoomPreviewDefault);
}

void ZPNotebookWindow::closeEvent(QCloseEvent* event) {
  // Told first, while the window and its views still exist.
  controller_->windowWillClose();
  QMainWindow::closeEvent(event);
}

void ZPNotebookWindow::changeEvent(QEvent* event) {
  // Qt sends this event both when the window gains and when it loses activation, so isActiveWindow
  // picks out the loss. A closing window loses activation too; the isClosed test keeps a
  // controller that has already closed from being told.
  if (event->type() == QEvent::ActivationChange && !isActiveWindow() && !controller_->isClosed())
    controller_->windowLostFocus();
  QMainWindow::changeEvent(event);
}
