// SPDX-License-Identifier: MIT
#include "preferences/general_preferences_view.h"

#include "appcore/views/klb_array_table_view.h"
#include "platform/main_thread.h"
#include "preferences/toolbar_icon.h"

#include <QComboBox>
#include <QKeySequenceEdit>
#include <QPushButton>

namespace preferences {

namespace {

// Builds the pane for window layout, presence on the desktop, the global shortcut, the notes list
// and the notebook index. Most controls come from the base class's builders, which take a
// preference key matching a row of the table. The shortcut recorder and the table of ignored
// patterns are made by hand and tied to the stored preferences here. For the recorder, data runs
// both ways: an observer copies the stored text into the field, and two signal handlers write the
// user's edits back.
constexpr PaneText kEnglish[] = {
    {"General.prefs.header.appearance", "Window Layout"},
    {"General.prefs.buttontitle.ZPVerticalLayout", "Notes list above the editor"},
    {"General.prefs.toolTip.ZPVerticalLayout", "Stack the notes list above the editor instead of beside it"},
    {"General.prefs.buttontitle.ZPFileListOnRightSide", "Notes list on the right"},
    {"General.prefs.buttontitle.GWPreviewOnLeftSide", "Preview on the left of the editor"},
    {"General.prefs.header.behavior", "Presence"},
    {"General.prefs.buttontitle.ZPShowMenuBarIcon", "Show an icon in the system tray"},
    {"General.prefs.toolTip.ZPShowMenuBarIcon", "The tray icon's menu lists your notebooks"},
    {"General.prefs.buttontitle.ZPShowDockIcon", "Show in the taskbar and window switcher"},
    {"General.prefs.toolTip.ZPShowDockIcon", "Zephnote's windows take part in the taskbar and Alt+Tab"},
    {"General.prefs.comment.iconComment",
     "At least one of the two should stay on, so that Zephnote can always be reached."},
    {"General.prefs.header.shortcut", "Global Shortcut"},
    {"General.prefs.label.ZPGlobalShortcut", "Bring Zephnote forward:"},
    {"General.prefs.comment.shortcutComment",
     "Click the field and press the keys; the button in the field clears them. Zephnote does not take the keys "
     "from the desktop itself: in your desktop's keyboard settings, bind them to the command zephnote --toggle, "
     "which shows or hides Zephnote's windows."},
    {"General.prefs.header.advanced", "Editor"},
    {"General.prefs.buttontitle.dropTextFilesAsWikiLinks", "Insert dropped text files as wiki links"},
    {"General.prefs.toolTip.dropTextFilesAsWikiLinks",
     "A text file dropped into the editor becomes [[its path]] instead of {{its path}}"},
    {"General.prefs.buttontitle.GLYPH_DEBUG", "Text engine debugging output"},
    {"General.prefs.toolTip.GLYPH_DEBUG", "The text engine writes what it does to standard error"},
    {"General.prefs.header.sorting", "Notes List"},
    {"General.prefs.buttontitle.ZPHideFileExtension", "Hide file extensions"},
    {"General.prefs.buttontitle.GWMakeTagsClickable", "Tags in the editor act as links"},
    {"General.prefs.toolTip.GWMakeTagsClickable", "Clicking a #tag searches the notebook for it"},
    {"General.prefs.label.defaultSort", "Sort notes:"},
    {"General.prefs.choice.defaultSort.Most recently modified files first", "Most recently modified first"},
    {"General.prefs.choice.defaultSort.Least recently modified files first", "Least recently modified first"},
    {"General.prefs.choice.defaultSort.Alphabetically", "Alphabetically"},
    {"General.prefs.choice.defaultSort.Reverse Alphabetically", "Reverse alphabetically"},
    {"General.prefs.choice.defaultSort.Smallest files first", "Smallest first"},
    {"General.prefs.choice.defaultSort.Largest files first", "Largest first"},
    {"General.prefs.choice.defaultSort.Most recently created files first", "Most recently created first"},
    {"General.prefs.choice.defaultSort.Least recently created files first", "Least recently created first"},
    {"General.prefs.buttontitle.ZPFilenameMatchesFirst", "List name matches before content matches"},
    {"General.prefs.toolTip.ZPFilenameMatchesFirst", "In a search, notes whose name matches come first"},
    {"General.prefs.header.ignore", "Files Left Out of Notebooks"},
    {"General.prefs.label.ZPIgnoreFiles", "Ignored file patterns"},
    {"General.prefs.toolTip.ZPIgnoreFiles",
     "SQL LIKE patterns matched against a note's path inside its notebook: % stands for any text, _ for one "
     "character"},
    {"General.prefs.header.indexing", "Notebook Index"},
    {"General.prefs.buttontitle.ZPCacheIndexes", "Keep notebook indexes between runs"},
    {"General.prefs.button.indexing", "Empty Index Cache"},
    {"General.prefs.comment.cacheComment",
     "A kept index lets a large notebook open at once; only notes changed since are read again."},
};

} // namespace

// Fills the first column down to the editor switches, then the second. The pop-up for the sort
// order must exist before the index button, which takes its width from it.
GeneralPreferencesView::GeneralPreferencesView(PaneServices services, QWidget* parent)
    : PreferencePaneView(std::move(services), "GeneralPrefStrings", "General", kEnglish, parent) {
    beginColumn();
    beginSection("appearance");
    addRow(checkbox("ZPVerticalLayout", true));
    addRow(checkbox("ZPFileListOnRightSide"));
    addRow(checkbox("GWPreviewOnLeftSide"));
    beginSection("behavior");
    addRow(checkbox("ZPShowMenuBarIcon", true));
    addRow(checkbox("ZPShowDockIcon", true));
    addComment("iconComment");
    beginSection("shortcut");
    shortcutRecorder_ = new QKeySequenceEdit;
    // Named after its preference key, as the ignore table is below, so that the widget can be
    // found by that name.
    shortcutRecorder_->setObjectName(QStringLiteral("ZPGlobalShortcut"));
    shortcutRecorder_->setClearButtonEnabled(true);
    // The recorder takes Tab as a key to record: reached by a click only, it never holds
    // the keyboard focus in the pane.
    shortcutRecorder_->setFocusPolicy(Qt::ClickFocus);
    {
        QKeySequenceEdit* recorder = shortcutRecorder_;
        // Puts the stored shortcut into the field; a missing value gives an empty one. Signals are
        // blocked meanwhile, because setting an empty sequence would otherwise reach the clear
        // handler below and remove the key again, just for showing it.
        const auto show = [recorder, this] {
            const QSignalBlocker quiet(recorder);
            recorder->setKeySequence(QKeySequence::fromString(
                QString::fromStdString(defaults().stringForKey("ZPGlobalShortcut").value_or("")),
                QKeySequence::PortableText));
        };
        // Fills the field at once, so that it doesn't have to wait for a change to the preference.
        show();
        // Widgets belong to the main thread, so the callback does its work there. The QPointer is
        // tested inside that call, on the thread that destroys widgets, so the recorder can't
        // vanish between the test and its use. The callback ignores its argument and reads the
        // preference afresh. The observation is kept in a member, which ties it to the pane's
        // lifetime.
        shortcutObservation_ = defaults().observe("ZPGlobalShortcut", [recorder = QPointer(recorder), show](auto&) {
            platform::MainThread::runSync([&] {
                if (recorder) show();
            });
        });
        connect(recorder, &QKeySequenceEdit::editingFinished, this, [recorder, this] {
            // One key combination: the first of what was pressed.
            const QKeySequence keys = recorder->keySequence();
            // The test for empty comes before keys[0], which needs at least one combination.
            // Recording Ctrl+K and then Ctrl+L stores just "Ctrl+K". The portable form doesn't
            // depend on the user's language, and show reads the text back in the same form.
            const QString text =
                keys.isEmpty() ? QString() : QKeySequence(keys[0]).toString(QKeySequence::PortableText);
            // No shortcut is stored as a missing key, not as an empty string, so the clear button
            // and an empty edit leave the same state.
            if (text.isEmpty())
                defaults().removeObjectForKey("ZPGlobalShortcut");
            else
                defaults().setString("ZPGlobalShortcut", text.toStdString());
        });
        // The clear button empties the recorder without ending its editing.
        connect(recorder, &QKeySequenceEdit::keySequenceChanged, this, [this](const QKeySequence& keys) {
            // Sequences that aren't empty are left to the editingFinished handler, which first
            // cuts them down to one combination.
            if (keys.isEmpty()) defaults().removeObjectForKey("ZPGlobalShortcut");
        });
    }
    addRow(labelled("ZPGlobalShortcut", {shortcutRecorder_}));
    addComment("shortcutComment");
    beginSection("advanced");
    addRow(checkbox("dropTextFilesAsWikiLinks", true));
    // The flag is true for the switches that have a toolTip row in the table.
    addRow(checkbox("GLYPH_DEBUG", true));

    beginColumn();
    beginSection("sorting");
    addRow(checkbox("ZPHideFileExtension"));
    addRow(checkbox("GWMakeTagsClickable", true));
    // These strings must match the ends of the choice rows in the table, capitals included:
    // "Reverse Alphabetically" is the identifier, "Reverse alphabetically" the wording shown.
    QComboBox* sort = popUp("defaultSort", {"Most recently modified files first", "Least recently modified files first",
                                            "Alphabetically", "Reverse Alphabetically", "Smallest files first",
                                            "Largest files first", "Most recently created files first",
                                            "Least recently created files first"});
    addRow(labelled("defaultSort", {sort}));
    addRow(checkbox("ZPFilenameMatchesFirst", true));
    beginSection("ignore");
    ignoreTable_ = new KLBArrayTableView;
    ignoreTable_->setObjectName(QStringLiteral("ZPIgnoreFiles"));
    // The wrapper, not the bare table, is what goes into the row and gets the minimum height
    // below.
    QWidget* table = ignoreTable_->wrapInStackView();
    // The row shows no label beside the table, so its name is given to assistive technology here.
    ignoreTable_->setAccessibleName(localized("General.prefs.label.ZPIgnoreFiles"));
    ignoreTable_->setCountsFromZero(false);
    // Tab then moves on to the next control instead of from cell to cell, so keyboard users aren't
    // held in the table.
    ignoreTable_->setTabKeyNavigation(false);
    ignoreTable_->setToolTip(localized("General.prefs.toolTip.ZPIgnoreFiles"));
    // Ties the rows to the stored list, so this pane has no code of its own for loading or saving
    // patterns.
    ignoreTable_->bindTableToUserDefaultsKey(defaults(), QStringLiteral("ZPIgnoreFiles"));
    table->setMinimumHeight(140);
    addRow(table);
    beginSection("indexing");
    addRow(checkbox("ZPCacheIndexes"));
    // Needs this->services(), the accessor: the plain name is the constructor's parameter, which
    // was moved from when the base class was built, so its callback could be empty.
    QPushButton* clear = pushButton("indexing", this->services().clearIndexCache);
    // Makes the button at least as wide as the sort pop-up in the same column; the pop-up already
    // has its items, so its size hint covers the longest.
    clear->setMinimumWidth(sort->sizeHint().width());
    addRow(clear);
    addComment("cacheComment");
    finishPane();
}

QIcon GeneralPreferencesView::defaultIcon() { return toolbarIcon("preferences-system", QStyle::SP_ComputerIcon); }

} // namespace preferences
