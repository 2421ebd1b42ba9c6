// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "preferences/pane_defaults.h"

namespace {

using preferences::registerEveryPaneDefaults;
using Value = platform::UserDefaults::Value;

// Pins down the factory value and JSON type of the defaults the panes register at start-up. A
// table lists key, type and value, and the tests compare it with what registerEveryPaneDefaults
// puts into a store. Further tests cover keys that must stay unregistered and values the user has
// already set. Each test has its own folder for the defaults file, made before it runs and removed
// afterwards.
enum class Kind { Bool, Integer, Double, String, Array };

// The type is listed beside the value because JSON equality treats 15 and 15.0 as equal. Comparing
// values alone would not notice a size registered as an integer.
struct Expected {
  const char* key;
  Kind kind;
  Value value;
};

// Builds the row form in which the pattern lists are stored: labels({"taskpaper"}) gives an array
// with one object, whose "label" is "taskpaper".
Value labels(std::initializer_list<const char*> patterns) {
  Value rows = Value::array();
  for (const char* pattern : patterns) rows.push_back({{"label", pattern}});
  return rows;
}

// Every default the panes register at start-up, with the value and type the user reads
// on a fresh installation.
const std::vector<Expected>& startupDefaults() {
  // Built on the first call and kept, so the reference handed out stays valid. A default that is
  // added, dropped or changed in a pane needs the same change here, since the key sets must match
  // exactly.
  static const std::vector<Expected> table = {
      // General
      {"ZPVerticalLayout", Kind::Bool, false},
      {"ZPFileListOnRightSide", Kind::Bool, false},
      {"GWPreviewOnLeftSide", Kind::Bool, false},
      {"ZPShowMenuBarIcon", Kind::Bool, false},
      {"ZPShowDockIcon", Kind::Bool, true},
      {"dropTextFilesAsWikiLinks", Kind::Bool, false},
      {"GLYPH_DEBUG", Kind::Bool, false},
      {"ZPHideFileExtension", Kind::Bool, true},
      {"GWMakeTagsClickable", Kind::Bool, true},
      {"ZPFilenameMatchesFirst", Kind::Bool, true},
      {"ZPIgnoreFiles", Kind::Array, labels({"%.git/%", "%.DS_Store", "%.nosync%", ".%", "%/.%"})},
      {"ZPCacheIndexes", Kind::Bool, true},
      // Saved Searches
      {"ZPSavedSearches", Kind::Array, Value::array({{{"label", "Sample Search"}, {"query", "Zephnote"}}})},
      // Accessibility
      {"ACCESSIBILITY_FONT", Kind::Integer, 0},
      // Advanced
      {"GLYPH_HISTORY_UNDO", Kind::Integer, 1},
      {"undoCoalescing", Kind::Integer, 1},
      {"GWEnableOverscrolling", Kind::Bool, false},
      {"GWEscapeAutocompletion", Kind::Bool, false},
      {"GLYPH_INTERNAL_COMPLETE", Kind::Bool, true},
      {"GLYPH_EXTERNAL_COMPLETE", Kind::Bool, true},
      {"GLYPH_EXPANSION", Kind::Bool, true},
      {"REQUIRE_DELIMITER", Kind::Bool, true},
      {"PRESERVE_DELIMITER", Kind::Bool, true},
      // Appearance
      {"defaultTheme", Kind::String, "Modern Red"},
      {"GWPrintTheme", Kind::String, "Printing"},
      {"defaultZoom", Kind::Double, 100.0},
      {"defaultLineSpacing", Kind::Double, 1.5},
      {"defaultTextAlignment", Kind::Integer, 3},
      {"defaultWritingDirection", Kind::Integer, 0},
      {"customFontChoice", Kind::Integer, 1},
      {"defaultFontName", Kind::String, "Cambay"},
      {"defaultFontSize", Kind::Double, 15.0},
      {"defaultHorizontalPadding", Kind::Double, 40.0},
      {"defaultVerticalPadding", Kind::Double, 40.0},
      {"GWElasticTabstopMinWidth", Kind::Double, 12.0},
      {"typewriterHeight", Kind::Double, 0.5},
      // CriticMarkup
      {"EXT_CRITIC", Kind::Bool, true},
      {"markupInsertStamp", Kind::Bool, true},
      {"markupInsertDateStamp", Kind::Bool, true},
      {"markupDateFormat", Kind::String, "%Y-%m-%d %H:%M:%S"},
      // Editing
      {"GLYPH_PAIRS", Kind::Bool, true},
      {"smartPairCharacters", Kind::String, "<>\"\"{}[]()**``"},
      {"GLYPH_PERIOD", Kind::Bool, true},
      {"autocompleteLabels", Kind::Bool, true},
      {"autocompleteFootnotes", Kind::Bool, true},
      {"GLYPH_TABS", Kind::Bool, true},
      {"useElasticTabstops", Kind::Bool, false},
      {"GWWrapPastedURLs", Kind::Bool, true},
      {"GLYPH_ENTER_HEADER_HASH", Kind::Bool, true},
      {"GLYPH_ENTER_HEADER_TC", Kind::Bool, false},
      {"GLYPH_ENTER_LIST", Kind::Bool, true},
      {"GLYPH_ENTER_LIST_SAME", Kind::Bool, true},
      {"GLYPH_ENTER_BLOCKQUOTE", Kind::Bool, true},
      {"GLYPH_ENTER_INDENT", Kind::Bool, true},
      {"GLYPH_ENTER_TABLE", Kind::Bool, true},
      {"GLYPH_ENTER_LINEBREAK", Kind::Bool, true},
      {"GWMakeLinksClickable", Kind::Bool, true},
      {"GWSupportWikiLinks", Kind::Bool, true},
      // Files
      {"defaultTextFileExtension", Kind::String, "md"},
      {"syncTags", Kind::Bool, true},
      {"mergeFileChanges", Kind::Bool, true},
      // ORV
      {"EXT_COMPATIBILITY", Kind::Bool, false},
      {"GWUseSyntaxHighlighting", Kind::Bool, true},
      {"EXT_SMART", Kind::Bool, true},
      {"EXT_NO_LABELS", Kind::Bool, false},
      {"EXT_NOTES", Kind::Bool, true},
      {"EXT_RANDOM_FOOT", Kind::Bool, false},
      {"EXT_RANDOM_LABELS", Kind::Bool, false},
      {"EXT_SNIPPET", Kind::Bool, false},
      {"EXT_COMPLETE", Kind::Bool, false},
      {"EXT_TRANSCLUDE", Kind::Bool, false},
      {"GWToggleHighlightingFileExtensions", Kind::Array, labels({"taskpaper"})},
      {"orvLanguage", Kind::Integer, 0},
      // Preview
      {"GWPreviewLinkKaTeX", Kind::Bool, false},
      {"GWPreviewLinkMathJax", Kind::Bool, false},
      {"GWPreviewLinkHighlight", Kind::Bool, false},
      {"GWIncludeCSS", Kind::Bool, true},
      {"defaultCSS", Kind::String, "Github"},
      {"GWSyncPreviewLocationWhileTyping", Kind::Bool, true},
      {"GWPreviewAllowRemoteContent", Kind::Bool, true},
      {"GWPreviewAllowNoteScripts", Kind::Bool, false},
      // Printing: "\t" is backslash and t, not a tab.
      {"NSPrintHeaderAndFooter", Kind::Bool, true},
      {"GW_PRINT_HEADER_TEMPLATE", Kind::String, "%author\\t%%TITLE\\t%%DATE"},
      {"GW_PRINT_FOOTER_TEMPLATE", Kind::String, "\\t\\t%%PAGE of %%PAGES"},
      // Troubleshooting
      {"KLBPurgeEventLog", Kind::Bool, true},
  };
  return table;
}

// Tells whether a value has exactly the listed JSON type. The integer check takes signed and
// unsigned numbers but no floats, so 1.0 is not an Integer and 100 is not a Double.
bool hasKind(const Value& value, Kind kind) {
  switch (kind) {
    case Kind::Bool: return value.is_boolean();
    case Kind::Integer: return value.is_number_integer();
    case Kind::Double: return value.is_number_float();
    case Kind::String: return value.is_string();
    case Kind::Array: return value.is_array();
  }
  // Reached only by a value outside the enumeration; each listed kind returns above.
  return false;
}

// Gives each test a folder of its own, so no defaults file is left over from another test and
// every store starts without user values.
class PaneDefaults : public testing::Test {
 protected:
  // The process id keeps test runs going on side by side apart, and the test's name keeps the
  // tests of one run apart. Process 4711 would get a folder such as
  // "pane-defaults-4711-KeysNobodyRegistersReadAsNothing".
  std::filesystem::path folder_ = std::filesystem::temp_directory_path() /
                                  ("pane-defaults-" + std::to_string(::getpid()) + "-" +
                                   testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override { std::filesystem::create_directories(folder_); }
  // Takes the defaults file along with the folder, if the test left one.
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path file() const { return folder_ / "defaults.json"; }
};

// Compares in both directions: the loop finds a listed key that is missing or differs, and the set
// comparison at the end finds a registered key that is not listed.
TEST_F(PaneDefaults, EveryRegisteredDefaultHasItsFactoryValueOnAFreshStart) {
  platform::UserDefaults defaults(file());
  registerEveryPaneDefaults(defaults);
  std::set<std::string> expectedKeys;
  for (const Expected& e : startupDefaults()) {
    expectedKeys.insert(e.key);
    std::optional<Value> value = defaults.objectForKey(e.key);
    // Stops the test here because the lines below read through the optional.
    ASSERT_TRUE(value) << e.key;
    EXPECT_EQ(*value, e.value) << e.key;
    EXPECT_TRUE(hasKind(*value, e.kind)) << e.key << " is " << value->type_name();
  }
  std::set<std::string> registered;
  // Kept in a named variable because items() only refers to the object it is called on, which must
  // outlive the loop.
  const Value domain = defaults.registeredDomain();
  for (const auto& [key, value] : domain.items()) registered.insert(key);
  EXPECT_EQ(registered, expectedKeys);
  // Nothing of the registration reaches the user's domain or the file.
  EXPECT_TRUE(defaults.persistentDomain().empty());
}

// These keys have no factory value, so readers get the fallbacks: no object, false and 0.
// Registering one of them would change what a fresh installation reads.
TEST_F(PaneDefaults, KeysNobodyRegistersReadAsNothing) {
  platform::UserDefaults defaults(file());
  registerEveryPaneDefaults(defaults);
  for (const char* key : {"defaultSort", "ZPGlobalShortcut", "lineLength", "KLBEnableDebugFeatures",
                          "KLBEnableDetailedLogging", "KLBAnnouncementCheck", "GLYPH_ENTER_LIST_2X",
                          "checkSpelling", "GLYPH_ORV_EMPH_UNDER", "orvListMarker", "liveUpdatePreview",
                          "EXT_CRITIC_ACCEPT", "markupComment", "saveTextLineEndings",
                          "ZPMoveFocusToSearchOnActivation"}) {
    EXPECT_FALSE(defaults.objectForKey(key)) << key;
    EXPECT_FALSE(defaults.boolForKey(key)) << key;
    EXPECT_EQ(defaults.integerForKey(key), 0) << key;
  }
  // The Announcements pane's own registration is there for whoever calls it.
  preferences::registerAnnouncementsDefaults(defaults);
  // The same key read as false in the loop above, so the value can only come from the separate
  // Announcements registration.
  EXPECT_TRUE(defaults.boolForKey("KLBAnnouncementCheck"));
}

// Each value differs from its factory one (true, "md" and 1), so a registration that overwrote it
// would show.
TEST_F(PaneDefaults, RegistrationNeverOverwritesTheUsersValues) {
  {
    // This store is gone before the next one opens the same file, so the second must read the
    // values back from disk.
    platform::UserDefaults defaults(file());
    defaults.setBool("ZPShowDockIcon", false);
    defaults.setString("defaultTextFileExtension", "txt");
    defaults.setInteger("undoCoalescing", 3);
  }
  platform::UserDefaults defaults(file());
  registerEveryPaneDefaults(defaults);
  EXPECT_FALSE(defaults.boolForKey("ZPShowDockIcon"));
  EXPECT_EQ(defaults.stringForKey("defaultTextFileExtension"), "txt");
  EXPECT_EQ(defaults.integerForKey("undoCoalescing"), 3);
  // Removing the user's value uncovers the registered one, which shows that registration was kept
  // underneath and not skipped.
  defaults.removeObjectForKey("ZPShowDockIcon");
  EXPECT_TRUE(defaults.boolForKey("ZPShowDockIcon"));
}

}  // namespace
