// SPDX-License-Identifier: MIT
// The base of every preference pane: a page built in code whose controls are bound to
// user-defaults keys. A control writes its key the moment it changes (a text field when
// its editing ends) and follows the key when it changes elsewhere, so the store is the
// only state. Every control's objectName is its key (a push button's, its name).
//
// Layout: sections (a bold header and rows) stacked in columns, columns side by side at
// the top. Texts are looked up by dotted key ("General.prefs.header.behavior") in the
// pane's string table, falling back to the pane's own English texts.
#pragma once

#include "platform/user_defaults.h"
#include "preferences/pane_services.h"

#include <QCheckBox>
#include <QComboBox>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace preferences {

struct PaneText {
    std::string_view key;
    std::string_view text;
};

class PreferencePaneView : public QWidget {
    Q_OBJECT
public:
    // A pane is never smaller than this, so that the window's pages line up.
    static constexpr int kMinimumWidth = 850;
    static constexpr int kMinimumHeight = 250;
    // The help button sits this far inside the pane's bottom trailing corner.
    static constexpr int kHelpButtonInset = 20;

    ~PreferencePaneView() override;

    const std::string& stringTable() const { return table_; }
    const std::string& topic() const { return topic_; }
    // The text shown for a key; the key itself only when neither table has it.
    QString localized(std::string_view key) const;

    void setHelpURL(const QUrl& url);
    QUrl helpURL() const { return helpURL_; }
    void showHelp();
    QToolButton* helpButton() const { return helpButton_; }

    // The controls in keyboard order; the focus chain runs through them in this order.
    const std::vector<QPointer<QWidget>>& keyViewLoop() const { return keyViewLoop_; }

    // The labelled controls' building blocks.
    static QLabel* labelWithString(const QString& text);
    static QLabel* headerWithString(const QString& text);
    static QLabel* dataBoxWithString(const QString& text);

protected:
    PreferencePaneView(PaneServices services, std::string table, std::string topic, std::span<const PaneText> english,
                       QWidget* parent);

    platform::UserDefaults& defaults() const { return services_.defaults; }
    const PaneServices& services() const { return services_; }

    // Building, in reading order: columns hold sections, sections hold rows.
    void beginColumn();
    void beginSection(std::string_view name); // header "Topic.prefs.header.<name>"
    void addRow(QWidget* row);
    void addComment(std::string_view name); // "Topic.prefs.comment.<name>"
    // Lays the columns out and fixes the pane's size; called last by each pane.
    void finishPane();

    // Controls bound to `key` (their texts from the key shapes of the pane family).
    // An inverted checkbox is on while its key is off.
    QCheckBox* checkbox(const std::string& key, bool toolTip = false, bool inverted = false);
    QComboBox* popUp(const std::string& key, std::initializer_list<std::string_view> choices);
    // A number field, stored as a floating-point number when editing ends; an emptied
    // field removes the user's value.
    QLineEdit* numberField(const std::string& key);
    // A text field stored as a string when editing ends.
    QLineEdit* textField(const std::string& key);
    // "Topic.prefs.button.<name>"; disabled when `action` is empty.
    QPushButton* pushButton(std::string_view name, std::function<void()> action);
    // A row of a label ("Topic.prefs.label.<key>") and its controls; the first
    // control's accessible name is the label's text.
    QWidget* labelled(std::string_view key, std::initializer_list<QWidget*> controls);
    QWidget* labelledWithText(const QString& label, std::initializer_list<QWidget*> controls);
    // Adds a control to the keyboard loop (the builders above do so themselves).
    void joinKeyViewLoop(QWidget* control);
    std::string key(std::string_view shape, std::string_view name) const; // Topic.prefs.<shape>.<name>

    void resizeEvent(QResizeEvent* event) override;
    // Tab from the last control of the loop goes to the first, Shift+Tab from the first
    // to the last, whatever else the window holds.
    bool focusNextPrevChild(bool next) override;

private:
    void openSection(); // a section without a header
    void bindToKey(const std::string& key, std::function<void()> update);
    void placeHelpButton();

    PaneServices services_;
    std::string table_;
    std::string topic_;
    std::span<const PaneText> english_;
    QUrl helpURL_;
    QToolButton* helpButton_ = nullptr;
    std::vector<QPointer<QWidget>> keyViewLoop_;
    std::vector<platform::UserDefaults::Observation> observations_;
    std::vector<QWidget*> columns_;
    std::vector<std::vector<QLabel*>> rowLabels_; // per column, lined up at the end
    QVBoxLayout* column_ = nullptr;
    QVBoxLayout* section_ = nullptr;
};

} // namespace preferences
