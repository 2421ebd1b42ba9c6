// SPDX-License-Identifier: MIT
#include "appcore/views/klb_app_core_outline_view.h"

#include <QHeaderView>

// Sets up a tree view that selects whole rows and has its cells drawn by the table view's
// delegate, which asks this view for colours and state while painting. setModel drops the old
// model's connections and ties the new one to updateAlternatingRows, so the striping follows the
// column count as models and columns change.
KLBAppCoreOutlineView::KLBAppCoreOutlineView(QWidget* parent) : QTreeView(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setMinimumWidth(KLBAppCoreTableView::kMinimumWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setItemDelegate(new KLBVerticallyCenteredTextFieldCellB(this, this));
    setUniformRowHeights(true);
    setWordWrap(false);
}

bool KLBAppCoreOutlineView::isActiveList() const {
    const QWidget* w = window();
    return hasFocus() && w && w->isActiveWindow();
}

bool KLBAppCoreOutlineView::isEditingRow(int row) const {
    return state() == QAbstractItemView::EditingState && currentIndex().row() == row;
}

void KLBAppCoreOutlineView::setModel(QAbstractItemModel* model) {
    if (QAbstractItemModel* old = this->model()) disconnect(old, nullptr, this, nullptr);
    QTreeView::setModel(model);
    if (model) {
        for (auto signal : {&QAbstractItemModel::columnsInserted, &QAbstractItemModel::columnsRemoved})
            connect(model, signal, this, &KLBAppCoreOutlineView::updateAlternatingRows);
        connect(model, &QAbstractItemModel::modelReset, this, &KLBAppCoreOutlineView::updateAlternatingRows);
    }
    updateAlternatingRows();
}

void KLBAppCoreOutlineView::updateAlternatingRows() {
    // A missing model counts as one without columns, so clearing the model also switches the
    // stripes off.
    setAlternatingRowColors(model() && model()->columnCount() > 1);
}
