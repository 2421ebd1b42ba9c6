// SPDX-License-Identifier: MIT
#include "preferences/orv_preferences_view.h"

#include "appcore/views/klb_array_table_view.h"
#include "preferences/toolbar_icon.h"

#include <algorithm>

namespace preferences {

namespace {

// Builds the pane for Markdown processing, highlighting, document language and the markers the
// editor writes. The table words the controls, the constructor lays them out in two columns by
// preference key, and two observers keep the snippet and complete-document switches from staying
// on together. That rule works on the stored preferences, not on the checkboxes, so it also holds
// when a value is changed from outside the pane while the pane exists.
constexpr PaneText kEnglish[] = {
    {"ORV.prefs.header.mode", "Mode"},
    {"ORV.prefs.buttontitle.EXT_COMPATIBILITY", "Plain Markdown compatibility"},
    {"ORV.prefs.toolTip.EXT_COMPATIBILITY", "Only the original Markdown syntax; the switches below are not used"},
    {"ORV.prefs.buttontitle.GWUseSyntaxHighlighting", "Highlight Markdown in the editor"},
    {"ORV.prefs.toolTip.GWUseSyntaxHighlighting",
     "Notes whose extension is listed on the right get the opposite"},
    {"ORV.prefs.header.orvOptions", "Orvelle Options"},
    {"ORV.prefs.buttontitle.EXT_SMART", "Smart typography"},
    {"ORV.prefs.toolTip.EXT_SMART", "Curly quotes, dashes and ellipses in the output"},
    {"ORV.prefs.buttontitle.EXT_NO_LABELS", "Give headings ids"},
    {"ORV.prefs.toolTip.EXT_NO_LABELS", "Each heading gets an id that links can point to"},
    {"ORV.prefs.buttontitle.EXT_NOTES", "Footnotes, citations, glossary and abbreviations"},
    {"ORV.prefs.buttontitle.EXT_RANDOM_FOOT", "Random footnote anchors"},
    {"ORV.prefs.toolTip.EXT_RANDOM_FOOT", "Footnote anchors that do not clash when documents are combined"},
    {"ORV.prefs.buttontitle.EXT_RANDOM_LABELS", "Random heading ids"},
    {"ORV.prefs.toolTip.EXT_RANDOM_LABELS", "Heading ids that do not clash when documents are combined"},
    {"ORV.prefs.buttontitle.EXT_SNIPPET", "Never a complete document"},
    {"ORV.prefs.toolTip.EXT_SNIPPET", "Output is a fragment even when the metadata asks for a whole document"},
    {"ORV.prefs.buttontitle.EXT_COMPLETE", "Always a complete document"},
    {"ORV.prefs.toolTip.EXT_COMPLETE", "Output has its head and foot even without metadata"},
    {"ORV.prefs.buttontitle.EXT_TRANSCLUDE", "Transclusion"},
    {"ORV.prefs.toolTip.EXT_TRANSCLUDE", "{{file}} includes that file's text"},
    {"ORV.prefs.header.ignore", "Highlighting Inverted For"},
    {"ORV.prefs.label.GWToggleHighlightingFileExtensions", "File extensions with inverted highlighting"},
    {"ORV.prefs.toolTip.GWToggleHighlightingFileExtensions",
     "Extensions without the dot, compared exactly (case matters)"},
    {"ORV.prefs.header.language", "Language"},
    {"ORV.prefs.label.orvLanguage", "Document language:"},
    {"ORV.prefs.choice.orvLanguage.English", "English"},
    {"ORV.prefs.choice.orvLanguage.Español", "Español"},
    {"ORV.prefs.choice.orvLanguage.Deutsch", "Deutsch"},
    {"ORV.prefs.choice.orvLanguage.Français", "Français"},
    {"ORV.prefs.choice.orvLanguage.Nederlands", "Nederlands"},
    {"ORV.prefs.choice.orvLanguage.Svenska", "Svenska"},
    {"ORV.prefs.choice.orvLanguage.עברית", "עברית"},
    {"ORV.prefs.header.markers", "Markers the Editor Writes"},
    {"ORV.prefs.label.GLYPH_ORV_EMPH_UNDER", "Emphasis:"},
    {"ORV.prefs.choice.GLYPH_ORV_EMPH_UNDER.*", "*emphasis*"},
    {"ORV.prefs.choice.GLYPH_ORV_EMPH_UNDER._", "_emphasis_"},
    {"ORV.prefs.label.GLYPH_ORV_STRONG_UNDER", "Strong emphasis:"},
    {"ORV.prefs.choice.GLYPH_ORV_STRONG_UNDER.**", "**strong**"},
    {"ORV.prefs.choice.GLYPH_ORV_STRONG_UNDER.__", "__strong__"},
    {"ORV.prefs.label.orvListMarker", "Bullet:"},
    {"ORV.prefs.choice.orvListMarker.*", "*"},
    {"ORV.prefs.choice.orvListMarker.+", "+"},
    {"ORV.prefs.choice.orvListMarker.-", "-"},
    {"ORV.prefs.label.GLYPH_ORV_TAB_LIST", "After a list marker:"},
    {"ORV.prefs.choice.GLYPH_ORV_TAB_LIST.<space>", "A space"},
    {"ORV.prefs.choice.GLYPH_ORV_TAB_LIST.<tab>", "A tab"},
};

} // namespace

// Sets up the observers first, then the two columns. The services parameter is moved into the base
// class, so the body uses defaults() instead.
ORVPreferencesView::ORVPreferencesView(PaneServices services, QWidget* parent)
    : PreferencePaneView(std::move(services), "ORVPrefStrings", "ORV", kEnglish, parent) {
    // The pair is kept exclusive by this pane's own observers (the window keeps its
    // panes for the whole run), not by observers left behind in static storage.
    snippetObserver_ = std::make_unique<KLBObserver>(defaults(), QStringLiteral("EXT_SNIPPET"), this, "snippetChanged");
    // The last argument names the method as text, so renaming completeChanged or snippetChanged
    // means changing the string too; the compiler won't notice a mismatch.
    completeObserver_ =
        std::make_unique<KLBObserver>(defaults(), QStringLiteral("EXT_COMPLETE"), this, "completeChanged");

    beginColumn();
    beginSection("mode");
    addRow(checkbox("EXT_COMPATIBILITY", true));
    addRow(checkbox("GWUseSyntaxHighlighting", true));
    beginSection("orvOptions");
    addRow(checkbox("EXT_SMART", true));
    // The title turns the key round: "Give headings ids" is the opposite of EXT_NO_LABELS. This is
    // the one switch here with a third argument, which goes with that reversal; dropping it would
    // make the box say the reverse of what is stored.
    addRow(checkbox("EXT_NO_LABELS", true, true));
    addRow(checkbox("EXT_NOTES"));
    addRow(checkbox("EXT_RANDOM_FOOT", true));
    addRow(checkbox("EXT_RANDOM_LABELS", true));
    // This switch and the next exclude each other through the observers, not through the
    // checkboxes, so both may be off but turning one on clears the other.
    addRow(checkbox("EXT_SNIPPET", true));
    addRow(checkbox("EXT_COMPLETE", true));
    addRow(checkbox("EXT_TRANSCLUDE", true));

    beginColumn();
    beginSection("ignore");
    extensionsTable_ = new KLBArrayTableView;
    extensionsTable_->setObjectName(QStringLiteral("GWToggleHighlightingFileExtensions"));
    // The wrapper goes into the row below, while the calls that follow still configure the table
    // inside it.
    QWidget* table = extensionsTable_->wrapInStackView();
    // The table has no visible label in its row, so the label text serves as its accessible name.
    extensionsTable_->setAccessibleName(localized("ORV.prefs.label.GWToggleHighlightingFileExtensions"));
    extensionsTable_->defaultObject = {{"label", "extension"}};
    extensionsTable_->setCountsFromZero(false);
    // Lets Tab leave the table for the next control instead of stepping through its cells.
    extensionsTable_->setTabKeyNavigation(false);
    // The stored list is read and written through this binding; the pane keeps no copy.
    extensionsTable_->bindTableToUserDefaultsKey(defaults(), QStringLiteral("GWToggleHighlightingFileExtensions"));
    extensionsTable_->setToolTip(localized("ORV.prefs.toolTip.GWToggleHighlightingFileExtensions"));
    addRow(table);
    beginSection("language");
    // The identifiers are the languages' own names, accents and Hebrew letters included, and must
    // match the choice rows in the table exactly.
    addRow(labelled("orvLanguage", {popUp("orvLanguage", {"English", "Español", "Deutsch", "Français", "Nederlands",
                                                          "Svenska", "עברית"})}));
    beginSection("markers");
    // The choices for EMPH_UNDER and STRONG_UNDER are the markers themselves, while those for
    // TAB_LIST are the literal words <space> and <tab>, shown as "A space" and "A tab". Code that
    // reads that key gets a name, not the character.
    QComboBox* markers[] = {popUp("GLYPH_ORV_EMPH_UNDER", {"*", "_"}), popUp("GLYPH_ORV_STRONG_UNDER", {"**", "__"}),
                            popUp("orvListMarker", {"*", "+", "-"}),
                            popUp("GLYPH_ORV_TAB_LIST", {"<space>", "<tab>"})};
    int width = 0;
    // Two passes are needed, since the common width is known only after all the pop-ups are
    // measured. With size hints of 90, 110, 50 and 80, each becomes 110 wide and their edges line
    // up.
    for (QComboBox* marker : markers) width = std::max(width, marker->sizeHint().width());
    for (QComboBox* marker : markers) {
        marker->setFixedWidth(width);
        // Relies on popUp having named each combo box after its preference key: the object name is
        // what finds the label, such as ORV.prefs.label.orvListMarker.
        addRow(labelled(marker->objectName().toStdString(), {marker}));
    }
    finishPane();
}

// The observers are held by unique_ptr, so they go with the pane and can't call into it
// afterwards.
ORVPreferencesView::~ORVPreferencesView() = default;

// Acts only when the snippet switch is on. Turning it on while EXT_COMPLETE is set clears
// EXT_COMPLETE; completeChanged then reads false and stops, which ends the exchange. Without the
// test, that second call would clear EXT_SNIPPET as well and leave both off.
void ORVPreferencesView::snippetChanged() {
    if (defaults().boolForKey("EXT_SNIPPET")) defaults().setBool("EXT_COMPLETE", false);
}

// The mirror image of snippetChanged: whichever switch was turned on last wins. Turning this one
// off changes nothing else.
void ORVPreferencesView::completeChanged() {
    if (defaults().boolForKey("EXT_COMPLETE")) defaults().setBool("EXT_SNIPPET", false);
}

// Static, so the icon is available before any pane is built.
QIcon ORVPreferencesView::defaultIcon() { return toolbarIcon("text-x-generic", QStyle::SP_FileDialogListView); }

} // namespace preferences
