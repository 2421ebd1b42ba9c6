// SPDX-License-Identifier: MIT
// The notebook window's search field. It keeps what the user typed (userQuery) apart
// from the text it shows: on every edit it completes the text inline with the first
// note key that begins with it (the completed tail selected, so the next character
// replaces it), offers the known tags after "#" or "tag:", and reports the edit to its
// owner, which searches with userQuery. It carries the saved and recent searches and
// routes Return, Escape, Tab and the arrow keys to the notebook view and the notes list.
#pragma once

#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

#include "appcore/sqlite_cached_query.h"
#include "appcore/views/klb_app_core_search_field.h"
#include "platform/user_defaults.h"

class QCompleter;
class QMenu;
class QStringListModel;
struct _Glyphwork;
namespace platform {
class StringTables;
}

// What the field asks of the notebook view that owns it.
class ZPSearchFieldOwner {
 public:
  virtual ~ZPSearchFieldOwner() = default;
  // The field's action: search with the field's userQuery.
  virtual void performSearch() = 0;
  // The user's text now drives the field (fed to the search state machine).
  virtual void searchFieldEdited() = 0;
  // Return: open the note of that name, or create it.
  virtual void finalSearchActionWithString(const QString& text) = 0;
  // Moves the focus to the notes list and answers it, to receive the key (or null).
  virtual QWidget* moveFocusToNotesList() = 0;
  virtual void moveFocusToContentView() = 0;
  // Selects the row'th row of the notes list, when it exists.
  virtual void selectNotesListRow(int row) = 0;
  virtual bool similarityActive() const { return false; }
  virtual void toggleSimilarity() {}
};

class ZPSearchField : public KLBAppCoreSearchField {
  Q_OBJECT
 public:
  // At most this many recent searches are kept, as the platform's search menus do.
  static constexpr int kMaximumRecents = 20;

  ZPSearchField(platform::UserDefaults& defaults, const platform::StringTables* strings = nullptr,
                QWidget* parent = nullptr);
  ~ZPSearchField() override;

  void setOwner(ZPSearchFieldOwner* owner) { owner_ = owner; }

  // The title-completion query over the notes list's rows (select list "key", table
  // "BINDEX"); the tag query is made on the same database.
  void setQuery(CachedQueryPtr query);
  sqlite_cached_query* query() const { return query_.get(); }

  const QString& userQuery() const { return userQuery_; }
  void setUserQuery(const QString& text) { userQuery_ = text; }
  bool typedDelete() const { return typedDelete_; }
  void setTypedDelete(bool typed) { typedDelete_ = typed; }

  // Shows the text (userQuery untouched), selects it, and searches when asked.
  void setStringValue(const QString& text, bool updateSearch);
  void clearSearch();
  void simulateTypedSearch(const QString& text);
  // Shows userQuery with the caret after it; no search.
  void restoreUserText();
  void selectAllText();

  // The tag completions for the prefix and partial tag found before the caret.
  QStringList tagCompletions() const;
  const QString& tagPrefix() const { return tagPrefix_; }
  const QString& tagToComplete() const { return tagToComplete_; }
  void tagsChanged();

  QMenu* searchMenu() const { return searchMenu_; }
  void configureMenu();
  // Inserts one item per saved search at the top of the menu; items call `run`.
  static void addSavedSearchesToMenu(QMenu* menu, const platform::UserDefaults& defaults,
                                     const std::function<void(int)>& run);
  void manualSearch(int tag);
  void saveSearch();
  void saveCurrentSearchToRecents();
  const QStringList& recentSearches() const { return recents_; }
  void clearRecents();

  // The typing road, run after every edit by the user.
  void controlTextDidChange();

  // True while userQuery is no whole query ("alpha AND", "(", a lone '"'), which lists
  // no note: the field shows its text in the error colour and says why in its tooltip.
  bool queryIncomplete() const { return queryIncomplete_; }

 signals:
  // userQuery after every edit: the editor's find-bar text.
  void defaultFindBarTextChanged(const QString& text);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  void deleteBackward(QKeyEvent* event);
  void insertTab();
  void completeTags();
  void completeTitle(int location, int length);
  void insertTagCompletion(const QString& completion);
  QString guiString(const char* key) const;
  QString guiString(const char* key, const char* english) const;
  void updateQueryState();

  platform::UserDefaults& defaults_;
  const platform::StringTables* strings_;
  ZPSearchFieldOwner* owner_ = nullptr;
  QString userQuery_;
  bool typedDelete_ = false;
  bool queryIncomplete_ = false;
  CachedQueryPtr query_;
  CachedQueryPtr tagQuery_;
  struct GlyphworkDeleter {
    void operator()(_Glyphwork* gw) const;
  };
  std::unique_ptr<_Glyphwork, GlyphworkDeleter> tagCompletionGW_;
  QString tagPrefix_, tagToComplete_;
  int tagStart_ = 0;  // where the prefix begins in the shown text
  QCompleter* tagCompleter_;
  QStringListModel* tagModel_;
  QMenu* searchMenu_;
  QStringList recents_;
  platform::UserDefaults::Observation savedSearchObserver_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
