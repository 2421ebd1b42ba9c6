// SPDX-License-Identifier: MIT
#include "preferences/pane_defaults.h"

namespace preferences {

using Value = platform::UserDefaults::Value;

namespace {

// Turns each pattern into a row object with the single field "label", in the order given:
// labels({"taskpaper"}) yields [{"label": "taskpaper"}]. Starting from Value::array() makes an
// empty list come out as an empty array rather than a null value.
Value labels(std::initializer_list<const char*> patterns) {
  Value rows = Value::array();
  for (const char* pattern : patterns) rows.push_back({{"label", pattern}});
  return rows;
}

}  // namespace

// Two patterns share the work for dot files: ".%" catches one at the top of the notebook folder,
// such as ".trash", and "%/.%" one in a subfolder, such as "work/.trash". In LIKE the underscore
// of "%.DS_Store" also stands for any one character.
void registerGeneralDefaults(platform::UserDefaults& defaults) {
  defaults.registerDefaults({
      {"ZPVerticalLayout", false},
      {"ZPFileListOnRightSide", false},
      {"GWPreviewOnLeftSide", false},
      {"ZPShowMenuBarIcon", false},
      {"ZPShowDockIcon", true},
      {"dropTextFilesAsWikiLinks", false},
      {"GLYPH_DEBUG", false},
      {"ZPHideFileExtension", true},
      {"GWMakeTagsClickable", true},
      {"ZPFilenameMatchesFirst", true},
      // SQL LIKE patterns matched against a note's path inside the notebook folder.
      {"ZPIgnoreFiles", labels({"%.git/%", "%.DS_Store", "%.nosync%", ".%", "%/.%"})},
      {"ZPCacheIndexes", true},
  });
}

// The outer braces make one row inside an array, with a "label" and a "query" field. The key is
// answered as a whole, so once the user stores a list of searches the sample is no longer part of
// it.
void registerSavedSearchesDefaults(platform::UserDefaults& defaults) {
  defaults.registerDefaults({
      {"ZPSavedSearches", Value::array({{{"label", "Sample Search"}, {"query", "Zephnote"}}})},
  });
}

// Sizes and factors are written as floating-point numbers, the type that
// PreferencePaneView::numberField stores; it shows 15.0 as "15" and 1.5 as "1.5". Choices are
// integers, the type popUp stores, counted from 0.
void registerAppearanceDefaults(platform::UserDefaults& defaults) {
  defaults.registerDefaults({
      {"defaultTheme", "Modern Red"},
      {"GWPrintTheme", "Printing"},
      {"defaultZoom", 100.0},
      {"defaultLineSpacing", 1.5},
      {"defaultTextAlignment", 3},
      {"defaultWritingDirection", 0},
      // Item 1 of the font pop-up ("Avenir") while the font name is "Cambay": the
      // editor uses the name until the user picks an item.
      {"customFontChoice", 1},
      {"defaultFontName", "Cambay"},
      {"defaultFontSize", 15.0},
      {"defaultHorizontalPadding", 40.0},
      {"defaultVerticalPadding", 40.0},
      {"GWElasticTabstopMinWidth", 12.0},
      {"typewriterHeight", 0.5},
  });
}

// The first two values are integers and the others booleans. In a control made by
// PreferencePaneView::popUp, 1 would select the second item, as items count from 0.
void registerAdvancedDefaults(platform::UserDefaults& defaults) {
  defaults.registerDefaults({
      {"GLYPH_HISTORY_UNDO", 1},
      {"undoCoalescing", 1},
      {"GWEnableOverscrolling", false},
      {"GWEscapeAutocompletion", false},
      {"GLYPH_INTERNAL_COMPLETE", true},
      {"GLYPH_EXTERNAL_COMPLETE", true},
      {"GLYPH_EXPANSION", true},
      {"REQUIRE_DELIMITER", true},
      {"PRESERVE_DELIMITER", true},
  });
}

// The doubled braces make a list of one key and value, the same shape the longer registrations
// use.
void registerTroubleshootingDefaults(platform::UserDefaults& defaults) {
  defaults.registerDefaults({{"KLBPurgeEventLog", true}});
}

// Once this has run, an unset key reads as true; before that it reads as NO, like other
// unregistered keys. registerEveryPaneDefaults below does not call it.
void registerAnnouncementsDefaults(platform::UserDefaults& defaults) {
  defaults.registerDefaults({{"KLBAnnouncementCheck", true}});
}

// An integer read of an unregistered key gives 0 as well, so this entry matters only to reads that
// tell an absent key from a zero.
void registerAccessibilityDefaults(platform::UserDefaults& defaults) {
  defaults.registerDefaults({{"ACCESSIBILITY_FONT", 0}});
}

// The pair string is 14 characters long, each pair being the opening character followed by its
// closing one. A symmetric pair is written twice, as with the quotes and the asterisks. An odd
// character added in the middle would shift the pairs after it.
void registerEditingDefaults(platform::UserDefaults& defaults) {
  defaults.registerDefaults({
      {"GLYPH_PAIRS", true},
      // Seven open/close pairs: angle brackets, double quotes, braces, brackets,
      // parentheses, asterisks, backticks.
      {"smartPairCharacters", "<>\"\"{}[]()**``"},
      {"GLYPH_PERIOD", true},
      {"autocompleteLabels", true},
      {"autocompleteFootnotes", true},
      {"GLYPH_TABS", true},
      {"useElasticTabstops", false},
      {"GWWrapPastedURLs", true},
      {"GLYPH_ENTER_HEADER_HASH", true},
      {"GLYPH_ENTER_HEADER_TC", false},
      {"GLYPH_ENTER_LIST", true},
      {"GLYPH_ENTER_LIST_SAME", true},
      {"GLYPH_ENTER_BLOCKQUOTE", true},
      {"GLYPH_ENTER_INDENT", true},
      {"GLYPH_ENTER_TABLE", true},
      {"GLYPH_ENTER_LINEBREAK", true},
      {"GWMakeLinksClickable", true},
      {"GWSupportWikiLinks", true},
  });
}

// EXT_SNIPPET and EXT_COMPLETE must not both be registered as true: ORVPreferencesView keeps them
// apart only while that pane exists, so a clash here would stand until then.
void registerORVDefaults(platform::UserDefaults& defaults) {
  defaults.registerDefaults({
      {"EXT_COMPATIBILITY", false},
      {"GWUseSyntaxHighlighting", true},
      {"EXT_SMART", true},
      {"EXT_NO_LABELS", false},
      {"EXT_NOTES", true},
      {"EXT_RANDOM_FOOT", false},
      {"EXT_RANDOM_LABELS", false},
      {"EXT_SNIPPET", false},
      {"EXT_COMPLETE", false},
      {"EXT_TRANSCLUDE", false},
      {"GWToggleHighlightingFileExtensions", labels({"taskpaper"})},
      {"orvLanguage", 0},
  });
}

// The preferences window shows a PendingPreferencesView for this topic, which has no controls. The
// values below therefore stay in effect unless something other than that pane stores these keys.
void registerPreviewDefaults(platform::UserDefaults& defaults) {
  defaults.registerDefaults({
      {"GWPreviewLinkKaTeX", false},
      {"GWPreviewLinkMathJax", false},
      {"GWPreviewLinkHighlight", false},
      {"GWIncludeCSS", true},
      {"defaultCSS", "Github"},
      {"GWSyncPreviewLocationWhileTyping", true},
      // A note's remote pictures, style sheets, fonts and media load, as readers of
      // Markdown expect; its own scripts do not run unless the user allows them.
      {"GWPreviewAllowRemoteContent", true},
      {"GWPreviewAllowNoteScripts", false},
  });
}

// The date format uses strftime conversions, from the year down to the second with zero-padded
// fields, so stamps written with it sort as text in order of time.
void registerCriticMarkupDefaults(platform::UserDefaults& defaults) {
  defaults.registerDefaults({
      {"EXT_CRITIC", true},
      {"markupInsertStamp", true},
      {"markupInsertDateStamp", true},
      {"markupDateFormat", "%Y-%m-%d %H:%M:%S"},
  });
}

// The extension is kept without its leading dot, as is "taskpaper" in the ORV defaults.
void registerFilesLightDefaults(platform::UserDefaults& defaults) {
  defaults.registerDefaults({
      {"defaultTextFileExtension", "md"},
      {"syncTags", true},
      {"mergeFileChanges", true},
  });
}

// Each template has two tab marks and so three fields. The footer's first two fields are empty,
// which leaves its page count in the third.
void registerPrintingDefaults(platform::UserDefaults& defaults) {
  // "\t" in a template is backslash and t; the template expansion makes it a tab.
  defaults.registerDefaults({
      {"NSPrintHeaderAndFooter", true},
      {"GW_PRINT_HEADER_TEMPLATE", R"(%author\t%%TITLE\t%%DATE)"},
      {"GW_PRINT_FOOTER_TEMPLATE", R"(\t\t%%PAGE of %%PAGES)"},
  });
}

// Call this before anything reads a preference: pane controls read their keys while they are being
// built. No key occurs in two of these lists, so the order of the calls decides no value. The
// function of a new pane must be added here, or its keys read as NO, 0 or nil.
void registerEveryPaneDefaults(platform::UserDefaults& defaults) {
  registerGeneralDefaults(defaults);
  registerSavedSearchesDefaults(defaults);
  registerAccessibilityDefaults(defaults);
  registerAdvancedDefaults(defaults);
  registerAppearanceDefaults(defaults);
  registerCriticMarkupDefaults(defaults);
  registerEditingDefaults(defaults);
  registerFilesLightDefaults(defaults);
  registerORVDefaults(defaults);
  registerPreviewDefaults(defaults);
  registerPrintingDefaults(defaults);
  registerTroubleshootingDefaults(defaults);
}

}  // namespace preferences
