// SPDX-License-Identifier: MIT
// The themable outline: the tree twin of KLBAppCoreTableView, with the same five
// colours and rules (see klb_app_core_table_view.h).
#pragma once

#include "appcore/views/klb_app_core_table_view.h"

#include <QTreeView>

class KLBAppCoreOutlineView : public QTreeView, public KLBThemableList {
    Q_OBJECT
public:
    explicit KLBAppCoreOutlineView(QWidget* parent = nullptr);

    bool isActiveList() const override;
    bool isEditingRow(int row) const override;
    void setModel(QAbstractItemModel* model) override;

protected:
    void colorsChanged() override { viewport()->update(); }
    void updateAlternatingRows();
};
