// SPDX-License-Identifier: MIT
#include "app/zp_notebook_window.h"

#include "editor/gw_text_view_menu.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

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
  buildMenuBar();
}

// The skeleton the editing menus fill: File with printing, Edit with the text edit's own
// items (Select All is the Selection submenu's, so that no key is taken twice), empty
// Format and View menus. Every item goes to the focused view first.
void ZPNotebookWindow::buildMenuBar() {
  QMenuBar* bar = menuBar();
  const auto start = [window = QPointer<QWidget>(this)]() -> QWidget* {
    if (!window) return nullptr;
    QWidget* focus = window->focusWidget();
    return focus ? focus : window.data();
  };
  const auto topMenu = [bar](const char* key) {
    QMenu* menu = bar->addMenu(GWTextViewMenu::localizedTitle(key));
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
  textViewMenu_->configureMenuBar(bar);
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

void ZPNotebookWindow::closeEvent(QCloseEvent* event) {
  controller_->windowWillClose();
  QMainWindow::closeEvent(event);
}

void ZPNotebookWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange && !isActiveWindow() && !controller_->isClosed())
    controller_->windowLostFocus();
  QMainWindow::changeEvent(event);
}
