// SPDX-License-Identifier: MIT
#include "appcore/views/klb_app_core_table_view.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>

// Draws table cells in the list's own colours. The table installs the delegate and passes itself
// as the list; paint then asks the two static rule functions for a fill and a text colour, and
// hands an adjusted copy of the style option to the platform style. Colours, focus and editing
// state are read afresh at each paint, so a change needs only a repaint, not a new delegate.
KLBVerticallyCenteredTextFieldCellB::KLBVerticallyCenteredTextFieldCellB(KLBThemableList* list, QObject* parent)
    : QStyledItemDelegate(parent), list_(list) {}

QColor KLBVerticallyCenteredTextFieldCellB::textColorForRow(const KLBThemableList& list, bool selected, int row) {
    if (!list.textColor.isValid()) return QColor();
    if (!selected) return list.textColor;
    // While the list is active, the row under edit keeps the normal text colour even when a
    // highlighted one is set.
    if (list.isActiveList())
        return list.highlightedTextColor.isValid() && !list.isEditingRow(row) ? list.highlightedTextColor : list.textColor;
    return list.inactiveHighlightedTextColor.isValid() ? list.inactiveHighlightedTextColor : list.textColor;
}

QColor KLBVerticallyCenteredTextFieldCellB::fillForSelectedRow(const KLBThemableList& list) {
    if (!list.highlightedBackgroundColor.isValid()) return QColor();
    // An inactive list without its own inactive fill gets no fill at all.
    return list.isActiveList() ? list.highlightedBackgroundColor : list.inactiveHighlightedBackgroundColor;
}

void KLBVerticallyCenteredTextFieldCellB::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                               const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.displayAlignment = (opt.displayAlignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter;
    // Taken before State_Selected may be cleared below, because the text colour rule still has to
    // know that the row is selected.
    const bool selected = opt.state & QStyle::State_Selected;
    opt.state &= ~QStyle::State_HasFocus; // rows are selected whole: no focus frame around one cell

    if (list_->highlightedBackgroundColor.isValid() && selected) {
        const QColor fill = fillForSelectedRow(*list_);
        if (fill.isValid()) {
            painter->fillRect(opt.rect, fill);
            opt.features &= ~QStyleOptionViewItem::Alternate; // the fill is the row's background
        }
        // Runs even when no fill was drawn: an inactive list without an inactive fill then shows
        // no selection background. The model's background brush goes too, as the style would paint
        // it over the fill.
        if (list_->customSelectionOnly) {
            opt.state &= ~QStyle::State_Selected;
            opt.backgroundBrush = Qt::NoBrush;
        }
    }
    const QColor text = textColorForRow(*list_, selected, index.row());
    if (text.isValid()) {
        // The style picks Text or HighlightedText by State_Selected, which may have been cleared
        // above, so both roles get the colour. Disabled cells keep the platform's.
        for (auto group : {QPalette::Active, QPalette::Inactive}) {
            opt.palette.setColor(group, QPalette::Text, text);
            opt.palette.setColor(group, QPalette::HighlightedText, text);
        }
    }
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
}

KLBAppCoreTableView::KLBAppCoreTableView(QWidget* parent) : QTableView(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection); // multiple and empty selections
    setTextElideMode(Qt::ElideMiddle);
    setMinimumWidth(kMinimumWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The first argument is the list to read colours from, the second the QObject parent that
    // deletes the delegate; setItemDelegate takes no ownership.
    setItemDelegate(new KLBVerticallyCenteredTextFieldCellB(this, this));
    setShowGrid(false);
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(true);
}

bool KLBAppCoreTableView::isActiveList() const {
    const QWidget* w = window();
    return hasFocus() && w && w->isActiveWindow();
}

bool KLBAppCoreTableView::isEditingRow(int row) const {
    return state() == QAbstractItemView::EditingState && currentIndex().row() == row;
}

void KLBAppCoreTableView::setModel(QAbstractItemModel* model) {
    // Must come before the base call, after which model() no longer returns the old model.
    if (QAbstractItemModel* old = this->model()) disconnect(old, nullptr, this, nullptr);
    QTableView::setModel(model);
    if (model) {
        for (auto signal : {&QAbstractItemModel::columnsInserted, &QAbstractItemModel::columnsRemoved})
            connect(model, signal, this, &KLBAppCoreTableView::updateAlternatingRows);
        connect(model, &QAbstractItemModel::modelReset, this, &KLBAppCoreTableView::updateAlternatingRows);
        // A layout change can bring a different number of columns without a columnsInserted or
        // columnsRemoved signal.
        connect(model, &QAbstractItemModel::layoutChanged, this, &KLBAppCoreTableView::updateAlternatingRows);
    }
    updateAlternatingRows();
}

void KLBAppCoreTableView::updateAlternatingRows() {
    setAlternatingRowColors(model() && model()->columnCount() > 1);
}
