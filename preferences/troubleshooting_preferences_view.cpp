// SPDX-License-Identifier: MIT
#include "preferences/troubleshooting_preferences_view.h"

#include "appcore/shell/klb_app_delegate.h"
#include "preferences/toolbar_icon.h"

#include <QPushButton>

namespace preferences {

namespace {

// English texts for the pane, handed to the base class. The last part of a key is the name the
// constructor passes to checkbox, addComment, pushButton or beginSection, and the part before it
// is the kind of text. "viewLog" thus has a "button" entry and a "toolTip" entry. Renaming a
// control means renaming its keys here too.
constexpr PaneText kEnglish[] = {
    {"Troubleshooting.prefs.header.troubleshooting", "Troubleshooting"},
    {"Troubleshooting.prefs.buttontitle.KLBEnableDebugFeatures", "Enable debug features"},
    {"Troubleshooting.prefs.toolTip.KLBEnableDebugFeatures", "Adds the tools used to look into a notebook's index"},
    {"Troubleshooting.prefs.buttontitle.KLBEnableDetailedLogging", "Log every file indexed"},
    {"Troubleshooting.prefs.toolTip.KLBEnableDetailedLogging",
     "The event log records when indexing of each file begins and ends"},
    {"Troubleshooting.prefs.header.log", "Event Log"},
    {"Troubleshooting.prefs.comment.Event Log Description",
     "Zephnote records launches, errors and warnings in its event log."},
    {"Troubleshooting.prefs.button.viewLog", "Show Event Log"},
    {"Troubleshooting.prefs.toolTip.viewLog", "Opens the event log window"},
    {"Troubleshooting.prefs.comment.Clear Event Description", "Clearing deletes every record of the log."},
    {"Troubleshooting.prefs.button.clearLog", "Clear Event Log"},
    {"Troubleshooting.prefs.toolTip.clearLog", "Deletes every record of the event log"},
    {"Troubleshooting.prefs.comment.Reveal Log Description",
     "The log is an SQLite database; attach it to a support request."},
    {"Troubleshooting.prefs.button.revealLog", "Show Log File"},
    {"Troubleshooting.prefs.toolTip.revealLog", "Shows the event log's file in the file manager"},
    {"Troubleshooting.prefs.buttontitle.KLBPurgeEventLog", "Delete records older than a week at launch"},
    {"Troubleshooting.prefs.toolTip.KLBPurgeEventLog",
     "At each launch, the records of runs that ended more than seven days ago are deleted"},
    {"Troubleshooting.prefs.header.defaults", "Preferences"},
    {"Troubleshooting.prefs.comment.Export Defaults Description",
     "Saves your preferences to a text file for a support request, without the paths of your notebooks."},
    {"Troubleshooting.prefs.button.Export Defaults Description", "Export Preferences…"},
    {"Troubleshooting.prefs.toolTip.Export Defaults Description", "Writes your preferences to a text file"},
};

} // namespace

// Builds the pane from top to bottom: rows appear in the order of the calls, each under the
// section begun last. The two lambdas below wrap what the four buttons share, their delegate call
// and their tool tip.
TroubleshootingPreferencesView::TroubleshootingPreferencesView(PaneServices services, QWidget* parent)
    : PreferencePaneView(std::move(services), "TroubleshootingPrefStrings", "Troubleshooting", kEnglish, parent) {
    // The parameter of the same name was moved into the base class and hides the accessor, so the
    // services are read back through this->.
    KLBAppDelegate* delegate = this->services().appDelegate;
    // Turns a lambda without captures, passed as a plain function pointer, into a button's action.
    const auto action = [delegate, this](void (*send)(KLBAppDelegate&, QWidget*)) -> std::function<void()> {
        // Without a delegate the result is an empty function, which pushButton can tell apart from
        // an action that does something.
        if (!delegate) return {};
        // The guarded pointer turns null if the delegate is destroyed before the pane, and a click
        // then does nothing. window() is asked at the click, because the pane may be put into its
        // window only after construction.
        return [delegate = QPointer(delegate), send, this] {
            if (delegate) send(*delegate, window());
        };
    };
    // Returns the button it was given, so the call can wrap pushButton in one expression.
    const auto withTip = [this](QPushButton* button, std::string_view name) {
        button->setToolTip(localized(key("toolTip", name)));
        return button;
    };

    beginColumn();
    beginSection("troubleshooting");
    addRow(checkbox("KLBEnableDebugFeatures", true));
    addRow(checkbox("KLBEnableDetailedLogging", true));
    beginSection("log");
    addComment("Event Log Description");
    // The name goes in twice, once for the button's title and once for its tip; both must match
    // the table.
    QPushButton* view =
        withTip(pushButton("viewLog", action([](KLBAppDelegate& d, QWidget*) { d.showLog(); })), "viewLog");
    addRow(view);
    addComment("Clear Event Description");
    QPushButton* clear =
        withTip(pushButton("clearLog", action([](KLBAppDelegate& d, QWidget*) { d.clearLog(); })), "clearLog");
    addRow(clear);
    addComment("Reveal Log Description");
    QPushButton* reveal = withTip(
        pushButton("revealLog", action([](KLBAppDelegate& d, QWidget*) { d.revealLogFile(); })), "revealLog");
    addRow(reveal);
    addRow(checkbox("KLBPurgeEventLog", true));
    beginSection("defaults");
    addComment("Export Defaults Description");
    // The one action that uses the window it is handed, as the parent for the export. Its name has
    // spaces and is shared with the comment above it; only the kind in the key keeps their texts
    // apart.
    QPushButton* exportButton =
        withTip(pushButton("Export Defaults Description",
                           action([](KLBAppDelegate& d, QWidget* parent) { d.exportDefaults(parent); })),
                "Export Defaults Description");
    addRow(exportButton);
    // Gives the four buttons the width of the widest. With hints of 110, 140, 120 and 150 all
    // become 150. The hints are taken after the titles are set, so a longer translation widens all
    // four.
    int width = 0;
    for (QPushButton* button : {view, clear, reveal, exportButton}) width = std::max(width, button->sizeHint().width());
    for (QPushButton* button : {view, clear, reveal, exportButton}) button->setFixedWidth(width);
    // Closes what beginColumn opened, so it stays last, after the rows are added and the widths
    // fixed.
    finishPane();
}

// Static, so the icon can be had without building a pane. The theme's "help-browser" is preferred
// and the style's question mark stands in for it.
QIcon TroubleshootingPreferencesView::defaultIcon() {
    return toolbarIcon("help-browser", QStyle::SP_MessageBoxQuestion);
}

} // namespace preferences
