// SPDX-License-Identifier: MIT
#include "appcore/views/klb_sqlite_stack_view.h"

#include "appcore/views/klb_sqlite_formatter.h"
#include "appcore/views/klb_sqlite_table_model.h"

#include <QLabel>
#include <QLineEdit>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <cstdlib>

namespace {

// Registered so the cache follows the database's changes; the form itself has
// nothing to do then (it reads afresh when the trigger moves).
void sqlite_updated_stack(void*) {}

// The signal that announces a change of a trigger's property.
QMetaMethod notifySignal(const QObject* object, const char* property) {
    // The property is looked up by name at run time, so a trigger can be any QObject that has it.
    // An unknown property, or one without a notify signal, gives an invalid method, which the
    // caller tests for.
    const QMetaObject* meta = object->metaObject();
    const int index = meta->indexOfProperty(property);
    return index < 0 ? QMetaMethod() : meta->property(index).notifySignal();
}

} // namespace

KLBSQLiteStackView::KLBSQLiteStackView(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {}

KLBSQLiteStackView::~KLBSQLiteStackView() {
    // Disconnects before the cache is freed, so no change of the trigger can reach the slots while
    // the form is being torn down.
    setSQLiteTriggerObject(nullptr);
    query_.reset();
}

void KLBSQLiteStackView::setIsEditable(bool editable) {
    if (editable == isEditable_) return;
    isEditable_ = editable;
    // Read-only state and frame are set when a field is made, so a switch rebuilds every field.
    // That empties them, hence the row is applied again; text typed meanwhile is lost.
    configureFields();
    applySQLiteQuery();
}

void KLBSQLiteStackView::setQuery(CachedQueryPtr query) {
    query_ = std::move(query);
    if (query_) sqlite_cached_query_set_callback(query_.get(), &sqlite_updated_stack, nullptr);
    configureFields();
    applySQLiteQuery();
}

void KLBSQLiteStackView::configureFields() {
    // takeAt hands over the layout item but not its widget, so both are deleted here. The stored
    // control pointers go stale with the widgets, which is why both lists are cleared before
    // anything else uses them.
    while (QLayoutItem* item = layout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    controls_.clear();
    controlColumns_.clear();
    if (!header.isEmpty()) {
        auto* title = new QLabel(header);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        layout_->addWidget(title);
    }
    if (!query_) return;
    int32_t count = 0;
    char** names = sqlite_cached_query_column_names(query_.get(), &count);
    std::vector<sqlite_column_kind> kinds;
    {
        // The kinds array belongs to the cache, so it is copied under the lock. A column beyond
        // the known count is treated as a float column.
        CachedQueryLock lock;
        const sqlite_column_kind* known = sqlite_cached_query_column_types(query_.get());
        const int32_t knownCount = sqlite_cached_query_column_count(query_.get());
        for (int32_t i = 0; i < count; ++i)
            kinds.push_back(known && i < knownCount ? known[i] : static_cast<sqlite_column_kind>(SQLITE_KIND_FLOAT));
    }
    for (int32_t i = 0; i < count; ++i) {
        const QString name = QString::fromUtf8(names[i]);
        // Freed before the test for hidden columns, since the continue below would otherwise leak
        // a skipped name. The QString holds its own copy.
        free(names[i]);
        if ((hideRowID && name == QLatin1String("rowid")) || (hideRowPK && name == QLatin1String("pk"))) continue;
        QWidget* field = KLBSQLiteFormatter::textFieldWithLabel(name, kinds[static_cast<size_t>(i)]);
        QWidget* control = KLBSQLiteFormatter::controlOfField(field);
        // A column with the fixed bit stays read-only even in an editable form.
        const bool editable = isEditable_ && !(kinds[static_cast<size_t>(i)] & SQLITE_KIND_FIXED);
        if (auto* line = qobject_cast<QLineEdit*>(control)) {
            line->setReadOnly(!editable);
            line->setFrame(editable); // background and bezel only when editable
        } else if (auto* text = qobject_cast<QPlainTextEdit*>(control)) {
            text->setReadOnly(!editable);
        }
        if (!controls_.empty()) control->setMinimumWidth(200);
        layout_->addWidget(field);
        controls_.push_back(control);
        // Keeps the query column, because hidden columns shift the numbering: with rowid hidden as
        // column 0, the first control shows column 1.
        controlColumns_.push_back(i);
    }
    free(names);
}

QString KLBSQLiteStackView::controlText(const QWidget* control) {
    if (auto* line = qobject_cast<const QLineEdit*>(control)) return line->text();
    if (auto* text = qobject_cast<const QPlainTextEdit*>(control)) return text->toPlainText();
    return {};
}

void KLBSQLiteStackView::applySQLiteQuery() {
    SQLiteRowCopy row;
    // Only a result of exactly one row is shown. With none or several the row stays empty, and the
    // loop below then blanks every field instead of leaving old values.
    if (query_ && sqlite_cached_query_row_count(query_.get()) == 1) row = SQLiteRowCopy::read(query_.get(), 0);
    for (size_t i = 0; i < controls_.size(); ++i) {
        QString text;
        const int column = controlColumns_[i];
        if (row && column < row.count()) {
            const sqlite_cell& cell = row[column];
            // The kind travels with the control as a dynamic property, so this method needs no
            // kinds list of its own.
            const auto kind = static_cast<sqlite_column_kind>(controls_[i]->property("KLBColumnKind").toInt());
            if (cell.type == SQLITE_INTEGER) text = KLBSQLiteFormatter::formattedValue(cell.value.integer, kind);
            else if (cell.type == SQLITE_FLOAT) text = KLBSQLiteFormatter::formattedValue(cell.value.real, kind);
            else text = KLBSQLiteFormatter::displayString(cell, kind, options & ShowNull);
        }
        if (auto* line = qobject_cast<QLineEdit*>(controls_[i])) line->setText(text);
        else if (auto* edit = qobject_cast<QPlainTextEdit*>(controls_[i])) edit->setPlainText(text);
    }
}

void KLBSQLiteStackView::setSQLiteTriggerObject(QObject* trigger) {
    // The form follows one trigger at a time; without this a former trigger would go on changing
    // it.
    for (auto& c : triggerConnections_) disconnect(c);
    triggerConnections_.clear();
    trigger_ = trigger;
    // Nothing is read from the trigger here: the form changes at the trigger's next signal.
    if (!trigger) return;
    const QMetaObject* self = metaObject();
    // Both ends of the connection are QMetaMethods, so the slots are found by signature text.
    // Renaming a slot without changing the text here still compiles, but the connection fails at
    // run time.
    const QMetaMethod fromSlot = self->method(self->indexOfSlot("triggerFromChanged()"));
    const QMetaMethod rowSlot = self->method(self->indexOfSlot("triggerRowQueryChanged()"));
    if (QMetaMethod from = notifySignal(trigger, "SQLiteFrom"); from.isValid())
        triggerConnections_.push_back(connect(trigger, from, this, fromSlot));
    if (QMetaMethod rowQuery = notifySignal(trigger, "SQLiteSelectedRowQuery"); rowQuery.isValid())
        triggerConnections_.push_back(connect(trigger, rowQuery, this, rowSlot));
}

void KLBSQLiteStackView::triggerFromChanged() {
    if (!trigger_) return;
    SQLiteFrom = trigger_->property("SQLiteFrom").toString();
    // The table must change before the fields are rebuilt, because their names and kinds come from
    // the query.
    if (query_) sqlite_cached_query_set_from(query_.get(), SQLiteFrom.toUtf8().constData());
    configureFields();
    applySQLiteQuery();
}

void KLBSQLiteStackView::triggerRowQueryChanged() {
    if (!trigger_) return;
    SQLiteSelectedRow = trigger_->property("SQLiteSelectedRow").toLongLong();
    SQLiteSelectedRowQuery = trigger_->property("SQLiteSelectedRowQuery").toString();
    // Only the condition changes, so the fields are kept and just filled again. An empty query
    // lifts the condition, which blanks the form when the table holds several rows.
    if (query_) sqlite_cached_query_set_where(query_.get(), SQLiteSelectedRowQuery.toUtf8().constData(), 0);
    applySQLiteQuery();
}
