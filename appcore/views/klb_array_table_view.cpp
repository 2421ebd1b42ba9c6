// SPDX-License-Identifier: MIT
#include "appcore/views/klb_array_table_view.h"

#include "platform/string_tables.h"

#include <QDrag>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Below this the list of records is too cramped to read.
constexpr int kMinimumListWidth = 200;
constexpr int kMinimumListHeight = 96;

// Starts each run of letters and digits with a capital and lowers the rest: "line number" becomes
// "Line Number", but "fooBar" becomes "Foobar".
QString capitalized(const QString& text) {
    QString out = text;
    bool start = true;
    for (QChar& c : out) {
        c = start ? c.toUpper() : c.toLower();
        start = !c.isLetterOrNumber();
    }
    return out;
}

} // namespace

KLBArrayTableModel::KLBArrayTableModel(QObject* parent) : QAbstractTableModel(parent) {}

// Anything but an array becomes an empty one, so the other methods can count, append and erase
// without checking the type. Nothing is written to the defaults here.
void KLBArrayTableModel::setRows(nlohmann::json rows) {
    beginResetModel();
    rows_ = rows.is_array() ? std::move(rows) : nlohmann::json::array();
    endResetModel();
}

// Keeps a plain pointer, so the defaults must outlive the model's use of them. A key without an
// array gives an empty table, and binding alone does not write that back.
void KLBArrayTableModel::bind(platform::UserDefaults* defaults, std::string key) {
    defaults_ = defaults;
    key_ = std::move(key);
    setRows(defaults_->arrayForKey(key_).value_or(nlohmann::json::array()));
}

// Before bind there is nowhere to write, so edits stay in memory. Afterwards every write replaces
// the whole array under the key.
void KLBArrayTableModel::store() {
    if (defaults_) defaults_->setObject(key_, rows_);
}

void KLBArrayTableModel::appendRow(const nlohmann::json& record) {
    // The size before the append is the index the new row will get, which beginInsertRows must be
    // told before the data changes.
    const int row = static_cast<int>(rows_.size());
    beginInsertRows({}, row, row);
    rows_.push_back(record);
    endInsertRows();
    store();
}

void KLBArrayTableModel::removeRowsAt(QList<int> rows) {
    if (rows.isEmpty()) return;
    // Highest first, so that a removal does not shift the rows still to go. For rows 1 and 3,
    // removing 1 first would leave the old row 4 at index 3. The indexes must be distinct, for the
    // same reason.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : rows) {
        if (row < 0 || row >= static_cast<int>(rows_.size())) continue;
        beginRemoveRows({}, row, row);
        rows_.erase(rows_.begin() + row);
        endRemoveRows();
    }
    store();
}

// Here `to` is the index the record has after the move, not a gap between rows. With a, b, c, d,
// moving 0 to 2 first leaves b, c, d and then gives b, c, a, d. The last index works too, since
// inserting at the end of the shortened array is allowed.
void KLBArrayTableModel::moveRowTo(int from, int to) {
    const int count = static_cast<int>(rows_.size());
    if (from < 0 || from >= count || to < 0 || to >= count || from == to) return;
    beginResetModel();
    nlohmann::json moved = rows_[static_cast<size_t>(from)];
    rows_.erase(rows_.begin() + from);
    rows_.insert(rows_.begin() + to, std::move(moved));
    endResetModel();
    store();
}

int KLBArrayTableModel::rowCount(const QModelIndex& parent) const {
    // Rows have no children: a table model has to report none under a valid parent.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int KLBArrayTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(columns.size()); }

QVariant KLBArrayTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    const Column& column = columns.at(index.column());
    // The row number column is answered before the record is looked at, since it has no key. A
    // rowIndexText callback takes precedence over countsFromZero.
    if (column.identifier == QLatin1String("rowIndex") && rowIndexText) return rowIndexText(index.row());
    if (column.identifier == QLatin1String("rowIndex")) return QString::number(index.row() + (countsFromZero ? 0 : 1));
    const nlohmann::json& record = rows_[static_cast<size_t>(index.row())];
    // Records that are not objects show blank cells, as the two placeholder strings do before
    // binding.
    if (!record.is_object()) return {};
    auto it = record.find(column.key.toStdString());
    if (it == record.end()) return QString();
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    // Values other than strings appear as JSON text: 5 as "5", true as "true", a nested array in
    // brackets.
    return QString::fromStdString(it->dump());
}

bool KLBArrayTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole || !columns.at(index.column()).editable) return false;
    nlohmann::json& record = rows_[static_cast<size_t>(index.row())];
    // Indexing by key needs an object, so any other record is replaced, and its old value lost, at
    // the first edit.
    if (!record.is_object()) record = nlohmann::json::object();
    // The edited value is stored as a string whatever it was before: a number 5 changed to 6 is
    // saved as "6".
    record[columns.at(index.column()).key.toStdString()] = value.toString().toStdString();
    emit dataChanged(index, index);
    store(); // the whole new array, once the edit ends
    return true;
}

QVariant KLBArrayTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < columns.size()) return columns.at(section).title;
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags KLBArrayTableModel::flags(const QModelIndex& index) const {
    // Drops are also enabled for the invalid index, which stands for the empty space below the
    // rows.
    Qt::ItemFlags f = QAbstractTableModel::flags(index) | Qt::ItemIsDropEnabled;
    if (!index.isValid()) return f;
    f |= Qt::ItemIsDragEnabled;
    if (columns.at(index.column()).editable) f |= Qt::ItemIsEditable;
    return f;
}

QMimeData* KLBArrayTableModel::mimeData(const QModelIndexList& indexes) const {
    if (indexes.isEmpty()) return nullptr;
    auto* data = new QMimeData;
    const nlohmann::json& record = rows_[static_cast<size_t>(indexes.first().row())];
    // A record without a string label still yields data in the drag format, only empty. The drop
    // checks for the format and does not read the label.
    const std::string label = record.is_object() && record.contains("label") && record["label"].is_string()
                                  ? record["label"].get<std::string>()
                                  : std::string();
    data->setData(dragType, QByteArray::fromStdString(label));
    return data;
}

// Qt reports a drop onto an item as row -1 with a valid parent, which is refused. Row -1 without a
// parent is the empty space and is accepted.
bool KLBArrayTableModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                         const QModelIndex& parent) const {
    // Only this table's own rows, only between rows.
    return data && data->hasFormat(dragType) && action == Qt::MoveAction && !(row < 0 && parent.isValid());
}

bool KLBArrayTableModel::dropMimeData(const QMimeData*, Qt::DropAction, int, int, const QModelIndex&) {
    return false; // the view moves the row itself (acceptDrop)
}

KLBArrayTableView::KLBArrayTableView(QWidget* parent) : KLBAppCoreTableView(parent), model_(new KLBArrayTableModel(this)) {
    // A fresh identifier for each view keeps rows dragged from one table from being accepted by
    // another.
    model_->dragType = QStringLiteral("fake.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    model_->setRows(nlohmann::json::array({"label", "foo"})); // placeholder until bound
    setModel(model_);
    // Added while the model is still unbound, so the column starts read-only;
    // bindTableToUserDefaultsKey makes it editable.
    addColumnForKey(QStringLiteral("label"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropOverwriteMode(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    horizontalHeader()->hide();
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
}

// Moves the view into a framed container with add and remove buttons below. The returned widget
// has no parent yet, so the caller has to place it. Later calls return the same widget instead of
// wrapping the view twice.
QWidget* KLBArrayTableView::wrapInStackView() {
    if (enclosingStackView_) return enclosingStackView_;
    auto* stack = new QWidget;
    auto* layout = new QVBoxLayout(stack);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* container = new QFrame;
    container->setFrameShape(QFrame::Box);
    container->setFrameShadow(QFrame::Plain);
    QPalette p = container->palette();
    p.setColor(QPalette::WindowText, QColor(Qt::gray));
    container->setPalette(p);
    auto* containerLayout = new QVBoxLayout(container);
    containerLayout->setContentsMargins(1, 1, 1, 1);
    // The container draws the border now; the view's own frame would double it.
    setFrameShape(QFrame::NoFrame);
    setMinimumSize(kMinimumListWidth, kMinimumListHeight);
    containerLayout->addWidget(this);
    layout->addWidget(container, 1);

    auto* buttons = new QWidget;
    auto* buttonLayout = new QHBoxLayout(buttons);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->setSpacing(0);
    for (int segment = 0; segment < 2; ++segment) {
        auto* button = new QToolButton;
        button->setText(segment == 0 ? QStringLiteral("+") : QStringLiteral("-"));
        button->setObjectName(segment == 0 ? QStringLiteral("add") : QStringLiteral("remove"));
        connect(button, &QToolButton::clicked, this, [this, segment] { buttonPushed(segment); });
        buttonLayout->addWidget(button);
    }
    buttonLayout->addStretch(1);
    layout->addWidget(buttons, 0, Qt::AlignLeading);
    enclosingStackView_ = stack;
    return stack;
}

void KLBArrayTableView::setShowsLineNumber(bool shows) {
    // More than a shortcut: a repeated true would add a second number column, and a repeated false
    // would remove a data column, because hiding drops whichever column comes first.
    if (shows == showsLineNumber_) return;
    showsLineNumber_ = shows;
    model_->beginLayoutChange();
    if (shows) {
        const QString title = strings_ ? QString::fromStdString(strings_->localizedString(
                                             "table.indexRow.title", "libGlyphworkPreferencesStrings", ""))
                                       : QString();
        model_->columns.prepend({QStringLiteral("rowIndex"), QString(), title, false});
    } else if (!model_->columns.isEmpty()) {
        model_->columns.removeFirst();
    }
    model_->endLayoutChange();
}

void KLBArrayTableView::addColumnForKey(const QString& key, const QString& title) {
    model_->beginLayoutChange();
    // The identifier counts the columns already there, the number column included: the first data
    // column is "column1" alone, but "column2" when row numbers were shown before it was added.
    model_->columns.append(
        {QStringLiteral("column%1").arg(model_->columns.size() + 1), key, title, model_->isBound()});
    model_->endLayoutChange();
}

void KLBArrayTableView::addColumnForKey(const QString& key) { addColumnForKey(key, capitalized(key)); }

// Makes the data columns editable, loads the rows, then watches the key. The observer captures the
// defaults by reference, so they must outlive the observation.
void KLBArrayTableView::bindTableToUserDefaultsKey(platform::UserDefaults& defaults, const QString& key) {
    model_->beginLayoutChange();
    for (auto& column : model_->columns) column.editable = column.identifier != QLatin1String("rowIndex");
    model_->endLayoutChange();
    model_->bind(&defaults, key.toStdString());
    // A change of the key made elsewhere shows here (our own writes change nothing).
    QPointer<KLBArrayTableView> self(this);
    observation_ = defaults.observe(key.toStdString(), [self, &defaults](const std::string& changed) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, &defaults, changed] {
                if (!self) return;
                auto now = defaults.arrayForKey(changed).value_or(nlohmann::json::array());
                // Skipping equal rows matters after our own writes: a reset would drop the
                // selection and close the editor that buttonPushed has just opened on a new row.
                // The array is read when the queued call runs, so it is the latest one.
                if (now != self->model_->rows()) self->model_->setRows(std::move(now));
            },
            Qt::QueuedConnection);
    });
}

// Segment 0 adds a record and opens it for editing, segment 1 removes the selection; other values
// do nothing.
void KLBArrayTableView::buttonPushed(int segment) {
    if (segment == 1) {
        QList<int> rows;
        // The rows are collected before any removal, because removing rows changes the selection
        // being walked.
        for (const QModelIndex& index : selectionModel()->selectedRows()) rows << index.row();
        model_->removeRowsAt(rows);
        return;
    }
    if (segment != 0) return;
    model_->appendRow(defaultObject.is_null() ? nlohmann::json{{"label", ""}} : defaultObject);
    const int row = model_->rowCount() - 1;
    // Editing starts in the first editable column (the row numbers never are).
    int column = 0;
    while (column < model_->columnCount() && !model_->columns.at(column).editable) ++column;
    // With no editable column, as before binding, the first one is used so that the new row is
    // still selected.
    if (column >= model_->columnCount()) column = 0;
    const QModelIndex index = model_->index(row, column);
    selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    setCurrentIndex(index);
    edit(index);
}

// dropRow is a gap counted with the dragged row still in place. Dragging row 1 to gap 4 gives
// index 3, because its removal moves the gap up by one; dragging row 3 to gap 1 gives 1. Gap 2 for
// row 1 gives 1 again, and moveRowTo then leaves the array alone.
bool KLBArrayTableView::acceptDrop(int draggedRow, int dropRow) {
    const int to = draggedRow < dropRow ? dropRow - 1 : dropRow;
    model_->moveRowTo(draggedRow, to);
    return true;
}

void KLBArrayTableView::setCountsFromZero(bool zero) {
    model_->countsFromZero = zero;
    // Row numbers are computed in data() and not stored, so repainting is enough to show the new
    // base.
    viewport()->update();
}

void KLBArrayTableView::keyPressEvent(QKeyEvent* event) {
    // The Delete key (Backspace on most keyboards, or forward Delete) removes the
    // selected row; events without text go to the table as usual.
    if (state() != QAbstractItemView::EditingState &&
        (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)) {
        // Takes the same path as the remove button; with nothing selected, removeRowsAt returns
        // without writing.
        buttonPushed(1);
        return;
    }
    KLBAppCoreTableView::keyPressEvent(event);
}

void KLBArrayTableView::startDrag(Qt::DropActions) {
    const QModelIndex current = currentIndex();
    if (!current.isValid()) return;
    draggedRow_ = current.row();
    // Our own drag: the drop moves the row, so nothing is removed after it.
    auto* drag = new QDrag(this);
    drag->setMimeData(model_->mimeData({current}));
    // exec returns only after the drop has been handled, so draggedRow_ is valid throughout
    // dropEvent. The reset to -1 then makes a drop outside such a drag be ignored.
    drag->exec(Qt::MoveAction);
    draggedRow_ = -1;
}

void KLBArrayTableView::dropEvent(QDropEvent* event) {
    if (!event->mimeData()->hasFormat(model_->dragType) || draggedRow_ < 0) {
        event->ignore();
        return;
    }
    const QModelIndex target = indexAt(event->position().toPoint());
    int dropRow;
    // Turns the indicator into a gap number for acceptDrop: below row 2 is gap 3, and the empty
    // space is the gap after the last row.
    switch (dropIndicatorPosition()) {
    case QAbstractItemView::AboveItem: dropRow = target.row(); break;
    case QAbstractItemView::BelowItem: dropRow = target.row() + 1; break;
    case QAbstractItemView::OnViewport: dropRow = model_->rowCount(); break;
    default: // on a row: refused
        event->ignore();
        return;
    }
    acceptDrop(draggedRow_, dropRow);
    event->accept();
}

KLBDividerView::KLBDividerView(QWidget* parent) : QWidget(parent), backgroundColor_(Qt::gray) {
    setThickness(1.0);
}

void KLBDividerView::setBackgroundColor(const QColor& color) {
    backgroundColor_ = color;
    update();
}

void KLBDividerView::setThickness(double thickness) {
    // Rounded to whole pixels for the layout, so 1.4 gives 1 and 0.4 gives 0. The unrounded value
    // is kept for the next change of orientation.
    const int t = static_cast<int>(std::lround(thickness));
    // One fixed dimension: the other is free again.
    if (vertical_) {
        // An earlier horizontal setup fixed both the minimum and the maximum height; unless both
        // are released, the divider could not stretch along its new direction.
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
        setFixedWidth(t);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    } else {
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
        setFixedHeight(t);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    thickness_ = thickness;
}

void KLBDividerView::setVerticalOrientation(bool vertical) {
    if (vertical == vertical_) return;
    vertical_ = vertical;
    // vertical_ must already be changed here, as setThickness uses it to choose which dimension to
    // fix.
    setThickness(thickness_);
}

void KLBDividerView::paintEvent(QPaintEvent*) {
    if (!backgroundColor_.isValid()) return;
    QPainter painter(this);
    painter.fillRect(rect(), backgroundColor_);
}
