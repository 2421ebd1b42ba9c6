// SPDX-License-Identifier: MIT
// The themable list views: a table (and, in klb_app_core_outline_view.h, an outline)
// with its own text colours for normal rows, for selected rows while the view is active
// and while it is not, and its own selection fill. An unset (invalid) colour leaves the
// platform's drawing alone: without `textColor` no cell's text colour is touched;
// without `highlightedBackgroundColor` rows are drawn the platform's way.
//
// The view is active while it has the keyboard focus in the active window. Alternating
// row backgrounds are on exactly when there is more than one column; long texts are
// shortened in the middle; cells are drawn by KLBVerticallyCenteredTextFieldCellB.
#pragma once

#include <QColor>
#include <QStyledItemDelegate>
#include <QTableView>

class QAbstractItemView;

// What a themable list tells its cell delegate.
class KLBThemableList {
public:
    virtual ~KLBThemableList() = default;
    QColor textColor, highlightedTextColor, highlightedBackgroundColor, inactiveHighlightedTextColor,
        inactiveHighlightedBackgroundColor;
    // With a custom fill the platform's own selection highlight is usually switched off
    // (the view themer does so); true draws only the custom fill.
    bool customSelectionOnly = false;

    // Each setter repaints the list.
    void setTextColor(const QColor& c) { textColor = c; colorsChanged(); }
    void setHighlightedTextColor(const QColor& c) { highlightedTextColor = c; colorsChanged(); }
    void setHighlightedBackgroundColor(const QColor& c) { highlightedBackgroundColor = c; colorsChanged(); }
    void setInactiveHighlightedTextColor(const QColor& c) { inactiveHighlightedTextColor = c; colorsChanged(); }
    void setInactiveHighlightedBackgroundColor(const QColor& c) { inactiveHighlightedBackgroundColor = c; colorsChanged(); }

    virtual bool isActiveList() const = 0;
    virtual bool isEditingRow(int row) const = 0;

protected:
    // A view repaints itself here.
    virtual void colorsChanged() {}
};

// The data cell: text centred vertically in the row, coloured by the list's rules.
class KLBVerticallyCenteredTextFieldCellB : public QStyledItemDelegate {
    Q_OBJECT
public:
    KLBVerticallyCenteredTextFieldCellB(KLBThemableList* list, QObject* parent);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The text colour the rules choose for a row, invalid for "leave it alone".
    static QColor textColorForRow(const KLBThemableList& list, bool selected, int row);
    // The selection fill for a selected row, invalid for none.
    static QColor fillForSelectedRow(const KLBThemableList& list);

private:
    KLBThemableList* list_;
};

class KLBAppCoreTableView : public QTableView, public KLBThemableList {
    Q_OBJECT
public:
    // Narrower than this a table shows too little of any column to be useful.
    static constexpr int kMinimumWidth = 200;

    explicit KLBAppCoreTableView(QWidget* parent = nullptr);

    bool isActiveList() const override;
    bool isEditingRow(int row) const override;

    void setModel(QAbstractItemModel* model) override;

protected:
    void colorsChanged() override { viewport()->update(); }
    // Alternating rows exactly when the model has more than one column.
    void updateAlternatingRows();
};
