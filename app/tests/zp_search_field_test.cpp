// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QListWidget>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "app/zp_search_field.h"
#include "search/index_store.h"

namespace {

using zephnote::search::IndexStore;

// Exercises the search field with simulated keys against a small in-memory index. The fixture
// indexes five keys, gives the field a query over them and makes RecordingOwner its owner, so a
// test can type and then compare the field's text, selection and userQuery with the calls the
// owner received. The text may hold a completed title with its tail selected, while userQuery
// holds what was typed. The field reads the store's database, so it must be destroyed before the
// store.
bloom_config config() { return {9728, 17, 100, static_cast<double>(0.0002f), false, false, true, true, nullptr}; }

// Stands in for the notebook view: it counts or stores what the field asks for and performs
// nothing, so tests can compare totals before and after a key.
struct RecordingOwner : ZPSearchFieldOwner {
  int searches = 0;
  int edits = 0;
  QStringList finals;
  QList<int> rows;
  int contentFocus = 0;
  // A real list handed to the field as the notes list, so that a forwarded arrow key moves an
  // actual current row.
  QListWidget list;
  QList<int> listKeys;
  void performSearch() override { ++searches; }
  void searchFieldEdited() override { ++edits; }
  void finalSearchActionWithString(const QString& text) override { finals << text; }
  QWidget* moveFocusToNotesList() override { return &list; }
  void moveFocusToContentView() override { ++contentFocus; }
  void selectNotesListRow(int row) override { rows << row; }
};

class SearchField : public testing::Test {
 protected:
  void SetUp() override {
    auto opened = IndexStore::open(":memory:", nullptr);
    ASSERT_TRUE(opened.ok());
    store_ = std::move(opened.value());
    for (const char* key : {"Plan.md", "plans.md", "Ideas/Plan.md", "Other.md", "100%.md"})
      ASSERT_TRUE(store_->index_text(key, key, 0, config()).ok());
    field_ = std::make_unique<ZPSearchField>(defaults_);
    field_->setOwner(&owner_);
    // The case-blind key order decides which title completes first: "Plan.md" comes before
    // "plans.md" because "." sorts before "s". The query uses the store's own connection, so the
    // store must be open already.
    field_->setQuery(CachedQueryPtr(sqlite_cached_query_new(
        store_->connection(), "key", "BINDEX", "WHERE (pinned > 0) OR (match > 0 AND ignore = 0)",
        "ORDER BY key COLLATE NOCASE ASC")));
  }
  void TearDown() override {
    field_.reset();  // before the database its queries read
    store_.reset();
  }
  void type(const char* text) { QTest::keyClicks(field_.get(), text); }
  void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(field_.get(), key, modifiers);
  }

  platform::UserDefaults defaults_{std::filesystem::path()};
  std::unique_ptr<IndexStore> store_;
  RecordingOwner owner_;
  std::unique_ptr<ZPSearchField> field_;
};

TEST_F(SearchField, TypingCompletesTheFirstTitleWithTheTailSelected) {
  type("pla");
  EXPECT_EQ(field_->text(), "Plan.md");
  // Three letters were typed, so the selection starts after "Pla" and holds the remaining "n.md".
  EXPECT_EQ(field_->selectedText(), "n.md");
  // The user's own letters, though the title shown begins with a capital.
  EXPECT_EQ(field_->userQuery(), "pla");
  // One edit and one search for each of the three keystrokes; filling in the completion adds none.
  EXPECT_EQ(owner_.edits, 3);
  EXPECT_EQ(owner_.searches, 3);

  // The next character replaces the tail and the completion follows.
  type("ns");
  // The "n" still leaves "Plan.md" as the completion; the "s" then replaces the selected ".md" and
  // only "plans.md" fits.
  EXPECT_EQ(field_->text(), "plans.md");
  EXPECT_EQ(field_->selectedText(), ".md");
  EXPECT_EQ(field_->userQuery(), "plans");
}

// Names with accents complete past them, precomposed as typed here or decomposed as copied
// from a Mac; the field shows the title precomposed.
TEST_F(SearchField, AccentedTitlesCompleteWhetherPrecomposedOrDecomposed) {
  // The first key holds precomposed letters (C3 A9 is "é"), the second a plain "e" followed by the
  // combining accent CC 81.
  for (const char* key : {"Caf\xc3\xa9 cr\xc3\xa8me.md", "Re\xcc\x81sume\xcc\x81.md"})
    ASSERT_TRUE(store_->index_text(key, key, 0, config()).ok());
  const std::pair<const char*, const char*> cases[] = {
      {"caf\xc3\xa9 c", "Caf\xc3\xa9 cr\xc3\xa8me.md"},
      {"caf\xc3\xa9 cr\xc3\xa8", "Caf\xc3\xa9 cr\xc3\xa8me.md"},
      {"r\xc3\xa9s", "R\xc3\xa9sum\xc3\xa9.md"},
  };
  for (const auto& [typed, shown] : cases) {
    SCOPED_TRACE(typed);
    field_->clearSearch();
    const QString text = QString::fromUtf8(typed);
    // Setting text from code does not count as typing in Qt, so the next line calls the edit
    // handler directly.
    field_->setText(text);  // as typed, the caret at the end
    field_->controlTextDidChange();
    EXPECT_EQ(field_->text(), QString::fromUtf8(shown));
    // Cutting at the typed length works because both strings are precomposed: "café c" is six
    // characters and leaves "rème.md".
    EXPECT_EQ(field_->selectedText(), QString::fromUtf8(shown).mid(text.size()));
    EXPECT_EQ(field_->userQuery(), text);
  }
}

// A text that is no whole query lists nothing: the field says so until it is one again.
TEST_F(SearchField, IncompleteQueriesShowInTheField) {
  const QColor normal = field_->palette().color(QPalette::Text);
  // AND still lacks its right side here; the later " w" makes it "xyz AND w", a whole query, and
  // the warning must go.
  type("xyz AND");
  EXPECT_TRUE(field_->queryIncomplete());
  EXPECT_NE(field_->palette().color(QPalette::Text), normal);
  EXPECT_EQ(field_->toolTip(), "Incomplete search: finish it to list notes");
  type(" w");
  EXPECT_FALSE(field_->queryIncomplete());
  EXPECT_EQ(field_->palette().color(QPalette::Text), normal);
  EXPECT_TRUE(field_->toolTip().isEmpty());
  // An open parenthesis, an open quote and an OR without its right side are each unfinished in a
  // different way.
  for (const char* text : {"(", "\"", "plan OR"}) {
    field_->simulateTypedSearch(text);
    EXPECT_TRUE(field_->queryIncomplete()) << text;
  }
  field_->clearSearch();
  EXPECT_FALSE(field_->queryIncomplete());
}

TEST_F(SearchField, BackspaceRemovesTheTailAndTheLastTypedCharacter) {
  type("Pla");
  ASSERT_EQ(field_->selectedText(), "n.md");
  // Deleting just the selection would leave "Pla". The field also takes off the "a", and must not
  // complete "Pl" at once, or Backspace would seem to do nothing.
  press(Qt::Key_Backspace);
  EXPECT_EQ(field_->text(), "Pl");
  EXPECT_FALSE(field_->hasSelectedText());
  EXPECT_EQ(field_->cursorPosition(), 2);
  EXPECT_EQ(field_->userQuery(), "Pl");
  // The mark for a deletion must be down again afterwards, so that later typing can complete.
  EXPECT_FALSE(field_->typedDelete());
  // With the caret at the end, one character.
  press(Qt::Key_Backspace);
  EXPECT_EQ(field_->text(), "P");
  EXPECT_EQ(field_->userQuery(), "P");
  // The next typed character completes again.
  type("l");
  // "P" and "l" make "Pl", which completes again with five characters selected.
  EXPECT_EQ(field_->text(), "Plan.md");
  EXPECT_EQ(field_->selectedText(), "an.md");
}

TEST_F(SearchField, TextNoKeyBeginsWithStaysAsTyped) {
  for (const char* typed : {"xyz", "P%"}) {  // "%" matches in LIKE but not as a prefix
    field_->clearSearch();
    // For "P%", the "P" first completes to "Plan.md"; the "%" then replaces the tail, and as no
    // key begins with "P%" the text stays at two characters.
    type(typed);
    EXPECT_EQ(field_->text(), typed);
    EXPECT_FALSE(field_->hasSelectedText());
    EXPECT_EQ(field_->cursorPosition(), static_cast<int>(strlen(typed)));
    EXPECT_EQ(field_->userQuery(), typed);
  }
  field_->clearSearch();
  type("100%");  // a title holding the "%" itself completes
  EXPECT_EQ(field_->text(), "100%.md");
}

TEST_F(SearchField, EscapeAndControlBackspaceClearAndSearchForEverything) {
  for (Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
    type("pla");
    // Read after typing, since the three letters searched too; clearing must add exactly one
    // search.
    int searches = owner_.searches;
    // Escape is pressed alone and Backspace with Control, one in each round.
    press(modifiers == Qt::NoModifier ? Qt::Key_Escape : Qt::Key_Backspace, modifiers);
    EXPECT_EQ(field_->text(), "");
    EXPECT_EQ(field_->userQuery(), "");
    EXPECT_EQ(owner_.searches, searches + 1);
  }
}

TEST_F(SearchField, TabAcceptsAFolderNameOneComponentAtATime) {
  type("Id");
  ASSERT_EQ(field_->text(), "Ideas/Plan.md");
  ASSERT_EQ(field_->selectedText(), "eas/Plan.md");
  int searches = owner_.searches;
  // Tab accepts the tail up to and including the "/": "eas/" joins "Id", "Plan.md" stays selected,
  // and the longer query is searched.
  press(Qt::Key_Tab);
  EXPECT_EQ(field_->selectedText(), "Plan.md");
  EXPECT_EQ(field_->userQuery(), "Ideas/");
  EXPECT_EQ(owner_.searches, searches + 1);
  EXPECT_EQ(owner_.contentFocus, 0);
  press(Qt::Key_Tab);  // no "/" in the rest: to the editor
  EXPECT_EQ(owner_.contentFocus, 1);
}

TEST_F(SearchField, KeysGoToTheNotebookViewAndTheList) {
  for (const char* row : {"a", "b", "c"}) owner_.list.addItem(row);
  owner_.list.setCurrentRow(0);
  type("Other");
  press(Qt::Key_Return);
  // Return passes on the completed title, not the five letters typed.
  EXPECT_EQ(owner_.finals, QStringList{"Other.md"});
  press(Qt::Key_Down);
  // Down acts on the list returned by moveFocusToNotesList, moving it from row 0 to row 1.
  EXPECT_EQ(owner_.list.currentRow(), 1);
  press(Qt::Key_2, Qt::AltModifier);
  press(Qt::Key_0, Qt::AltModifier);
  // Alt+2 means row 1, counted from zero, and Alt+0 the tenth, row 9. The field passes 9 on though
  // the list holds three, so the range is the owner's concern.
  EXPECT_EQ(owner_.rows, (QList<int>{1, 9}));
  EXPECT_EQ(field_->text(), "Other.md");  // neither key reached the text
}

TEST_F(SearchField, TagCompletions) {
  sqlite3* db = store_->connection();
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE tag (t TEXT); INSERT INTO tag VALUES ('work'), ('word'), ('home');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // The table was made after the field got its query, so the field has to be told to read the tags
  // again.
  field_->tagsChanged();
  type("#");
  EXPECT_EQ(field_->tagPrefix(), "#");
  EXPECT_EQ(field_->tagToComplete(), "");
  QStringList all = field_->tagCompletions();
  all.sort();
  // With the prefix alone the completions carry the "#"; once letters follow, as with "wo" below,
  // they are bare names.
  EXPECT_EQ(all, (QStringList{"#home", "#word", "#work"}));
  type("wo");
  QStringList wo = field_->tagCompletions();
  wo.sort();
  EXPECT_EQ(wo, (QStringList{"word", "work"}));
  type("rk");
  EXPECT_EQ(field_->tagToComplete(), "work");
  EXPECT_TRUE(field_->tagCompletions().isEmpty());  // complete already
  field_->clearSearch();
  type("TAG:hom");
  // The prefix is recognised in capitals and returned as typed.
  EXPECT_EQ(field_->tagPrefix(), "TAG:");
  EXPECT_EQ(field_->tagCompletions(), QStringList{"home"});
}

TEST_F(SearchField, NewTagsReachTheCompletionsThroughTheChangeCallback) {
  sqlite3* db = store_->connection();
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE tag (t TEXT);", nullptr, nullptr, nullptr), SQLITE_OK);
  // Set after the table exists and before the insert, so the insert is a change the new query can
  // report. The test never calls tagsChanged itself.
  field_->setQuery(CachedQueryPtr(sqlite_cached_query_new(db, "key", "BINDEX", "", "")));
  ASSERT_EQ(sqlite3_exec(db, "INSERT INTO tag VALUES ('garden');", nullptr, nullptr, nullptr), SQLITE_OK);
  type("#ga");
  // The news may arrive through the event loop, so the test lets it run for up to five seconds.
  EXPECT_TRUE(QTest::qWaitFor([&] { return field_->tagCompletions() == QStringList{"garden"}; }, 5000));
}

TEST_F(SearchField, SavedAndRecentSearches) {
  platform::UserDefaults::Value saved = platform::UserDefaults::Value::array();
  // Eleven entries are one more than the ten digit keys: the first gets Ctrl+1, the tenth Ctrl+0
  // and the eleventh no shortcut.
  for (int i = 0; i < 11; ++i)
    saved.push_back({{"label", "L" + std::to_string(i)}, {"query", "q" + std::to_string(i)}});
  defaults_.setObject("ZPSavedSearches", saved);
  field_->configureMenu();
  QList<QAction*> items = field_->searchMenu()->actions();
  ASSERT_GE(items.size(), 11);
  EXPECT_EQ(items[0]->text(), "L0");
  EXPECT_EQ(items[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_1));
  EXPECT_EQ(items[9]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_0));
  EXPECT_TRUE(items[10]->shortcut().isEmpty());

  items[3]->trigger();
  EXPECT_EQ(field_->text(), "q3");
  EXPECT_EQ(field_->userQuery(), "q3");
  // The caret stands at the end of "q3", with no completion added.
  EXPECT_EQ(field_->cursorPosition(), 2);
  int searches = owner_.searches;
  // The eleven searches have indexes 0 to 10, so 11 is the first one out of range.
  field_->manualSearch(11);  // out of range: logged, nothing else
  EXPECT_EQ(owner_.searches, searches);
  EXPECT_EQ(field_->text(), "q3");

  field_->saveSearch();
  auto after = defaults_.arrayForKey("ZPSavedSearches");
  ASSERT_TRUE(after);
  // The current text serves as both label and query, and the entry goes to the end, even though
  // "L3" already has the same query.
  EXPECT_EQ(after->back(), (platform::UserDefaults::Value{{"label", "q3"}, {"query", "q3"}}));

  for (int i = 0; i < 25; ++i) {
    field_->setText(QString("r%1").arg(i));
    field_->saveCurrentSearchToRecents();
  }
  // Saving "r10" again must leave it once, as the newest, whether or not the limit had already
  // pushed it out.
  field_->setText("r10");
  field_->saveCurrentSearchToRecents();
  EXPECT_EQ(field_->recentSearches().size(), ZPSearchField::kMaximumRecents);
  EXPECT_EQ(field_->recentSearches().back(), "r10");
  EXPECT_EQ(field_->recentSearches().count("r10"), 1);
}

}  // namespace
