// SPDX-License-Identifier: MIT
#include "preferences/critic_markup_preferences_view.h"

#include "preferences/toolbar_icon.h"

#include <algorithm>

namespace preferences {

namespace {

// Builds a two-column pane: how CriticMarkup is read and shown, then how tracked changes are
// stamped. The table holds the English texts, and the constructor adds the controls under the same
// identifiers, each tied to its defaults key by the base class. The pane only edits settings;
// nothing here reads or writes the markup itself.
constexpr PaneText kEnglish[] = {
    {"CriticMarkup.prefs.header.support", "CriticMarkup"},
    {"CriticMarkup.prefs.buttontitle.EXT_CRITIC", "Understand CriticMarkup"},
    {"CriticMarkup.prefs.toolTip.EXT_CRITIC",
     "Additions, deletions, substitutions, highlights and comments are highlighted in the editor and shown in "
     "the preview and exports"},
    {"CriticMarkup.prefs.buttontitle.EXT_CRITIC_ACCEPT", "Show every change accepted"},
    {"CriticMarkup.prefs.toolTip.EXT_CRITIC_ACCEPT",
     "The preview and exports show the text as if every change were accepted (not while rejecting too)"},
    {"CriticMarkup.prefs.buttontitle.EXT_CRITIC_REJECT", "Show every change rejected"},
    {"CriticMarkup.prefs.toolTip.EXT_CRITIC_REJECT",
     "The preview and exports show the text as if every change were rejected (not while accepting too)"},
    {"CriticMarkup.prefs.header.generation", "Tracked Changes"},
    {"CriticMarkup.prefs.buttontitle.markupInsertStamp", "Stamp each tracked change and comment"},
    {"CriticMarkup.prefs.label.markupComment", "Stamp text:"},
    {"CriticMarkup.prefs.buttontitle.markupInsertDateStamp", "Add the date to the stamp"},
    {"CriticMarkup.prefs.label.markupDateFormat", "Date format:"},
    {"CriticMarkup.prefs.comment.Date format description",
     "%Y year, %m month, %d day, %H hour, %M minute, %S second, %a and %b the day's and month's short names; "
     "any other text is kept as typed."},
};

} // namespace

CriticMarkupPreferencesView::CriticMarkupPreferencesView(PaneServices services, QWidget* parent)
    : PreferencePaneView(std::move(services), "CriticMarkupPrefStrings", "CriticMarkup", kEnglish, parent) {
    beginColumn();
    beginSection("support");
    // The three checkboxes that pass `true` are the ones with a "toolTip" text in kEnglish; those
    // in the second column have neither.
    addRow(checkbox("EXT_CRITIC", true));
    // Accepting and rejecting are separate settings, and this constructor does not make them
    // exclude each other. The tooltips tell the user that neither takes effect while both are on.
    addRow(checkbox("EXT_CRITIC_ACCEPT", true));
    addRow(checkbox("EXT_CRITIC_REJECT", true));
    beginColumn();
    beginSection("generation");
    addRow(checkbox("markupInsertStamp"));
    QLineEdit* comment = textField("markupComment");
    addRow(labelled("markupComment", {comment}));
    addRow(checkbox("markupInsertDateStamp"));
    QLineEdit* format = textField("markupDateFormat");
    addRow(labelled("markupDateFormat", {format}));
    // kStampFieldWidth is the least width; a larger hint from either field widens both. The braced
    // std::max needs one type throughout, so the constant has to be an int like the hints.
    const int width = std::max({kStampFieldWidth, comment->sizeHint().width(), format->sizeHint().width()});
    comment->setFixedWidth(width);
    format->setFixedWidth(width);
    // Explains the date field, so it comes right below it; a change to the accepted % codes needs
    // this text changed too.
    addComment("Date format description");
    finishPane();
}

// Static, so it needs no pane and reads none of its settings.
QIcon CriticMarkupPreferencesView::defaultIcon() {
    return toolbarIcon("document-edit", QStyle::SP_FileDialogInfoView);
}

} // namespace preferences
