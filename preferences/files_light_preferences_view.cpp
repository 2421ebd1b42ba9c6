// SPDX-License-Identifier: MIT
#include "preferences/files_light_preferences_view.h"

#include "preferences/toolbar_icon.h"

namespace preferences {

namespace {

// Builds a one-column pane for how notes are kept as files: their extension, tags, outside changes
// and line endings. The table words the controls, and the constructor creates them by preference
// key, so the strings on both sides must agree to the letter.
constexpr PaneText kEnglish[] = {
    {"FilesLight.prefs.header.preferences", "Notes as Files"},
    {"FilesLight.prefs.label.defaultTextFileExtension", "Extension of new notes:"},
    {"FilesLight.prefs.buttontitle.syncTags", "Keep the file's tags in step with the note's tags"},
    {"FilesLight.prefs.toolTip.syncTags",
     "When a note is saved or closed, the tags in its metadata and the file's own tags are made to match"},
    {"FilesLight.prefs.buttontitle.mergeFileChanges", "Merge changes made by other programs into the open note"},
    {"FilesLight.prefs.toolTip.mergeFileChanges",
     "When off, you are asked whether to reload a note another program changed"},
    {"FilesLight.prefs.header.lineEndings", "Line Endings"},
    {"FilesLight.prefs.label.saveTextLineEndings", "Write plain-text notes with:"},
    {"FilesLight.prefs.choice.saveTextLineEndings.Standard Unix/macOS (\\n)", "Line feeds, as on Linux (\\n)"},
    {"FilesLight.prefs.choice.saveTextLineEndings.Windows (\\r\\n)", "Windows (\\r\\n)"},
    {"FilesLight.prefs.choice.saveTextLineEndings.Mac Classic (\\r)", "Classic Mac (\\r)"},
};

} // namespace

// The services parameter is spent once the base class has taken it.
FilesLightPreferencesView::FilesLightPreferencesView(PaneServices services, QWidget* parent)
    : PreferencePaneView(std::move(services), "FilesLightPrefStrings", "FilesLight", kEnglish, parent) {
    beginColumn();
    beginSection("preferences");
    // Stored as typed: a leading dot or an empty text is the user's to choose.
    QLineEdit* extension = textField("defaultTextFileExtension");
    extension->setMinimumWidth(kExtensionFieldWidth);
    addRow(labelled("defaultTextFileExtension", {extension}));
    addRow(checkbox("syncTags", true));
    addRow(checkbox("mergeFileChanges", true));
    beginSection("lineEndings");
    // The choices are identifiers that must equal the ends of the choice rows above. "Standard
    // Unix/macOS (\n)", for example, is shown as "Line feeds, as on Linux (\n)". The doubled
    // backslash puts a visible backslash and letter in the text, not a real line break.
    addRow(labelled("saveTextLineEndings",
                    {popUp("saveTextLineEndings",
                           {"Standard Unix/macOS (\\n)", "Windows (\\r\\n)", "Mac Classic (\\r)"})}));
    finishPane();
}

// Static, so no pane is needed to get the icon.
QIcon FilesLightPreferencesView::defaultIcon() { return toolbarIcon("folder-documents", QStyle::SP_DirIcon); }

} // namespace preferences
