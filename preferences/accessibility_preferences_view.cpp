// SPDX-License-Identifier: MIT
#include "preferences/accessibility_preferences_view.h"


#include <QComboBox>
#include <QPushButton>

namespace preferences {

namespace {

// Builds a pane with one pop-up of four font names and a disabled button under it. The table holds
// the English texts and goes to the base class with the pane's name. Its keys end in the
// identifier given to the building calls, so the empty names passed to beginSection and pushButton
// belong to the keys that end in a dot.
constexpr PaneText kEnglish[] = {
    {"Accessibility.prefs.header.", "Reading"},
    {"Accessibility.prefs.label.ACCESSIBILITY_FONT", "Reading font:"},
    {"Accessibility.prefs.choice.ACCESSIBILITY_FONT.OpenDyslexic", "OpenDyslexic"},
    {"Accessibility.prefs.choice.ACCESSIBILITY_FONT.OpenDyslexic Alta", "OpenDyslexic Alta"},
    {"Accessibility.prefs.choice.ACCESSIBILITY_FONT.OpenDyslexic Mono", "OpenDyslexic Mono"},
    {"Accessibility.prefs.choice.ACCESSIBILITY_FONT.OpenDyslexic 3", "OpenDyslexic 3"},
    {"Accessibility.prefs.button.", "Use Reading Font"},
};

} // namespace

AccessibilityPreferencesView::AccessibilityPreferencesView(PaneServices services, QWidget* parent)
    : PreferencePaneView(std::move(services), "AccessibilityPrefStrings", "Accessibility", kEnglish, parent) {
    beginColumn();
    beginSection("");
    // Each choice is also the tail of a "choice" key in kEnglish, so a renamed or added font needs
    // its table entry changed too.
    QComboBox* font = popUp("ACCESSIBILITY_FONT", {"OpenDyslexic", "OpenDyslexic Alta", "OpenDyslexic Mono",
                                                   "OpenDyslexic 3"});
    addRow(labelled("ACCESSIBILITY_FONT", {font}));
    // Nothing in the application acts on the chosen font yet: the button stays disabled
    // rather than pretending to apply it.
    QPushButton* apply = pushButton("", {});
    // Takes the pop-up's preferred width so that the two controls match.
    apply->setFixedWidth(font->sizeHint().width());
    addRow(apply);
    finishPane();
}

} // namespace preferences
