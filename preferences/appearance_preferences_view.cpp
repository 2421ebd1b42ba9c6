// SPDX-License-Identifier: MIT
#include "preferences/appearance_preferences_view.h"

#include "appcore/shell/gw_resource_manager.h"
#include "platform/main_thread.h"
#include "preferences/klb_font_pop_up_button.h"
#include "preferences/toolbar_icon.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>

namespace preferences {

namespace {

// Builds the pane for the editor's look, mostly from base-class controls tied to defaults keys.
// Two groups are wired by hand: the theme pop-ups, which the resource manager fills, and the font
// pop-up, whose choice is kept as an index. Both follow changes made elsewhere through observers
// of the defaults store, which move to the main thread before touching a widget. The observations
// live in themeObservations_, so the updates last as long as the pane keeps them. Widths are set
// last, once all the inputs exist.
constexpr PaneText kEnglish[] = {
    {"Appearance.prefs.header.defaultAppearance", "Editor Appearance"},
    {"Appearance.prefs.resource.defaultTheme", "Theme:"},
    {"Appearance.prefs.resource.folderButton", "Open Themes Folder"},
    {"Appearance.prefs.resource.GWPrintTheme", "Theme for printing:"},
    {"Appearance.prefs.label.defaultZoom", "Zoom (%):"},
    {"Appearance.prefs.label.defaultLineSpacing", "Line spacing:"},
    {"Appearance.prefs.toolTip.defaultLineSpacing", "Line height as a multiple of the font's own (1.5 is half again)"},
    {"Appearance.prefs.label.defaultTextAlignment", "Text alignment:"},
    {"Appearance.prefs.choice.defaultTextAlignment.Natural", "Natural"},
    {"Appearance.prefs.choice.defaultTextAlignment.Left", "Left"},
    {"Appearance.prefs.choice.defaultTextAlignment.Right", "Right"},
    {"Appearance.prefs.choice.defaultTextAlignment.Justified", "Justified"},
    {"Appearance.prefs.choice.defaultTextAlignment.Center", "Centred"},
    {"Appearance.prefs.label.defaultWritingDirection", "Writing direction:"},
    {"Appearance.prefs.choice.defaultWritingDirection.Natural", "Natural"},
    {"Appearance.prefs.choice.defaultWritingDirection.Left to Right", "Left to right"},
    {"Appearance.prefs.choice.defaultWritingDirection.Right to Left", "Right to left"},
    {"Appearance.prefs.label.customFontChoice", "Font:"},
    {"Appearance.prefs.label.defaultFontSize", "Font size (pt):"},
    {"Appearance.prefs.label.defaultHorizontalPadding", "Padding left and right:"},
    {"Appearance.prefs.label.defaultVerticalPadding", "Padding above and below:"},
    {"Appearance.prefs.label.lineLength", "Maximum line length:"},
    {"Appearance.prefs.toolTip.lineLength", "The longest line in characters; empty or 0 for no limit"},
    {"Appearance.prefs.label.GWElasticTabstopMinWidth", "Elastic tab column width:"},
    {"Appearance.prefs.toolTip.GWElasticTabstopMinWidth", "The narrowest an elastic tab column gets, in points"},
    {"Appearance.prefs.label.typewriterHeight", "Typewriter line height:"},
};

// Inputs line up under the theme pop-up at this width.
constexpr int kInputWidth = 220;

} // namespace

AppearancePreferencesView::AppearancePreferencesView(PaneServices services, QWidget* parent)
    : PreferencePaneView(std::move(services), "AppearancePrefStrings", "Appearance", kEnglish, parent) {
    // May be null; the theme rows are then built all the same, but disabled. `this->` is needed
    // because the parameter of the same name has been moved from.
    GWResourceManager* resources = this->services().resources;
    beginColumn();
    beginSection("defaultAppearance");

    // Made by hand rather than with popUp, since the list of themes comes from the resource
    // manager and not from fixed choices.
    themeButton_ = new QComboBox;
    themeButton_->setObjectName(QStringLiteral("defaultTheme"));
    printThemeButton_ = new QComboBox;
    printThemeButton_->setObjectName(QStringLiteral("GWPrintTheme"));
    QPushButton* folder = new QPushButton(localized("Appearance.prefs.resource.folderButton"));
    folder->setObjectName(QStringLiteral("folderButton"));
    // In a dialog an auto-default button can be pressed by Return typed in another input; this
    // keeps Return from opening the folder.
    folder->setAutoDefault(false);
    // Controls made by hand must join the loop themselves. The calls follow the order on screen
    // (theme, folder, print theme), and the width loop near the end goes over the same list.
    joinKeyViewLoop(themeButton_);
    joinKeyViewLoop(folder);
    joinKeyViewLoop(printThemeButton_);
    if (resources) {
        connect(folder, &QPushButton::clicked, resources, &GWResourceManager::openThemesFolder);
        // The manager needs both pop-ups before updateThemeMenu runs, so the assignments come
        // first.
        resources->themeButton = themeButton_;
        resources->printThemeButton = printThemeButton_;
        resources->updateThemeMenu();
        // A theme chosen elsewhere (a menu, another window) shows here too.
        for (const char* key : {"defaultTheme", "GWPrintTheme"})
            themeObservations_.push_back(defaults().observe(key, [resources = QPointer(resources)](auto&) {
                // The store calls back on the thread that made the change, while widgets belong to
                // the main thread. The call is synchronous, so capturing by reference is sound,
                // and the QPointer is tested there, just before use.
                platform::MainThread::runSync([&] {
                    if (resources) resources->updateThemeMenu();
                });
            }));
    } else {
        // Without the resource manager nothing can list the themes: show the names only.
        themeButton_->addItem(QString::fromStdString(defaults().stringForKey("defaultTheme").value_or("")));
        // With neither a user's nor a registered value the item is an empty text.
        printThemeButton_->addItem(QString::fromStdString(defaults().stringForKey("GWPrintTheme").value_or("")));
        // The casts give the braced list a single element type; a combo box pointer and a button
        // pointer would not deduce one.
        for (QWidget* control : {static_cast<QWidget*>(themeButton_), static_cast<QWidget*>(printThemeButton_),
                                 static_cast<QWidget*>(folder)})
            control->setEnabled(false);
    }
    // Uses labelledWithText because these two texts are stored under "resource" keys, not the
    // "label" keys of the other rows.
    addRow(labelledWithText(localized("Appearance.prefs.resource.defaultTheme"), {themeButton_, folder}));
    addRow(labelledWithText(localized("Appearance.prefs.resource.GWPrintTheme"), {printThemeButton_}));

    addRow(labelled("defaultZoom", {numberField("defaultZoom")}));
    QLineEdit* spacing = numberField("defaultLineSpacing");
    spacing->setToolTip(localized("Appearance.prefs.toolTip.defaultLineSpacing"));
    addRow(labelled("defaultLineSpacing", {spacing}));
    addRow(labelled("defaultTextAlignment",
                    {popUp("defaultTextAlignment", {"Natural", "Left", "Right", "Justified", "Center"})}));
    addRow(labelled("defaultWritingDirection",
                    {popUp("defaultWritingDirection", {"Natural", "Left to Right", "Right to Left"})}));

    // Created before the font button, which is given a pointer to it below.
    defaultFontNameTextField_ = textField("defaultFontName");
    fontButton_ = new KLBFontPopUpButton(defaults());
    fontButton_->setObjectName(QStringLiteral("customFontChoice"));
    // Tells the button which defaults keys hold the font's name and size; the size key is the one
    // the number field below edits as well.
    fontButton_->fontNameKey = "defaultFontName";
    fontButton_->fontSizeKey = "defaultFontSize";
    fontButton_->fontTextField = defaultFontNameTextField_;
    // The setting stores a position in this list: 1 stands for "Avenir". Reordering kFontFamilies,
    // or inserting before the end, would make saved choices point at another font.
    fontButton_->addItemsWithTitles(kFontFamilies);
    {
        KLBFontPopUpButton* button = fontButton_;
        const auto show = [button, this] {
            // setCurrentIndex emits change signals; blocking them keeps showing a stored value
            // from looking like a new choice.
            const QSignalBlocker quiet(button);
            const int64_t index = defaults().integerForKey("customFontChoice");
            // The range is checked on the 64-bit value before it is narrowed to int. A stored 2
            // selects "Cambay"; a negative or too large number gives -1, which leaves nothing
            // selected. A key with no value reads as 0, the first font.
            button->setCurrentIndex(index >= 0 && index < button->count() ? int(index) : -1);
        };
        show();
        // The returned Observation has to be kept, since its destruction ends the registration.
        // `show` holds a plain pointer to the button, so the QPointer is tested first.
        themeObservations_.push_back(defaults().observe("customFontChoice", [button = QPointer(button), show](auto&) {
            platform::MainThread::runSync([&] {
                if (button) show();
            });
        }));
        // `activated` comes only from a user's choice, not from setCurrentIndex, so show() cannot
        // write back what it has just read.
        connect(button, &QComboBox::activated, this,
                [this](int index) { defaults().setInteger("customFontChoice", index); });
    }
    joinKeyViewLoop(fontButton_);
    addRow(labelled("customFontChoice", {defaultFontNameTextField_, fontButton_}));

    addRow(labelled("defaultFontSize", {numberField("defaultFontSize")}));
    addRow(labelled("defaultHorizontalPadding", {numberField("defaultHorizontalPadding")}));
    addRow(labelled("defaultVerticalPadding", {numberField("defaultVerticalPadding")}));
    QLineEdit* lineLength = numberField("lineLength");
    lineLength->setToolTip(localized("Appearance.prefs.toolTip.lineLength"));
    addRow(labelled("lineLength", {lineLength}));
    QLineEdit* tabWidth = numberField("GWElasticTabstopMinWidth");
    tabWidth->setToolTip(localized("Appearance.prefs.toolTip.GWElasticTabstopMinWidth"));
    addRow(labelled("GWElasticTabstopMinWidth", {tabWidth}));
    addRow(labelled("typewriterHeight", {numberField("typewriterHeight")}));

    // The inputs line up under the theme pop-up; the font row mirrors the theme row.
    for (const QPointer<QWidget>& input : keyViewLoop())
        if (input && input != folder && input != fontButton_) input->setFixedWidth(kInputWidth);
    // These two were left out of the loop above because each shares a row with an input. With
    // equal widths the font row matches the theme row: hints of 130 and 160 make both 160.
    const int buttonWidth = std::max(folder->sizeHint().width(), fontButton_->sizeHint().width());
    folder->setFixedWidth(buttonWidth);
    fontButton_->setFixedWidth(buttonWidth);
    finishPane();
}

QIcon AppearancePreferencesView::defaultIcon() {
    return toolbarIcon("preferences-desktop-font", QStyle::SP_DesktopIcon);
}

} // namespace preferences
