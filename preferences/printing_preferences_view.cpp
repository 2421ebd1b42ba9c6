// SPDX-License-Identifier: MIT
#include "preferences/printing_preferences_view.h"

#include "preferences/toolbar_icon.h"

namespace preferences {

namespace {

// Builds the Printing pane on top of the shared pane base class. The table pairs string keys with
// their English wording and goes to the base constructor; the view's own constructor then asks for
// controls by short name. The first column holds the checkbox and both template fields, the second
// only the text that explains the placeholders.
constexpr PaneText kEnglish[] = {
    {"Printing.prefs.header.layout", "Page Header and Footer"},
    {"Printing.prefs.buttontitle.NSPrintHeaderAndFooter", "Print a header and a footer on every page"},
    {"Printing.prefs.label.GW_PRINT_HEADER_TEMPLATE", "Header:"},
    {"Printing.prefs.label.GW_PRINT_FOOTER_TEMPLATE", "Footer:"},
    {"Printing.prefs.header.template", "Placeholders"},
    {"Printing.prefs.comment.Print template description",
     "A template is one line. \\t starts the next part: the first part is printed on the left, the second in "
     "the middle, the third on the right.\n\n"
     "%%TITLE the note's title\n%%DATE today's date\n%%PAGE the page number\n%%PAGES the number of pages\n\n"
     "In notes printed from the editor, % and a word (%author) is the value of that word in the note's "
     "metadata, or nothing."},
};

} // namespace

PrintingPreferencesView::PrintingPreferencesView(PaneServices services, QWidget* parent)
    : PreferencePaneView(std::move(services), "PrintingPrefStrings", "Printing", kEnglish, parent) {
    // Checkbox, header field, footer field is also the keyboard order the pane tests expect, so
    // moving these rows changes that too.
    beginColumn();
    beginSection("layout");
    addRow(checkbox("NSPrintHeaderAndFooter"));
    // The templates stay editable while printing them is off.
    QLineEdit* header = textField("GW_PRINT_HEADER_TEMPLATE");
    QLineEdit* footer = textField("GW_PRINT_FOOTER_TEMPLATE");
    // One width for both fields keeps the two rows the same size.
    header->setFixedWidth(kTemplateFieldWidth);
    footer->setFixedWidth(kTemplateFieldWidth);
    addRow(labelled("GW_PRINT_HEADER_TEMPLATE", {header}));
    addRow(labelled("GW_PRINT_FOOTER_TEMPLATE", {footer}));
    beginColumn();
    beginSection("template");
    addComment("Print template description");
    // Comes last, once both columns have their rows.
    finishPane();
}

QIcon PrintingPreferencesView::defaultIcon() { return toolbarIcon("document-print", QStyle::SP_DriveFDIcon); }

} // namespace preferences
