// SPDX-License-Identifier: MIT
#include "preferences/preference_pane_view.h"

#include "platform/main_thread.h"
#include "platform/string_tables.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace preferences {

namespace {

// Insets of the layout: the pane's edge, a column's and a section's.
constexpr int kPaneInset = 10;
constexpr int kColumnInset = 10;
constexpr int kSectionInset = 5;
// Significant digits a number field shows.
constexpr int kNumberDigits = 6;

// Returns an empty text for an absent key or a value that is not a number, so the field stays
// blank instead of showing 0. QString::number writes in the C locale, which is also the one
// numberField validates and parses with. Trailing zeros are dropped: 40.0 becomes "40".
QString numberText(const platform::UserDefaults& defaults, const std::string& key) {
    const auto value = defaults.objectForKey(key);
    if (!value || !value->is_number()) return {};
    return QString::number(value->get<double>(), 'g', kNumberDigits);
}

} // namespace

// Creates the outer layout and the hidden help button; the subclass then adds columns, sections
// and rows and ends with finishPane. Only a view of the English texts is kept, so the array behind
// it must outlive the pane, as a static constexpr table does.
PreferencePaneView::PreferencePaneView(PaneServices services, std::string table, std::string topic,
                                       std::span<const PaneText> english, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), table_(std::move(table)), topic_(std::move(topic)),
      english_(english) {
    auto* pane = new QVBoxLayout(this);
    pane->setContentsMargins(kPaneInset, kPaneInset, kPaneInset, kPaneInset);
    // The button is a child of the pane but is not put in its layout, so that it can float over
    // the corner where placeHelpButton moves it.
    helpButton_ = new QToolButton(this);
    helpButton_->setObjectName(QStringLiteral("help"));
    helpButton_->setIcon(QIcon::fromTheme(QStringLiteral("help-contents"),
                                          QIcon::fromTheme(QStringLiteral("help-about"))));
    helpButton_->setText(QStringLiteral("?"));
    helpButton_->setAutoRaise(false);
    helpButton_->setAccessibleName(tr("Help"));
    helpButton_->hide(); // until a help page is set
    connect(helpButton_, &QToolButton::clicked, this, &PreferencePaneView::showHelp);
}

PreferencePaneView::~PreferencePaneView() = default;

// Finds the pane's own English text first, then hands it to the string tables as the fallback.
// Without tables the English text is used directly, or the key if there is none. The loop does not
// stop at a match, so the later of two entries with the same key wins.
QString PreferencePaneView::localized(std::string_view key) const {
    std::optional<std::string_view> english;
    for (const PaneText& entry : english_)
        if (entry.key == key) english = entry.text;
    if (services_.strings) return QString::fromStdString(services_.strings->localizedString(key, table_, english));
    const std::string_view text = english.value_or(key);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string PreferencePaneView::key(std::string_view shape, std::string_view name) const {
    std::string result = topic_;
    result += ".prefs.";
    result += shape;
    result += '.';
    result += name;
    return result;
}

// An invalid URL hides the button again, so the help page can also be taken away.
void PreferencePaneView::setHelpURL(const QUrl& url) {
    helpURL_ = url;
    helpButton_->setVisible(url.isValid());
    helpButton_->raise();
    placeHelpButton();
}

void PreferencePaneView::showHelp() {
    if (!helpURL_.isValid()) return;
    if (services_.openURL)
        services_.openURL(helpURL_);
    else
        QDesktopServices::openUrl(helpURL_);
}

// The label is made without a parent; the widget whose layout it joins becomes its owner. Right
// alignment keeps the text next to its control when finishPane widens the label.
QLabel* PreferencePaneView::labelWithString(const QString& text) {
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// Builds on labelWithString and then replaces its right alignment, since a header starts at the
// left edge of its section.
QLabel* PreferencePaneView::headerWithString(const QString& text) {
    QLabel* label = labelWithString(text);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

// The colour comes from a palette role rather than a fixed value, so the text follows the palette
// in use.
QLabel* PreferencePaneView::dataBoxWithString(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Adds to columns_ and rowLabels_ together, so both have one entry per column. Clearing section_
// makes the next row open a section in this column instead of landing in the previous one. The
// column widget has no parent until finishPane lays it out.
void PreferencePaneView::beginColumn() {
    auto* column = new QWidget;
    column_ = new QVBoxLayout(column);
    column_->setContentsMargins(kColumnInset, kColumnInset, kColumnInset, kColumnInset);
    // Leaves 20 pixels between the sections of a column.
    column_->setSpacing(2 * kColumnInset);
    columns_.push_back(column);
    rowLabels_.emplace_back();
    section_ = nullptr;
}

void PreferencePaneView::beginSection(std::string_view name) {
    openSection();
    section_->addWidget(headerWithString(localized(key("header", name))));
}

// Starts a column when none is open, so a pane with a single column may begin directly with a
// section or a row.
void PreferencePaneView::openSection() {
    if (!column_) beginColumn();
    auto* section = new QWidget;
    section_ = new QVBoxLayout(section);
    section_->setContentsMargins(kSectionInset, kSectionInset, kSectionInset, kSectionInset);
    column_->addWidget(section);
}

void PreferencePaneView::addRow(QWidget* row) {
    if (!section_) openSection();
    // The leading alignment keeps the row at its natural width instead of stretching it across the
    // section.
    section_->addWidget(row, 0, Qt::AlignLeading);
}

void PreferencePaneView::addComment(std::string_view name) {
    QLabel* comment = dataBoxWithString(localized(key("comment", name)));
    comment->setObjectName(QString::fromUtf8(name.data(), qsizetype(name.size())));
    // A comment wraps at the width of its section rather than widening it.
    comment->setMaximumWidth(420);
    if (!section_) openSection();
    // No alignment is given here, unlike in addRow, so the label can fill the section's width up
    // to its maximum and wrap there.
    section_->addWidget(comment);
}

// Call it once, after the last row has been added. The steps depend on each other: label widths
// affect the size hint, the columns must be in the pane before the tab order is set, and the size
// is measured when everything is in place.
void PreferencePaneView::finishPane() {
    // The controls of a column line up: its row labels share the widest one's width.
    for (const std::vector<QLabel*>& labels : rowLabels_) {
        // Labels that want 80 and 120 pixels both get a minimum of 120, so the controls to their
        // right start at the same place.
        int width = 0;
        for (QLabel* label : labels) width = std::max(width, label->sizeHint().width());
        for (QLabel* label : labels) label->setMinimumWidth(width);
    }
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    for (QWidget* column : columns_) {
        // The stretch at the bottom of a column takes up spare height, so the sections stay
        // together at the top.
        static_cast<QVBoxLayout*>(column->layout())->addStretch(1);
        row->addWidget(column, 0, Qt::AlignTop);
    }
    row->addStretch(1);
    // This makes the columns children of the pane. It has to come before setTabOrder, which needs
    // both of its widgets in the same window.
    static_cast<QVBoxLayout*>(layout())->addLayout(row);
    static_cast<QVBoxLayout*>(layout())->addStretch(1);

    // The keyboard loop: each control's next is the one made after it; Qt closes the
    // chain back to the first.
    for (size_t i = 1; i < keyViewLoop_.size(); ++i)
        if (keyViewLoop_[i - 1] && keyViewLoop_[i]) setTabOrder(keyViewLoop_[i - 1], keyViewLoop_[i]);

    // The hint is raised to the minimum in each direction separately: a hint of 700 by 400 gives a
    // pane of 850 by 400.
    const QSize fitting = sizeHint();
    const QSize size(std::max(fitting.width(), kMinimumWidth), std::max(fitting.height(), kMinimumHeight));
    setMinimumSize(size);
    resize(size);
    // The columns became children after the help button and are stacked above it, so the button
    // has to be raised again.
    helpButton_->raise();
    placeHelpButton();
}

// StrongFocus lets the control take focus by Tab and by click. The list holds QPointers, so a
// control that is deleted leaves a null entry, which finishPane skips.
void PreferencePaneView::joinKeyViewLoop(QWidget* control) {
    control->setFocusPolicy(Qt::StrongFocus);
    keyViewLoop_.emplace_back(control);
}

// Runs the update once, so the control shows the stored value from the start, and then again after
// each change of the key. The observer passes the work to the main thread, where widgets must be
// used, and checks there whether the pane still exists. The observation is kept in observations_
// for as long as the pane lives.
void PreferencePaneView::bindToKey(const std::string& key, std::function<void()> update) {
    update();
    QPointer<PreferencePaneView> self(this);
    observations_.push_back(defaults().observe(key, [self, update = std::move(update)](const std::string&) {
        platform::MainThread::runSync([&] {
            if (self) update();
        });
    }));
}

// Comparing with the inverted flag serves both directions. For an inverted box a stored true shows
// as unchecked, and checking the box writes on != inverted, which is false.
QCheckBox* PreferencePaneView::checkbox(const std::string& defaultsKey, bool toolTip, bool inverted) {
    auto* box = new QCheckBox(localized(key("buttontitle", defaultsKey)));
    box->setObjectName(QString::fromStdString(defaultsKey));
    if (toolTip) box->setToolTip(localized(key("toolTip", defaultsKey)));
    bindToKey(defaultsKey, [box, this, defaultsKey, inverted] {
        // Without the blocker, following a change made elsewhere would emit toggled and write the
        // value back to the store.
        const QSignalBlocker quiet(box);
        box->setChecked(defaults().boolForKey(defaultsKey) != inverted);
    });
    connect(box, &QCheckBox::toggled, this,
            [this, defaultsKey, inverted](bool on) { defaults().setBool(defaultsKey, on != inverted); });
    joinKeyViewLoop(box);
    return box;
}

// The position of a choice is the stored number, so reordering the choices or inserting one
// changes what existing values mean; add new ones at the end. The text key of a choice contains
// the defaults key, as in "ORV.prefs.choice.orvLanguage.<choice>".
QComboBox* PreferencePaneView::popUp(const std::string& defaultsKey, std::initializer_list<std::string_view> choices) {
    auto* menu = new QComboBox;
    menu->setObjectName(QString::fromStdString(defaultsKey));
    menu->setAccessibleName(localized(key("label", defaultsKey)));
    for (std::string_view choice : choices)
        menu->addItem(localized(key("choice", defaultsKey + "." + std::string(choice))));
    bindToKey(defaultsKey, [menu, this, defaultsKey] {
        const QSignalBlocker quiet(menu);
        const int64_t index = defaults().integerForKey(defaultsKey);
        // A stored index past the items selects nothing rather than a wrong item.
        menu->setCurrentIndex(index >= 0 && index < menu->count() ? int(index) : -1);
    });
    // QComboBox emits activated only when the user picks an item, not when setCurrentIndex is
    // called, so showing a value does not store it.
    connect(menu, &QComboBox::activated, this,
            [this, defaultsKey](int index) { defaults().setInteger(defaultsKey, index); });
    joinKeyViewLoop(menu);
    return menu;
}

QLineEdit* PreferencePaneView::numberField(const std::string& defaultsKey) {
    auto* field = new QLineEdit;
    field->setObjectName(QString::fromStdString(defaultsKey));
    auto* validator = new QDoubleValidator(field);
    // Validation and parsing both use the C locale, so "1.5" is read the same way on a system that
    // writes decimals with a comma.
    validator->setLocale(QLocale::c());
    field->setValidator(validator);
    bindToKey(defaultsKey, [field, this, defaultsKey] { field->setText(numberText(defaults(), defaultsKey)); });
    connect(field, &QLineEdit::editingFinished, this, [field, this, defaultsKey] {
        const QString text = field->text().trimmed();
        if (text.isEmpty()) {
            defaults().removeObjectForKey(defaultsKey);
        } else {
            bool ok = false;
            const double value = QLocale::c().toDouble(text, &ok);
            // Text that does not parse leaves the store unchanged, and the field then goes back to
            // the stored number. An entry of "15.50" is stored as 15.5 and shown that way.
            if (ok) defaults().setDouble(defaultsKey, value);
        }
        // Shows what is stored now: the registered value after a removal, the stored
        // number's own form otherwise.
        field->setText(numberText(defaults(), defaultsKey));
    });
    joinKeyViewLoop(field);
    return field;
}

// An absent key shows as an empty field. Emptying the field stores an empty string and does not
// remove the key, so a registered value does not come back.
QLineEdit* PreferencePaneView::textField(const std::string& defaultsKey) {
    auto* field = new QLineEdit;
    field->setObjectName(QString::fromStdString(defaultsKey));
    bindToKey(defaultsKey, [field, this, defaultsKey] {
        field->setText(QString::fromStdString(defaults().stringForKey(defaultsKey).value_or("")));
    });
    connect(field, &QLineEdit::editingFinished, this,
            [field, this, defaultsKey] { defaults().setString(defaultsKey, field->text().toStdString()); });
    joinKeyViewLoop(field);
    return field;
}

// The action may be an empty std::function, such as a service callback that was not set; the
// button is then disabled. It still joins the keyboard loop, where focusNextPrevChild checks that
// a control is enabled before wrapping to it.
QPushButton* PreferencePaneView::pushButton(std::string_view name, std::function<void()> action) {
    auto* button = new QPushButton(localized(key("button", name)));
    button->setObjectName(QString::fromUtf8(name.data(), qsizetype(name.size())));
    button->setAutoDefault(false);
    if (action)
        connect(button, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
    else
        button->setEnabled(false);
    joinKeyViewLoop(button);
    return button;
}

QWidget* PreferencePaneView::labelled(std::string_view defaultsKey, std::initializer_list<QWidget*> controls) {
    return labelledWithText(localized(key("label", defaultsKey)), controls);
}

// The label is recorded for the column open at the time of this call, not when the row is added.
// Call beginColumn before building the rows of a column, or their labels line up with the previous
// one. A row built before any column exists is not lined up at all. The row widget takes ownership
// of the controls.
QWidget* PreferencePaneView::labelledWithText(const QString& text, std::initializer_list<QWidget*> controls) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel* label = labelWithString(text);
    layout->addWidget(label, 0, Qt::AlignVCenter);
    if (!rowLabels_.empty()) rowLabels_.back().push_back(label);
    bool first = true;
    for (QWidget* control : controls) {
        if (first) {
            control->setAccessibleName(text);
            label->setBuddy(control);
            first = false;
        }
        layout->addWidget(control, 0, Qt::AlignVCenter);
    }
    return row;
}

// Handles only the two ends of the loop and leaves the rest to Qt. With controls A, B and C, Tab
// on C goes to A and Shift+Tab on A goes to C, while Tab on B leaves wrapTo null and uses the
// normal chain. A disabled or hidden target also falls through to Qt.
bool PreferencePaneView::focusNextPrevChild(bool next) {
    QWidget* focused = focusWidget();
    if (!keyViewLoop_.empty() && focused) {
        QWidget* first = keyViewLoop_.front();
        QWidget* last = keyViewLoop_.back();
        QWidget* wrapTo = next ? (focused == last ? first : nullptr) : (focused == first ? last : nullptr);
        if (wrapTo && wrapTo->isEnabled() && wrapTo->isVisible()) {
            wrapTo->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return QWidget::focusNextPrevChild(next);
}

// No layout manages the help button, so it must be moved whenever the pane changes size.
void PreferencePaneView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeHelpButton();
}

void PreferencePaneView::placeHelpButton() {
    // The button needs its final size first, because the position is measured from its far corner.
    // In a pane of 850 by 250, a button of 24 by 24 goes to 806, 206.
    helpButton_->adjustSize();
    helpButton_->move(width() - kHelpButtonInset - helpButton_->width(),
                      height() - kHelpButtonInset - helpButton_->height());
}

} // namespace preferences
