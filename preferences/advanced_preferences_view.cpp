// SPDX-License-Identifier: MIT
#include "preferences/advanced_preferences_view.h"

#include "appcore/shell/gw_resource_manager.h"
#include "preferences/toolbar_icon.h"

#include <QComboBox>
#include <QPushButton>

namespace preferences {

namespace {

// Builds a two-column pane: undo and scrolling first, then word completion and text expansion. The
// table supplies the English texts, keyed by pane, kind of text and identifier, and the
// constructor names the same identifiers as it adds sections, rows and comments in display order.
// Settings go through controls made by the base class from their defaults keys. Only the two
// folder buttons call out of the pane, to the resource manager, and they must cope with its
// absence.
constexpr PaneText kEnglish[] = {
    {"Advanced.prefs.header.undo", "Undo"},
    {"Advanced.prefs.label.GLYPH_HISTORY_UNDO", "Undo model:"},
    {"Advanced.prefs.choice.GLYPH_HISTORY_UNDO.Regular Undo", "Regular undo"},
    {"Advanced.prefs.choice.GLYPH_HISTORY_UNDO.History Mode Undo", "History undo"},
    {"Advanced.prefs.comment.undo",
     "History undo records each undo as a step of its own, so no earlier state of the note is ever lost: "
     "typing after an undo keeps the undone text reachable."},
    {"Advanced.prefs.header.coalescing", "Undo Steps"},
    {"Advanced.prefs.label.undoCoalescing", "Group typing:"},
    {"Advanced.prefs.choice.undoCoalescing.Don't coalesce", "Each edit on its own"},
    {"Advanced.prefs.choice.undoCoalescing.Group edits by word", "By word"},
    {"Advanced.prefs.choice.undoCoalescing.Group edits by sentence", "By sentence"},
    {"Advanced.prefs.choice.undoCoalescing.Group edits by paragraph", "By paragraph"},
    {"Advanced.prefs.header.appearance", "Scrolling"},
    {"Advanced.prefs.buttontitle.GWEnableOverscrolling", "Scroll past the end of the note"},
    {"Advanced.prefs.comment.Overscroll description",
     "The last line can be scrolled up to the middle of the editor instead of staying at its bottom."},
    {"Advanced.prefs.header.autocompletion", "Word Completion"},
    {"Advanced.prefs.buttontitle.GWEscapeAutocompletion", "Escape opens the completion list"},
    {"Advanced.prefs.buttontitle.GLYPH_INTERNAL_COMPLETE", "Complete from the note's own words"},
    {"Advanced.prefs.comment.Autocomplete description",
     "When Escape does not open the list, it does nothing in the editor, and in a notebook it moves to the "
     "search field."},
    {"Advanced.prefs.buttontitle.GLYPH_EXTERNAL_COMPLETE", "Complete from word lists"},
    {"Advanced.prefs.comment.Dictionary file description",
     "Word lists are text files ending in .dict, one word a line, in the dictionaries folder."},
    {"Advanced.prefs.button.autocompletion", "Open Dictionaries Folder"},
    {"Advanced.prefs.header.textExpansion", "Text Expansion"},
    {"Advanced.prefs.buttontitle.GLYPH_EXPANSION", "Expand snippets while typing"},
    {"Advanced.prefs.buttontitle.REQUIRE_DELIMITER", "Expand only after a space or punctuation"},
    {"Advanced.prefs.buttontitle.PRESERVE_DELIMITER", "Keep the space or punctuation that expanded"},
    {"Advanced.prefs.comment.Expansion effect description",
     "Snippets are JSON files in the expansions folder."},
    {"Advanced.prefs.button.textExpansion", "Open Expansions Folder"},
};

} // namespace

AdvancedPreferencesView::AdvancedPreferencesView(PaneServices services, QWidget* parent)
    : PreferencePaneView(std::move(services), "AdvancedPrefStrings", "Advanced", kEnglish, parent) {
    // The parameter `services` has been moved into the base class and hides the accessor of the
    // same name; `this->` reaches the base's copy.
    GWResourceManager* resources = this->services().resources;
    // Makes a button's action from a member function of the resource manager, so both folder
    // buttons share the same null handling. Without a manager the result is an empty
    // std::function, which must not be called.
    const auto folderAction = [resources](void (GWResourceManager::*open)()) -> std::function<void()> {
        if (!resources) return {};
        // The raw pointer becomes a QPointer here, which turns null when the manager is destroyed;
        // a click after that does nothing.
        return [resources = QPointer(resources), open] {
            if (resources) (resources.data()->*open)();
        };
    };

    beginColumn();
    beginSection("undo");
    // These strings must match the ends of the "choice" keys in kEnglish exactly, capitals and
    // spaces included; the wording shown to the user is changed in the table instead.
    QComboBox* undo = popUp("GLYPH_HISTORY_UNDO", {"Regular Undo", "History Mode Undo"});
    addRow(labelled("GLYPH_HISTORY_UNDO", {undo}));
    // "undo" names both a header and a comment; the kind of text in the key ("header", "comment")
    // tells them apart.
    addComment("undo");
    beginSection("coalescing");
    QComboBox* coalescing = popUp("undoCoalescing", {"Don't coalesce", "Group edits by word",
                                                     "Group edits by sentence", "Group edits by paragraph"});
    addRow(labelled("undoCoalescing", {coalescing}));
    // Both pop-ups get the wider preferred width, so the longest choice of either still fits:
    // hints of 150 and 190 make both 190. It has to wait until both are filled.
    const int width = std::max(undo->sizeHint().width(), coalescing->sizeHint().width());
    undo->setFixedWidth(width);
    coalescing->setFixedWidth(width);
    beginSection("appearance");
    addRow(checkbox("GWEnableOverscrolling"));
    addComment("Overscroll description");

    // Starts the second column; the sections from here on belong to it.
    beginColumn();
    beginSection("autocompletion");
    addRow(checkbox("GWEscapeAutocompletion"));
    addRow(checkbox("GLYPH_INTERNAL_COMPLETE"));
    addComment("Autocomplete description");
    addRow(checkbox("GLYPH_EXTERNAL_COMPLETE"));
    addComment("Dictionary file description");
    QPushButton* dictionaries = pushButton("autocompletion", folderAction(&GWResourceManager::openDictionariesFolder));
    addRow(dictionaries);
    beginSection("textExpansion");
    // The three expansion switches are separate settings: this constructor neither disables nor
    // changes the delimiter switches when expansion is off.
    addRow(checkbox("GLYPH_EXPANSION"));
    addRow(checkbox("REQUIRE_DELIMITER"));
    addRow(checkbox("PRESERVE_DELIMITER"));
    addComment("Expansion effect description");
    QPushButton* expansions = pushButton("textExpansion", folderAction(&GWResourceManager::openExpansionsFolder));
    // The first button's width waits until now because the second button's hint is needed for the
    // maximum.
    expansions->setFixedWidth(std::max(dictionaries->sizeHint().width(), expansions->sizeHint().width()));
    // setFixedWidth resizes the widget at once, so width() already answers the common width.
    // Swapping these two lines would copy a width that is not yet set.
    dictionaries->setFixedWidth(expansions->width());
    addRow(expansions);
    finishPane();
}

// Static, so the icon can be had without building the pane.
QIcon AdvancedPreferencesView::defaultIcon() {
    return toolbarIcon("preferences-other", QStyle::SP_FileDialogDetailedView);
}

} // namespace preferences
