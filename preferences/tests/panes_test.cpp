// SPDX-License-Identifier: MIT
// Each pane's controls: their keys, kinds and keyboard order, what a fresh installation
// shows, and the binding both ways (a control writes its key; a key changed elsewhere
// moves its control).
#include "preferences/accessibility_preferences_view.h"
#include "preferences/advanced_preferences_view.h"
#include "preferences/announcements_preferences_view.h"
#include "preferences/appearance_preferences_view.h"
#include "preferences/critic_markup_preferences_view.h"
#include "preferences/editing_preferences_view.h"
#include "preferences/files_light_preferences_view.h"
#include "preferences/general_preferences_view.h"
#include "preferences/klb_font_pop_up_button.h"
#include "preferences/orv_preferences_view.h"
#include "preferences/printing_preferences_view.h"
#include "preferences/saved_searches_preferences_view.h"
#include "preferences/troubleshooting_preferences_view.h"
#include "preferences/tests/pane_fixture.h"
#include "testsupport/qtest_in_gtest.h"

#include <QCheckBox>
#include <QKeySequenceEdit>
#include <QPushButton>
#include <QToolButton>

#include <functional>
#include <memory>
#include <string>

namespace preferences::test {
namespace {

// Kept: a checkbox that shows its key but cannot be changed (nothing acts on it yet).
enum class Kind { Check, Kept, PopUp, Number, Text, Button, Theme, Font };

// Describes each pane as data and runs general tests over that list, followed by tests for
// behaviour peculiar to one pane. A case holds a factory for the pane and its controls in keyboard
// order, with what each shows on a fresh installation. The general tests build the pane over the
// fixture's store, walk its key view loop beside the list, and compare by position. The store is
// shared by all panes of one test, so the binding test clears each key it changed before moving
// on.
struct Control {
    const char* name; // the bound key, or the button's name
    Kind kind;
    // Fresh installation: "1"/"0" for a checkbox, "<index>/<items>" for a pop-up, the
    // field's text; unused for buttons and theme pop-ups.
    const char* fresh;
};

// One pane under test. The title only labels failures; the list must match the pane's key view
// loop in length and order, because the tests pair the two by index.
struct PaneCase {
    const char* title;
    std::function<std::unique_ptr<PreferencePaneView>(PaneServices)> make;
    std::vector<Control> loop; // in keyboard order
};

// Turns a pane class into a factory with one common signature, so that panes of different classes
// fit in one table. Every call builds a new pane and hands its ownership to the caller.
template <class Pane>
std::function<std::unique_ptr<PreferencePaneView>(PaneServices)> maker() {
    return [](PaneServices services) { return std::make_unique<Pane>(std::move(services)); };
}

// The shared list of panes, built on first use. A new control must be entered at its place in the
// keyboard order. For pop-ups the text gives index and item count: "3/5" is the fourth of five
// items, and the "1/8" of the font pop-up counts "Other…" too.
const std::vector<PaneCase>& paneCases() {
    static const std::vector<PaneCase> cases = {
        {"General",
         maker<GeneralPreferencesView>(),
         {{"ZPVerticalLayout", Kind::Check, "0"},
          {"ZPFileListOnRightSide", Kind::Check, "0"},
          {"GWPreviewOnLeftSide", Kind::Check, "0"},
          {"ZPShowMenuBarIcon", Kind::Check, "0"},
          {"ZPShowDockIcon", Kind::Check, "1"},
          {"dropTextFilesAsWikiLinks", Kind::Check, "0"},
          {"GLYPH_DEBUG", Kind::Check, "0"},
          {"ZPHideFileExtension", Kind::Check, "1"},
          {"GWMakeTagsClickable", Kind::Check, "1"},
          {"defaultSort", Kind::PopUp, "0/8"},
          {"ZPFilenameMatchesFirst", Kind::Check, "1"},
          {"ZPCacheIndexes", Kind::Check, "1"},
          {"indexing", Kind::Button, ""}}},
        {"SavedSearches", maker<SavedSearchesPreferencesView>(), {}},
        {"Appearance",
         maker<AppearancePreferencesView>(),
         {{"defaultTheme", Kind::Theme, ""},
          {"folderButton", Kind::Button, ""},
          {"GWPrintTheme", Kind::Theme, ""},
          {"defaultZoom", Kind::Number, "100"},
          {"defaultLineSpacing", Kind::Number, "1.5"},
          {"defaultTextAlignment", Kind::PopUp, "3/5"},
          {"defaultWritingDirection", Kind::PopUp, "0/3"},
          {"defaultFontName", Kind::Text, "Cambay"},
          {"customFontChoice", Kind::Font, "1/8"},
          {"defaultFontSize", Kind::Number, "15"},
          {"defaultHorizontalPadding", Kind::Number, "40"},
          {"defaultVerticalPadding", Kind::Number, "40"},
          {"lineLength", Kind::Number, ""},
          {"GWElasticTabstopMinWidth", Kind::Number, "12"},
          {"typewriterHeight", Kind::Number, "0.5"}}},
        {"Advanced",
         maker<AdvancedPreferencesView>(),
         {{"GLYPH_HISTORY_UNDO", Kind::PopUp, "1/2"},
          {"undoCoalescing", Kind::PopUp, "1/4"},
          {"GWEnableOverscrolling", Kind::Check, "0"},
          {"GWEscapeAutocompletion", Kind::Check, "0"},
          {"GLYPH_INTERNAL_COMPLETE", Kind::Check, "1"},
          {"GLYPH_EXTERNAL_COMPLETE", Kind::Check, "1"},
          {"autocompletion", Kind::Button, ""},
          {"GLYPH_EXPANSION", Kind::Check, "1"},
          {"REQUIRE_DELIMITER", Kind::Check, "1"},
          {"PRESERVE_DELIMITER", Kind::Check, "1"},
          {"textExpansion", Kind::Button, ""}}},
        {"Troubleshooting",
         maker<TroubleshootingPreferencesView>(),
         {{"KLBEnableDebugFeatures", Kind::Check, "0"},
          {"KLBEnableDetailedLogging", Kind::Check, "0"},
          {"viewLog", Kind::Button, ""},
          {"clearLog", Kind::Button, ""},
          {"revealLog", Kind::Button, ""},
          {"KLBPurgeEventLog", Kind::Check, "1"},
          {"Export Defaults Description", Kind::Button, ""}}},
        {"Announcements",
         maker<AnnouncementsPreferencesView>(),
         {{"KLBAnnouncementCheck", Kind::Check, "0"}, // not registered at start-up
          {"KLBAnnouncementlastMessage", Kind::Button, ""},
          {"KLBAnnouncementMailingListSignup", Kind::Button, ""}}},
        {"Editing",
         maker<EditingPreferencesView>(),
         {{"GLYPH_PAIRS", Kind::Check, R"(1)"},
          {"smartPairCharacters", Kind::Text, R"(<>""{}[]()**``)"},
          {"GLYPH_PERIOD", Kind::Check, R"(1)"},
          {"autocompleteLabels", Kind::Check, R"(1)"},
          {"autocompleteFootnotes", Kind::Check, R"(1)"},
          {"GLYPH_TABS", Kind::Check, R"(1)"},
          {"useElasticTabstops", Kind::Check, R"(0)"},
          {"GWWrapPastedURLs", Kind::Check, R"(1)"},
          {"checkSpelling", Kind::Kept, R"(0)"},
          {"correctSpelling", Kind::Kept, R"(0)"},
          {"checkGrammar", Kind::Kept, R"(0)"},
          {"smartQuotes", Kind::Kept, R"(0)"},
          {"smartDashes", Kind::Kept, R"(0)"},
          {"smartLinks", Kind::Kept, R"(0)"},
          {"dataDetectors", Kind::Kept, R"(0)"},
          {"smartTextReplacement", Kind::Kept, R"(0)"},
          {"GLYPH_ENTER_HEADER_HASH", Kind::Check, R"(1)"},
          {"GLYPH_ENTER_HEADER_TC", Kind::Check, R"(0)"},
          {"GLYPH_ENTER_LIST", Kind::Check, R"(1)"},
          {"GLYPH_ENTER_LIST_2X", Kind::Check, R"(0)"},
          {"GLYPH_ENTER_LIST_SAME", Kind::Check, R"(1)"},
          {"GLYPH_ENTER_BLOCKQUOTE", Kind::Check, R"(1)"},
          {"GLYPH_ENTER_INDENT", Kind::Check, R"(1)"},
          {"GLYPH_ENTER_TABLE", Kind::Check, R"(1)"},
          {"GLYPH_ENTER_LINEBREAK", Kind::Check, R"(1)"},
          {"GWMakeLinksClickable", Kind::Check, R"(1)"},
          {"GWSupportWikiLinks", Kind::Check, R"(1)"}}},
        {"ORV",
         maker<ORVPreferencesView>(),
         {{"EXT_COMPATIBILITY", Kind::Check, "0"},
          {"GWUseSyntaxHighlighting", Kind::Check, "1"},
          {"EXT_SMART", Kind::Check, "1"},
          {"EXT_NO_LABELS", Kind::Check, "1"}, // inverted: on while headings get ids
          {"EXT_NOTES", Kind::Check, "1"},
          {"EXT_RANDOM_FOOT", Kind::Check, "0"},
          {"EXT_RANDOM_LABELS", Kind::Check, "0"},
          {"EXT_SNIPPET", Kind::Check, "0"},
          {"EXT_COMPLETE", Kind::Check, "0"},
          {"EXT_TRANSCLUDE", Kind::Check, "0"},
          {"orvLanguage", Kind::PopUp, "0/7"},
          {"GLYPH_ORV_EMPH_UNDER", Kind::PopUp, "0/2"},
          {"GLYPH_ORV_STRONG_UNDER", Kind::PopUp, "0/2"},
          {"orvListMarker", Kind::PopUp, "0/3"},
          {"GLYPH_ORV_TAB_LIST", Kind::PopUp, "0/2"}}},
        {"CriticMarkup",
         maker<CriticMarkupPreferencesView>(),
         {{"EXT_CRITIC", Kind::Check, "1"},
          {"EXT_CRITIC_ACCEPT", Kind::Check, "0"},
          {"EXT_CRITIC_REJECT", Kind::Check, "0"},
          {"markupInsertStamp", Kind::Check, "1"},
          {"markupComment", Kind::Text, ""},
          {"markupInsertDateStamp", Kind::Check, "1"},
          {"markupDateFormat", Kind::Text, "%Y-%m-%d %H:%M:%S"}}},
        {"Files",
         maker<FilesLightPreferencesView>(),
         {{"defaultTextFileExtension", Kind::Text, "md"},
          {"syncTags", Kind::Check, "1"},
          {"mergeFileChanges", Kind::Check, "1"},
          {"saveTextLineEndings", Kind::PopUp, "0/3"}}},
        {"Printing",
         maker<PrintingPreferencesView>(),
         {{"NSPrintHeaderAndFooter", Kind::Check, "1"},
          {"GW_PRINT_HEADER_TEMPLATE", Kind::Text, R"(%author\t%%TITLE\t%%DATE)"},
          {"GW_PRINT_FOOTER_TEMPLATE", Kind::Text, R"(\t\t%%PAGE of %%PAGES)"}}},
        {"Accessibility",
         maker<AccessibilityPreferencesView>(),
         {{"ACCESSIBILITY_FONT", Kind::PopUp, "0/4"}, {"", Kind::Button, ""}}},
    };
    return cases;
}

// Puts a control's state into the same text form as the table's fresh column. The casts are
// unchecked, so the kind must fit the widget; the keyboard order test checks that with
// qobject_cast before it calls this.
QString shown(QWidget* control, Kind kind) {
    switch (kind) {
    case Kind::Check:
    case Kind::Kept: return static_cast<QCheckBox*>(control)->isChecked() ? "1" : "0";
    case Kind::PopUp:
    case Kind::Font: {
        auto* menu = static_cast<QComboBox*>(control);
        // The second of eight items reads "1/8". The count is included so that an item added or
        // lost also shows.
        return QStringLiteral("%1/%2").arg(menu->currentIndex()).arg(menu->count());
    }
    case Kind::Number:
    case Kind::Text: return static_cast<QLineEdit*>(control)->text();
    // Buttons and theme pop-ups have no text to compare.
    default: return {};
    }
}

// Checks number, order, name, widget class and shown value of the controls, with nothing in the
// store but registered defaults.
TEST_F(PaneTest, EveryPaneHasItsControlsInKeyboardOrderShowingTheFactoryValues) {
    for (const PaneCase& pane : paneCases()) {
        SCOPED_TRACE(pane.title);
        auto view = pane.make(services());
        const auto& loop = view->keyViewLoop();
        // Must hold before the loop, which uses one index for both lists. A mismatch ends the
        // whole test, so later panes are not checked in that run.
        ASSERT_EQ(loop.size(), pane.loop.size());
        for (size_t i = 0; i < loop.size(); ++i) {
            const Control& expected = pane.loop[i];
            SCOPED_TRACE(expected.name);
            QWidget* control = loop[i];
            EXPECT_EQ(control->objectName(), QString::fromLatin1(expected.name));
            switch (expected.kind) {
            case Kind::Check:
            case Kind::Kept: EXPECT_TRUE(qobject_cast<QCheckBox*>(control)); break;
            case Kind::PopUp:
            case Kind::Theme: EXPECT_TRUE(qobject_cast<QComboBox*>(control)); break;
            case Kind::Font: EXPECT_TRUE(qobject_cast<KLBFontPopUpButton*>(control)); break;
            case Kind::Number:
            case Kind::Text: EXPECT_TRUE(qobject_cast<QLineEdit*>(control)); break;
            case Kind::Button: EXPECT_TRUE(qobject_cast<QPushButton*>(control)); break;
            }
            // The table gives no expected state for buttons and theme pop-ups; for these only name
            // and class are checked.
            if (expected.kind != Kind::Button && expected.kind != Kind::Theme) {
                EXPECT_EQ(shown(control, expected.kind), QString::fromUtf8(expected.fresh));
            }
        }
    }
}

// A control changed by the user writes its key as the right type; the key changed
// elsewhere moves the control; a cleared key shows the registered value again.
TEST_F(PaneTest, EveryBoundControlWritesItsKeyAndFollowsIt) {
    for (const PaneCase& pane : paneCases()) {
        SCOPED_TRACE(pane.title);
        // A new view for each pane, over the same store as the panes before it.
        auto view = pane.make(services());
        for (size_t i = 0; i < pane.loop.size(); ++i) {
            const Control& c = pane.loop[i];
            SCOPED_TRACE(c.name);
            QWidget* control = view->keyViewLoop()[i];
            // Taken before any change, to compare with what the control shows once its key is
            // cleared.
            const QString fresh = shown(control, c.kind);
            switch (c.kind) {
            case Kind::Check: {
                auto* box = static_cast<QCheckBox*>(control);
                // The key and the box are remembered separately because a box may be inverted.
                // EXT_NO_LABELS starts as false with its box checked; the click stores true and
                // unchecks it, and writing false back checks it again.
                const bool was = defaults.boolForKey(c.name);
                const bool checked = box->isChecked();
                box->click();
                EXPECT_EQ(defaults.objectForKey(c.name), platform::UserDefaults::Value(!was));
                defaults.setBool(c.name, was);
                EXPECT_EQ(box->isChecked(), checked);
                break;
            }
            case Kind::Kept: {
                auto* box = static_cast<QCheckBox*>(control);
                // The box cannot be clicked, so only one direction is tested: it must still follow
                // its key.
                EXPECT_FALSE(box->isEnabled());
                defaults.setBool(c.name, true);
                EXPECT_TRUE(box->isChecked());
                break;
            }
            case Kind::PopUp:
            case Kind::Font: {
                auto* menu = static_cast<QComboBox*>(control);
                // The last item that stands for a value. A pop-up of 8 items gives 7, but the font
                // pop-up gives 6, since its item 7 opens a dialog instead.
                const int last = menu->count() - (c.kind == Kind::Font ? 2 : 1); // not "Other…"
                menu->setCurrentIndex(last);
                // A change of index from code does not send activated, so the user's choice is
                // imitated by sending it.
                emit menu->activated(last);
                // A chosen font also writes defaultFontName. The field for that key stands earlier
                // in the loop, so its own fresh value is read before this happens.
                EXPECT_EQ(defaults.objectForKey(c.name), platform::UserDefaults::Value(last));
                defaults.setInteger(c.name, 0);
                EXPECT_EQ(menu->currentIndex(), 0);
                break;
            }
            case Kind::Number: {
                auto* field = static_cast<QLineEdit*>(control);
                field->setText("42.5");
                // Text set in the field must not reach the store yet; otherwise half-typed numbers
                // would take effect.
                EXPECT_NE(defaults.doubleForKey(c.name), 42.5) << "stored before editing ended";
                // setText does not send this signal, so the test does, as leaving the field would.
                emit field->editingFinished();
                const auto stored = defaults.objectForKey(c.name);
                // The type is checked as well as the value, and the test stops here if nothing was
                // stored, because the next line reads it.
                ASSERT_TRUE(stored && stored->is_number_float());
                EXPECT_EQ(stored->get<double>(), 42.5);
                defaults.setDouble(c.name, 7);
                // A whole number is shown without decimals.
                EXPECT_EQ(field->text(), "7");
                break;
            }
            case Kind::Text: {
                auto* field = static_cast<QLineEdit*>(control);
                field->setText("Zilla Slab");
                // As with numbers, the text is stored when editing ends.
                emit field->editingFinished();
                EXPECT_EQ(defaults.stringForKey(c.name), "Zilla Slab");
                defaults.setString(c.name, "Taviraj");
                EXPECT_EQ(field->text(), "Taviraj");
                break;
            }
            // This continues the loop over the controls and does not just leave the switch, so
            // buttons and theme pop-ups also skip the clearing below.
            default: continue;
            }
            // Leaves the store clean for the next control and panes. Keys with a factory value
            // must show it again; the others return to the state they had without one.
            defaults.removeObjectForKey(c.name);
            EXPECT_EQ(shown(control, c.kind), fresh);
        }
    }
}

// Whoever turns one of the pair on, the other goes off; turning one off leaves the other.
TEST_F(PaneTest, SnippetAndCompleteDocumentStayExclusive) {
    ORVPreferencesView pane(services());
    auto* snippet = pane.findChild<QCheckBox*>("EXT_SNIPPET");
    auto* complete = pane.findChild<QCheckBox*>("EXT_COMPLETE");
    snippet->click();
    EXPECT_TRUE(defaults.boolForKey("EXT_SNIPPET"));
    EXPECT_FALSE(defaults.boolForKey("EXT_COMPLETE"));
    complete->click();
    EXPECT_TRUE(defaults.boolForKey("EXT_COMPLETE"));
    EXPECT_FALSE(defaults.boolForKey("EXT_SNIPPET"));
    EXPECT_FALSE(snippet->isChecked());
    // No box is clicked here: the write alone must turn the other key off and uncheck its box.
    defaults.setBool("EXT_SNIPPET", true); // from outside the pane
    EXPECT_FALSE(defaults.boolForKey("EXT_COMPLETE"));
    EXPECT_FALSE(complete->isChecked());
    // The write above had checked this box, so the click turns it off. The other key must not come
    // on in exchange.
    snippet->click();
    EXPECT_FALSE(defaults.boolForKey("EXT_SNIPPET"));
    EXPECT_FALSE(defaults.boolForKey("EXT_COMPLETE"));
    // On and off again, which must leave both keys off.
    complete->click();
    complete->click();
    EXPECT_FALSE(defaults.boolForKey("EXT_SNIPPET"));
}

TEST_F(PaneTest, WithoutWikiLinksTheEditingPaneOffersNoSwitchForThem) {
    // Replaces the true registered by the fixture. It has to come before the pane is built,
    // because the pane's controls are looked up right after construction.
    defaults.registerDefaults({{"GWAllowWikiLinks", false}});
    EditingPreferencesView pane(services());
    EXPECT_EQ(pane.findChild<QCheckBox*>("GWSupportWikiLinks"), nullptr);
    // With the switch left out, the control before it becomes the last in the keyboard order.
    EXPECT_EQ(pane.keyViewLoop().back()->objectName(), "GWMakeLinksClickable");
    // Only the switch is missing; the key keeps its factory value.
    EXPECT_TRUE(defaults.boolForKey("GWSupportWikiLinks"));
}

// Two fields are compared: defaultZoom has a registered value to fall back on, lineLength has
// none.
TEST_F(PaneTest, AnEmptiedNumberFieldFallsBackToTheRegisteredValue) {
    AppearancePreferencesView pane(services());
    auto* zoom = pane.findChild<QLineEdit*>("defaultZoom");
    auto* lineLength = pane.findChild<QLineEdit*>("lineLength");
    // Both keys get a user's value first, so that clearing has something to remove.
    defaults.setDouble("defaultZoom", 150);
    defaults.setDouble("lineLength", 60);
    for (QLineEdit* field : {zoom, lineLength}) {
        field->clear();
        emit field->editingFinished();
    }
    // The stored 150 is gone and the registered 100 shows again.
    EXPECT_EQ(zoom->text(), "100");
    EXPECT_EQ(lineLength->text(), "");
    // Emptying the field removes the key; it does not store a zero or an empty text.
    EXPECT_FALSE(defaults.persistentDomain().contains("lineLength"));
}

TEST_F(PaneTest, ChoosingAFontStoresItsIndexAndNameButLeavesTheSize) {
    AppearancePreferencesView pane(services());
    KLBFontPopUpButton* font = pane.fontButton();
    // The pop-up and the name field show two separate keys: choice 1 is Avenir, while the
    // registered name is Cambay.
    EXPECT_EQ(font->currentText(), "Avenir");
    EXPECT_EQ(pane.defaultFontNameTextField()->text(), "Cambay");
    // Index 6 is the last listed font, just before "Other…".
    font->setCurrentIndex(6);
    emit font->activated(6);
    EXPECT_EQ(defaults.integerForKey("customFontChoice"), 6);
    EXPECT_EQ(defaults.stringForKey("defaultFontName"), "Zilla Slab");
    EXPECT_EQ(pane.defaultFontNameTextField()->text(), "Zilla Slab");
    // The user's domain is checked, not the value read, since the registered size would hide the
    // difference.
    EXPECT_FALSE(defaults.persistentDomain().contains("defaultFontSize"));
    // A name typed into the field leaves the pop-up's choice as it was.
    pane.defaultFontNameTextField()->setText("DejaVu Serif");
    emit pane.defaultFontNameTextField()->editingFinished();
    EXPECT_EQ(defaults.stringForKey("defaultFontName"), "DejaVu Serif");
    EXPECT_EQ(font->currentIndex(), 6);
}

// Runs one table through its whole life: the factory row, adding, editing, removing until empty,
// and a change from outside. Each step checks the stored array, since that is what the rest of the
// program reads.
TEST_F(PaneTest, SavedSearchesAreAddedEditedAndRemovedInTheStoredArray) {
    SavedSearchesPreferencesView pane(services());
    ZPArrayTableView* table = pane.table();
    KLBArrayTableModel* model = table->arrayModel();
    ASSERT_EQ(model->rowCount(), 1);
    // The model's columns are row number, label and query, in this order; the edits below rely on
    // it.
    EXPECT_EQ(model->data(model->index(0, 0), Qt::DisplayRole).toString(), "1");
    EXPECT_EQ(model->data(model->index(0, 1), Qt::DisplayRole).toString(), "Sample Search");
    EXPECT_EQ(model->data(model->index(0, 2), Qt::DisplayRole).toString(), "Zephnote");
    // The row number is worked out from the position and is not part of the stored row, so it
    // cannot be edited.
    EXPECT_FALSE(model->flags(model->index(0, 0)) & Qt::ItemIsEditable);

    // Button 0 adds a row and button 1 removes the selected one.
    table->buttonPushed(0);
    const auto added = defaults.arrayForKey("ZPSavedSearches");
    // Adding copies the factory row into the user's array too: the stored list has both rows, not
    // just the new one.
    ASSERT_TRUE(added && added->size() == 2);
    EXPECT_EQ((*added)[1], (platform::UserDefaults::Value{{"label", "Saved Search"}, {"query", "Query"}}));

    // Edits the second row, query first and then label; both changes must be in the same stored
    // object afterwards.
    ASSERT_TRUE(model->setData(model->index(1, 2), "tag:work", Qt::EditRole));
    ASSERT_TRUE(model->setData(model->index(1, 1), "Work", Qt::EditRole));
    EXPECT_EQ((*defaults.arrayForKey("ZPSavedSearches"))[1],
              (platform::UserDefaults::Value{{"label", "Work"}, {"query", "tag:work"}}));

    table->selectRow(0);
    table->buttonPushed(1);
    // The sample search is gone although it is still registered, because a stored array replaces
    // the registered one as a whole.
    EXPECT_EQ(*defaults.arrayForKey("ZPSavedSearches"),
              platform::UserDefaults::Value::array({{{"label", "Work"}, {"query", "tag:work"}}}));
    table->selectRow(0);
    table->buttonPushed(1);
    // An emptied list is stored as an empty array. Were the key removed instead, the registered
    // sample search would come back.
    EXPECT_EQ(*defaults.arrayForKey("ZPSavedSearches"), platform::UserDefaults::Value::array());

    // A list changed elsewhere (the search field's "save this search") shows at once.
    defaults.setObject("ZPSavedSearches", platform::UserDefaults::Value::array({{{"label", "A"}, {"query", "a"}}}));
    // Keeps trying while events are handled, so the table may reload a moment after the write.
    QTRY_COMPARE(model->rowCount(), 1);
    EXPECT_EQ(model->data(model->index(0, 1), Qt::DisplayRole).toString(), "A");
}

TEST(ZPArrayTableView, RowNumbersAreTheShortcutDigitsOfTheFirstTenRows) {
    // The rows on each side of the changes: 8 is the last plain digit, 9 wraps to "0", and 10 is
    // the first without a shortcut.
    const std::pair<int, const char*> cases[] = {{0, "1"}, {8, "9"}, {9, "0"}, {10, ""}, {57, ""}};
    for (const auto& [row, text] : cases) EXPECT_EQ(ZPArrayTableView::rowNumberText(row), text) << row;
}

TEST_F(PaneTest, TheIgnoreTableEditsThePatternsAndCanEmptyThem) {
    GeneralPreferencesView pane(services());
    KLBArrayTableView* table = pane.ignoreTable();
    // The five patterns registered as the factory list.
    ASSERT_EQ(table->arrayModel()->rowCount(), 5);
    table->buttonPushed(0);
    // The sixth row, at index 5, so the new one went behind the existing patterns.
    EXPECT_EQ((*defaults.arrayForKey("ZPIgnoreFiles"))[5], (platform::UserDefaults::Value{{"label", ""}}));
    // The rows move up after each removal, so row 0 is selected anew each time until none is left.
    while (table->arrayModel()->rowCount() > 0) {
        table->selectRow(0);
        table->buttonPushed(1);
    }
    // As with the saved searches, an empty array must be stored or the factory patterns would
    // return.
    EXPECT_EQ(*defaults.arrayForKey("ZPIgnoreFiles"), platform::UserDefaults::Value::array());
}

TEST_F(PaneTest, TheShortcutRecorderStoresPortableKeyText) {
    GeneralPreferencesView pane(services());
    QKeySequenceEdit* recorder = pane.shortcutRecorder();
    // No shortcut is registered, so the recorder starts out empty.
    EXPECT_TRUE(recorder->keySequence().isEmpty());
    recorder->setKeySequence(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_N));
    // Setting the sequence from code does not send this signal, which stands for the user
    // finishing the entry.
    emit recorder->editingFinished();
    // The portable form is the same in every language and on every platform, so the stored text
    // can be read back anywhere.
    EXPECT_EQ(defaults.stringForKey("ZPGlobalShortcut"), "Ctrl+Alt+N");
    defaults.setString("ZPGlobalShortcut", "Meta+Space");
    EXPECT_EQ(recorder->keySequence(), QKeySequence(Qt::META | Qt::Key_Space));
    recorder->clear();
    // Clearing the recorder removes the key at once, without the test sending editingFinished, and
    // no empty text is left behind.
    EXPECT_FALSE(defaults.objectForKey("ZPGlobalShortcut"));
}

// A button whose service the program did not give is disabled, not silently inert.
TEST_F(PaneTest, ButtonsWithoutTheirServiceAreDisabled) {
    // The fixture's services hold only the store and openURL, so each push button in these panes
    // lacks what it needs.
    for (const PaneCase& pane : paneCases()) {
        auto view = pane.make(services());
        for (const QPointer<QWidget>& control : view->keyViewLoop()) {
            if (auto* button = qobject_cast<QPushButton*>(control.data())) {
                EXPECT_FALSE(button->isEnabled()) << pane.title << " " << button->objectName().toStdString();
            }
        }
    }
    PaneServices withCache = services();
    int cleared = 0;
    // The counter is captured by reference and declared before the pane, so it outlives the button
    // that changes it.
    withCache.clearIndexCache = [&] { ++cleared; };
    GeneralPreferencesView general(withCache);
    defaults.setBool("ZPCacheIndexes", false); // works whether or not caching is on
    general.findChild<QPushButton*>("indexing")->click();
    // A click on a disabled button does nothing, so one call also proves that giving the service
    // enabled the button.
    EXPECT_EQ(cleared, 1);
}

// String keys have ".prefs." in the middle, as in "Printing.prefs.label.GW_PRINT_HEADER_TEMPLATE".
// Finding that in a label, title, item or tool tip means a control shows its key instead of the
// wording.
TEST_F(PaneTest, NoTextOnAnyPaneIsAStringTableKey) {
    for (const PaneCase& pane : paneCases()) {
        auto view = pane.make(services());
        for (const QString& text : visibleTexts(*view))
            EXPECT_FALSE(text.contains(QLatin1String(".prefs."))) << pane.title << ": " << text.toStdString();
    }
}

} // namespace
} // namespace preferences::test
