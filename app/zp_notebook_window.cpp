// SPDX-License-Identifier: MIT
#include "app/zp_notebook_window.h"

#include <QCloseEvent>
#include <QFileInfo>

ZPNotebookWindow::ZPNotebookWindow(platform::UserDefaults& defaults, const platform::XdgEnvironment& env,
                                   const std::string& folder, zephnote::search::FolderIndexerOptions indexerOptions,
                                   QWidget* parent)
    : QMainWindow(parent), controller_(new ZPFolderViewController(defaults, env, std::move(indexerOptions))) {
  setCentralWidget(controller_);
  controller_->setRepresentedObject(folder);
  const QString name = QFileInfo(QString::fromStdString(controller_->baseURL())).fileName();
  setWindowTitle(name.isEmpty() ? QString::fromStdString(controller_->baseURL()) : name);
  resize(controller_->size());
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
