// SPDX-License-Identifier: MIT
#include "preferences/editing_preferences_view.h"

#include "preferences/toolbar_icon.h"

#include <QHBoxLayout>

namespace preferences {

namespace {

// Builds the pane for typing aids, text checking, Return-key rules and links. The table holds the
// English wording, and the constructor fills two columns from top to bottom, naming each control
// by its preference key. The two sides are tied by spelling alone: the last part of a table key,
// after a role such as header, buttontitle or label, is the string handed to the matching builder
// call. A new switch therefore needs both a table row and a call in the constructor.
constexpr PaneText kEnglish[] = {
    {"Editing.prefs.header.editing", "Typing"},
    {"Editing.prefs.buttontitle.GLYPH_PAIRS", "Insert closing pairs"},
    {"Editing.prefs.toolTip.GLYPH_PAIRS", "Typing an opening character also inserts its partner"},
    {"Editing.prefs.label.smartPairCharacters", "Pairs:"},
    {"Editing.prefs.toolTip.smartPairCharacters", "Opening and closing characters, one pair after another"},
    {"Editing.prefs.buttontitle.GLYPH_PERIOD", "Smart full stop"},
    {"Editing.prefs.toolTip.GLYPH_PERIOD", "A full stop typed in front of another steps over it"},
    {"Editing.prefs.buttontitle.autocompleteLabels", "Complete labels, transclusions and wiki links"},
    {"Editing.prefs.toolTip.autocompleteLabels", "Offers the labels of the note inside brackets, {{ and [["},
    {"Editing.prefs.buttontitle.autocompleteFootnotes", "Include footnote labels"},
    {"Editing.prefs.buttontitle.GLYPH_TABS", "Smart Tab in lists and tables"},
    {"Editing.prefs.toolTip.GLYPH_TABS", "Tab indents a list item or moves to the next table cell"},
    {"Editing.prefs.buttontitle.useElasticTabstops", "Elastic tab stops"},
    {"Editing.prefs.toolTip.useElasticTabstops", "Tab-separated columns line up across neighbouring lines"},
    {"Editing.prefs.buttontitle.GWWrapPastedURLs", "Paste web addresses as Markdown links"},
    {"Editing.prefs.toolTip.GWWrapPastedURLs", "A pasted web address is written in Markdown link syntax"},
    {"Editing.prefs.header.macOS", "Checking and Substitutions"},
    {"Editing.prefs.buttontitle.checkSpelling", "Check spelling while typing"},
    {"Editing.prefs.buttontitle.correctSpelling", "Correct spelling automatically"},
    {"Editing.prefs.buttontitle.checkGrammar", "Check grammar"},
    {"Editing.prefs.buttontitle.smartQuotes", "Smart quotes"},
    {"Editing.prefs.buttontitle.smartDashes", "Smart dashes"},
    {"Editing.prefs.buttontitle.smartLinks", "Detect links"},
    {"Editing.prefs.buttontitle.dataDetectors", "Detect dates, addresses and phone numbers"},
    {"Editing.prefs.buttontitle.smartTextReplacement", "Replace text as the desktop's shortcuts say"},
    {"Editing.prefs.comment.linux",
     "The editor does not check or substitute text itself yet; these choices are kept for when it does. "
     "Grammar checking, detection of dates and addresses and the desktop's text replacement have no "
     "counterpart on Linux."},
    {"Editing.prefs.header.smartEnter", "Return Key"},
    {"Editing.prefs.buttontitle.GLYPH_ENTER_HEADER_HASH", "Close # headings with hashes"},
    {"Editing.prefs.buttontitle.GLYPH_ENTER_HEADER_TC", "Title-case headings"},
    {"Editing.prefs.buttontitle.GLYPH_ENTER_LIST", "Continue lists"},
    {"Editing.prefs.buttontitle.GLYPH_ENTER_LIST_2X", "Leave a blank line between items"},
    {"Editing.prefs.buttontitle.GLYPH_ENTER_LIST_SAME", "Space items as the list already does"},
    {"Editing.prefs.buttontitle.GLYPH_ENTER_BLOCKQUOTE", "Continue block quotes"},
    {"Editing.prefs.buttontitle.GLYPH_ENTER_INDENT", "Keep the line's indentation"},
    {"Editing.prefs.buttontitle.GLYPH_ENTER_TABLE", "Continue tables"},
    {"Editing.prefs.buttontitle.GLYPH_ENTER_LINEBREAK", "Carry a line break to the new line"},
    {"Editing.prefs.header.other", "Links"},
    {"Editing.prefs.buttontitle.GWMakeLinksClickable", "Links in the editor can be clicked"},
    {"Editing.prefs.toolTip.GWMakeLinksClickable", "Links written in the note can be followed from the editor"},
    {"Editing.prefs.buttontitle.GWSupportWikiLinks", "Wiki links"},
    {"Editing.prefs.toolTip.GWSupportWikiLinks", "[[Note name]] links to that note of the notebook"},
};

} // namespace

// The services are moved into the base class, so the body must not use the parameter again and
// reaches the preferences through defaults(). The prefix Editing is the first part of every key in
// kEnglish, which has static storage and so outlives every pane.
EditingPreferencesView::EditingPreferencesView(PaneServices services, QWidget* parent)
    : PreferencePaneView(std::move(services), "EditingPrefStrings", "Editing", kEnglish, parent) {
    // Wraps a control in a plain widget whose layout pushes it in by kIndent, 20 pixels, on the
    // left and adds no margin on the other sides. The layout makes the wrapper the control's
    // parent, so the caller passes on only the wrapper.
    const auto indented = [](QWidget* control) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(kIndent, 0, 0, 0);
        layout->addWidget(control);
        return row;
    };

    beginColumn();
    beginSection("editing");
    // The second argument is true for exactly those switches with a toolTip row in the table:
    // GLYPH_PAIRS has one, autocompleteFootnotes below has none. Keep the two in step when adding
    // or dropping a tooltip.
    addRow(checkbox("GLYPH_PAIRS", true));
    QLineEdit* pairs = textField("smartPairCharacters");
    pairs->setMinimumWidth(kPairsFieldWidth);
    // textField is given only the key, so the tooltip is looked up here by its full name.
    pairs->setToolTip(localized("Editing.prefs.toolTip.smartPairCharacters"));
    addRow(labelled("smartPairCharacters", {pairs}));
    addRow(checkbox("GLYPH_PERIOD", true));
    addRow(checkbox("autocompleteLabels", true));
    addRow(checkbox("autocompleteFootnotes"));
    addRow(checkbox("GLYPH_TABS", true));
    addRow(checkbox("useElasticTabstops", true));
    addRow(checkbox("GWWrapPastedURLs", true));
    // An identifier, not the visible heading: the table words it as "Checking and Substitutions".
    beginSection("macOS");
    // The keys are kept and shown, but nothing acts on them yet: the boxes cannot be
    // changed rather than pretending to switch something on.
    for (const char* key : {"checkSpelling", "correctSpelling", "checkGrammar", "smartQuotes", "smartDashes",
                            "smartLinks", "dataDetectors", "smartTextReplacement"}) {
        // Each string in the list is both a preference key and the end of a buttontitle row, so a
        // misspelling would break the link to its title as well as to its value.
        QCheckBox* box = checkbox(key);
        box->setEnabled(false);
        addRow(box);
    }
    addComment("linux");

    // The rows from here on go into the second column.
    beginColumn();
    beginSection("smartEnter");
    addRow(checkbox("GLYPH_ENTER_HEADER_HASH"));
    addRow(checkbox("GLYPH_ENTER_HEADER_TC"));
    addRow(checkbox("GLYPH_ENTER_LIST"));
    // The indent is only visual: this box and the next have keys of their own, apart from
    // GLYPH_ENTER_LIST.
    addRow(indented(checkbox("GLYPH_ENTER_LIST_2X")));
    addRow(indented(checkbox("GLYPH_ENTER_LIST_SAME")));
    addRow(checkbox("GLYPH_ENTER_BLOCKQUOTE"));
    addRow(checkbox("GLYPH_ENTER_INDENT"));
    addRow(checkbox("GLYPH_ENTER_TABLE"));
    addRow(checkbox("GLYPH_ENTER_LINEBREAK"));
    beginSection("other");
    addRow(checkbox("GWMakeLinksClickable", true));
    // Read once: a program without wiki links offers no switch for them.
    if (defaults().boolForKey("GWAllowWikiLinks")) addRow(checkbox("GWSupportWikiLinks", true));
    // Stays after the last row, once both columns are filled.
    finishPane();
}

// Static, so the icon can be had without building the pane. It pairs an icon theme name with one
// of Qt's standard pixmaps.
QIcon EditingPreferencesView::defaultIcon() { return toolbarIcon("accessories-text-editor", QStyle::SP_FileIcon); }

} // namespace preferences
