// SPDX-License-Identifier: MIT
#include "app/zp_navigator_view_controller.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QVBoxLayout>

#include "app/zp_navigator_model.h"
#include "platform/user_defaults.h"

// Shows the known notebooks in a list that a search field narrows, and opens or forgets the chosen
// ones. Typing, showing and forgetting all lead to updateMatches, which rebuilds matchedItems_ and
// the table together, so a table row is an index into matchedItems_. The table shows shortened
// names, while matchedItems_ keeps the entries that can be turned back into paths. The table
// reports its special keys as signals, and an event filter handles those of the search field.
// Folders are opened through the callback given at construction.
ZPNavigatorTableView::ZPNavigatorTableView(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setAccessibleName(QStringLiteral("Notebook folders"));
}

void ZPNavigatorTableView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape: emit closeRequested(); return;
    case Qt::Key_Return:
    // Not passed to the base class, whose own handling of Return can raise itemActivated, which is
    // connected to the same slot.
    case Qt::Key_Enter: emit openRequested(); return;
    case Qt::Key_Delete:
    case Qt::Key_Backspace: emit forgetRequested(); return;
    default: QListWidget::keyPressEvent(event);
  }
}

// The defaults are held by reference and must outlive this window.
ZPNavigatorViewController::ZPNavigatorViewController(platform::UserDefaults& defaults, std::string homeFolder,
                                                     OpenFolder openFolder, QWidget* parent)
    : QWidget(parent, Qt::Window),
      defaults_(defaults),
      homeFolder_(std::move(homeFolder)),
      openFolder_(std::move(openFolder)),
      searchField_(new QLineEdit(this)),
      table_(new ZPNavigatorTableView(this)) {
  setWindowTitle(QStringLiteral("Folder Navigator"));
  setObjectName(QStringLiteral("Folder Navigator"));
  setMinimumSize(300, 300);
  resize(450, 400);
  searchField_->setPlaceholderText(QStringLiteral("Filter notebooks"));
  searchField_->setAccessibleName(QStringLiteral("Search notebook folders"));
  searchField_->setClearButtonEnabled(true);
  searchField_->installEventFilter(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(searchField_);
  layout->addWidget(table_);

  connect(searchField_, &QLineEdit::textChanged, this, &ZPNavigatorViewController::updateMatches);
  // The activated item is ignored: the table's selection decides what opens.
  connect(table_, &QListWidget::itemActivated, this, [this] { doubleClickedFolderTable(); });
  connect(table_, &ZPNavigatorTableView::openRequested, this, &ZPNavigatorViewController::doubleClickedFolderTable);
  connect(table_, &ZPNavigatorTableView::forgetRequested, this, &ZPNavigatorViewController::deleteSelectedRows);
  connect(table_, &ZPNavigatorTableView::closeRequested, this, &QWidget::close);
  table_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(table_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    const QModelIndex index = table_->indexAt(at);
    if (!index.isValid()) return;
    QMenu menu(this);
    QAction* forget = menu.addAction(QStringLiteral("Forget Notebook"));
    // Set while the menu runs, so that deleteSelectedRows knows the row under the pointer, and
    // reset afterwards so that the Delete key acts on the selection alone.
    clickedRow_ = index.row();
    if (menu.exec(table_->viewport()->mapToGlobal(at)) == forget) deleteSelectedRows();
    clickedRow_ = -1;
  });
}

// Reads the records afresh on each call. Vanished folders are dropped by autoLaunch and showEvent
// before they call this.
void ZPNavigatorViewController::updateMatches() {
  std::vector<std::string> entries;
  for (const std::string& path : zephnote::app::notebookPathList(defaults_))
    entries.push_back(zephnote::app::entryForPath(path, homeFolder_));
  matchedItems_ = zephnote::app::matchingEntries(entries, searchField_->text().toStdString());
  table_->clear();
  for (const std::string& entry : matchedItems_)
    table_->addItem(QString::fromStdString(zephnote::app::cleanPathName(entry)));
  // With the first row selected, Return in the search field opens the best match at once.
  if (table_->count() > 0) table_->setCurrentRow(0);
}

void ZPNavigatorViewController::autoLaunch() {
  // A leftover filter could narrow several notebooks to one, which would then be opened as if it
  // were the only one known.
  searchField_->clear();
  zephnote::app::purgeExpiredPaths(defaults_);
  // Clearing an already empty field sends no textChanged, and the purge may have changed the
  // records, so the list is rebuilt here.
  updateMatches();
  if (matchedItems_.size() == 1) {
    openPath(matchedItems_.front());
    return;
  }
  show();
  raise();
  activateWindow();
}

void ZPNavigatorViewController::doubleClickedFolderTable() {
  std::vector<int> rows;
  for (const QModelIndex& index : table_->selectionModel()->selectedRows()) rows.push_back(index.row());
  // Opens the folders in list order, whatever order they were selected in.
  std::sort(rows.begin(), rows.end());
  // A copy, so the rows still fit if the list is rebuilt while folders are being opened.
  const std::vector<std::string> chosen = matchedItems_;
  close();
  for (int row : rows)
    if (row >= 0 && std::size_t(row) < chosen.size()) openPath(chosen[std::size_t(row)]);
}

void ZPNavigatorViewController::deleteSelectedRows() {
  std::vector<int> rows;
  for (const QModelIndex& index : table_->selectionModel()->selectedRows()) rows.push_back(index.row());
  // With rows 0 and 1 selected, a right click on row 3 forgets row 3 alone, while one on row 1
  // forgets both.
  if (clickedRow_ >= 0 && std::find(rows.begin(), rows.end(), clickedRow_) == rows.end()) rows = {clickedRow_};
  for (int row : rows)
    if (row >= 0 && std::size_t(row) < matchedItems_.size())
      zephnote::app::forgetNotebook(defaults_, matchedItems_[std::size_t(row)], homeFolder_);
  // Comes after the loop, since the row numbers hold only until matchedItems_ is rebuilt.
  updateMatches();
}

void ZPNavigatorViewController::openPath(const std::string& entry) {
  if (openFolder_) openFolder_(zephnote::app::absolutePathForEntry(entry, homeFolder_));
}

void ZPNavigatorViewController::showEvent(QShowEvent* event) {
  zephnote::app::purgeExpiredPaths(defaults_);
  updateMatches();
  searchField_->setFocus();
  QWidget::showEvent(event);
}

bool ZPNavigatorViewController::eventFilter(QObject* watched, QEvent* event) {
  if (watched != searchField_ || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      // The table moves its selection while the keyboard focus stays in the field, so typing can
      // go on.
      QApplication::sendEvent(table_, key);
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      doubleClickedFolderTable();
      return true;
    case Qt::Key_Escape:
      // The first Escape clears the filter; with the field empty, Escape closes the window.
      if (!searchField_->text().isEmpty()) {
        searchField_->clear();
      } else {
        close();
      }
      return true;
    default: return false;
  }
}
