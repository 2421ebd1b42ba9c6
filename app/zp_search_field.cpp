// SPDX-License-Identifier: MIT
#include "app/zp_search_field.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QRegularExpression>
#include <QStringListModel>
#include <QTimer>

#include <sqlite3.h>

#include "app/note_key_text.h"
#include "platform/string_tables.h"
#include "search/bloom_query.h"
#include "textengine/completion.h"
#include "textengine/glyphwork.h"

namespace {

// The first column of a row of the cache, as text (empty when not text).
QString firstText(sqlite_cached_query* cache, int64_t row) {
  int32_t columns = sqlite_cached_query_column_count(cache);
  if (columns <= 0) return {};
  // The retrieved row is a copy this function must release, on every path after the null check.
  sqlite_cell* cells = sqlite_cached_retrieval_copy(cache, row);
  if (!cells) return {};
  QString text;
  if (cells[0].type == SQLITE_TEXT && cells[0].value.text)
    text = keyText(std::string_view(cells[0].value.text, static_cast<size_t>(cells[0].size)));
  // Releases what the cells hold, then the array itself. The text was converted before this,
  // because the cell's pointer is dead afterwards.
  sqlite_value_array_data_free(cells, static_cast<uint64_t>(columns));
  free(cells);
  return text;
}

// Counts the leading characters that agree when case is ignored: "sho" and "Shopping" give 3. It
// stops at the end of the shorter string.
int commonPrefixIgnoringCase(const QString& a, const QString& b) {
  int n = 0;
  while (n < a.size() && n < b.size() && a.at(n).toCaseFolded() == b.at(n).toCaseFolded()) ++n;
  return n;
}

// `field` is the pointer setQuery() registered. The queued call moves the work to the field's own
// thread, where tagsChanged() may touch its members.
void tagQueryChanged(void* field) {
  // Runs on the writing thread inside SQLite: only schedule the refill.
  QMetaObject::invokeMethod(static_cast<ZPSearchField*>(field), &ZPSearchField::tagsChanged, Qt::QueuedConnection);
}

}  // namespace

void ZPSearchField::GlyphworkDeleter::operator()(_Glyphwork* gw) const { gw_free(gw, true); }

// The field keeps two texts: userQuery_ is what the user typed, while text() may also show the
// selected tail of a completed title. A user edit runs controlTextDidChange(), which brings
// userQuery_ up to date, offers tags, completes the title and asks the owner to search. Code that
// sets the text itself must set userQuery_ too, or the two drift apart.
ZPSearchField::ZPSearchField(platform::UserDefaults& defaults, const platform::StringTables* strings, QWidget* parent)
    : KLBAppCoreSearchField(parent),
      defaults_(defaults),
      strings_(strings),
      tagCompletionGW_(gw_new("", 0, GLYPH_EXTERNAL_COMPLETE)),
      tagCompleter_(new QCompleter(this)),
      tagModel_(new QStringListModel(this)),
      searchMenu_(new QMenu(this)) {
  setPlaceholderText(guiString("text.SearchBarPlaceholder"));
  tagCompleter_->setModel(tagModel_);
  // The completer is attached by setWidget() and not by QLineEdit::setCompleter(), which would
  // replace the whole text; insertTagCompletion() replaces just the tag.
  tagCompleter_->setWidget(this);
  // The model already holds the matches tagCompletions() found, so the completer must not filter
  // them again.
  tagCompleter_->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
  connect(tagCompleter_, qOverload<const QString&>(&QCompleter::activated), this,
          &ZPSearchField::insertTagCompletion);
  // textEdited, unlike textChanged, is not sent for setText(), so the setText() calls made while
  // handling an edit do not start another round.
  connect(this, &QLineEdit::textEdited, this, [this] { controlTextDidChange(); });
  connect(searchButton(), &QAction::triggered, this, [this] {
    configureMenu();
    searchMenu_->popup(mapToGlobal(QPoint(0, height())));
  });
  // Held weakly, so the observer does not prolong the flag's life; it is tested when the call
  // runs, which may be later if the change came from another thread.
  std::weak_ptr<bool> alive = alive_;
  savedSearchObserver_ = defaults_.observe("ZPSavedSearches", [this, alive](const std::string&) {
    QMetaObject::invokeMethod(this, [this, alive] {
      if (alive.lock()) configureMenu();
    });
  });
  configureMenu();
}

ZPSearchField::~ZPSearchField() {
  // Stops menu rebuilds from being requested while the rest is taken down.
  savedSearchObserver_.reset();
  // Freeing a cache waits for a running change callback, so none is left to call us.
  tagQuery_.reset();
  query_.reset();
}

QString ZPSearchField::guiString(const char* key) const {
  return strings_ ? QString::fromStdString(strings_->localizedString(key, "GUI")) : QString();
}

// Unlike the one-argument form, which gives an empty string without a table, this one falls back
// to the English text.
QString ZPSearchField::guiString(const char* key, const char* english) const {
  return strings_ ? QString::fromStdString(strings_->localizedString(key, "GUI", english)) : QString::fromUtf8(english);
}

// Reads userQuery_, so callers change that first. Colour, tooltip and accessible description are
// touched just when the state flips between complete and incomplete.
void ZPSearchField::updateQueryState() {
  const QByteArray text = userQuery_.toUtf8();
  const bool incomplete = !bloom_query_is_complete(text.constData(), static_cast<long>(text.size()));
  if (incomplete == queryIncomplete_) return;
  queryIncomplete_ = incomplete;
  QPalette colours = palette();
  colours.setColor(QPalette::Text, incomplete ? QColor(0xC0, 0x1C, 0x28) : QApplication::palette(this).color(QPalette::Text));
  setPalette(colours);
  const QString why = incomplete ? guiString("text.SearchIncomplete", "Incomplete search: finish it to list notes") : QString();
  setToolTip(why);
  setAccessibleDescription(why);
}

void ZPSearchField::setQuery(CachedQueryPtr query) {
  // The tag query was opened on the old query's database, so it goes before that query is
  // replaced. With a null query both stay empty, and title completion and tag refills do nothing.
  tagQuery_.reset();
  query_ = std::move(query);
  if (!query_) return;
  tagQuery_.reset(sqlite_cached_query_new(sqlite_cached_query_db(query_.get()), "t", "tag", "", ""));
  if (tagQuery_) sqlite_cached_query_set_callback(tagQuery_.get(), tagQueryChanged, this);
}

// Leaves userQuery_ alone: clearSearch() and simulateTypedSearch() set it beforehand. setText()
// does not trigger the edit handler, so a search runs just when it is asked for here.
void ZPSearchField::setStringValue(const QString& value, bool updateSearch) {
  typedDelete_ = false;
  setText(value);
  selectAll();
  if (updateSearch && owner_) owner_->performSearch();
}

void ZPSearchField::clearSearch() {
  userQuery_.clear();
  updateQueryState();
  setStringValue(QString(), true);
}

void ZPSearchField::simulateTypedSearch(const QString& value) {
  userQuery_ = value;
  updateQueryState();
  setStringValue(value, true);
}

// Drops a completed tail: "Shopping" shown for a typed "sho" becomes "sho" again, with the caret
// at its end.
void ZPSearchField::restoreUserText() {
  setText(userQuery_);
  setCursorPosition(userQuery_.size());
}

void ZPSearchField::selectAllText() {
  // The call from focusInEvent() comes one turn of the event loop later, when the focus may
  // already have moved on.
  if (hasFocus()) selectAll();
}

void ZPSearchField::focusInEvent(QFocusEvent* event) {
  KLBAppCoreSearchField::focusInEvent(event);
  // After the platform placed the caret from the click.
  QTimer::singleShot(0, this, [this] { selectAllText(); });
}

void ZPSearchField::controlTextDidChange() {
  const QString shown = text();
  const int location = hasSelectedText() ? selectionStart() : cursorPosition();
  const int length = hasSelectedText() ? static_cast<int>(selectedText().size()) : 0;
  // What lies before a selection counts as typed; without a selection the whole text does.
  const QString typed = length ? shown.left(location) : shown;

  // The letters the user typed keep their own case where the field shows a title's.
  const int prefix = commonPrefixIgnoringCase(userQuery_, typed);
  // With query "sho" and "Shopping" shown, typing p leaves "Shop". The common prefix is 3 and the
  // caret 4, so the query becomes "sho" + "p", keeping the user's small s. If the edit lies before
  // the query's end and the old query is still a prefix, the field's text is taken as it stands:
  // an o typed after the f of "foo" gives "fooo".
  if (prefix == userQuery_.size() && location < userQuery_.size())
    userQuery_ = typed;
  else
    userQuery_ = userQuery_.left(prefix) + typed.mid(prefix);

  emit defaultFindBarTextChanged(userQuery_);
  updateQueryState();

  // Tags: the prefix and partial tag that end at the caret or overlap the selection.
  static const QRegularExpression tagPattern(QStringLiteral(R"(((?:[tT][aA][gG]:)|(?:#))([^\s]*))"));
  for (auto it = tagPattern.globalMatch(shown); it.hasNext();) {
    QRegularExpressionMatch match = it.next();
    const int start = static_cast<int>(match.capturedStart(0));
    const int end = static_cast<int>(match.capturedEnd(0));
    const bool overlaps = length > 0 && start < location + length && location < end;
    // In "#wo" with the caret at 3, the match ends at the caret and gives prefix "#" and partial
    // "wo". After a following space the caret is at 4 and the tag no longer counts. With several
    // hits the last one stays in the members that insertTagCompletion() reads.
    if (overlaps || end == location) {
      tagStart_ = start;
      tagPrefix_ = match.captured(1);
      tagToComplete_ = match.captured(2);
      completeTags();
    }
  }

  // Skipped for an empty field, where the LIKE pattern would match every key.
  if (!shown.isEmpty()) completeTitle(location, length);

  if (owner_ && owner_->similarityActive()) owner_->toggleSimilarity();
  // The flag covers one edit; it is cleared after completeTitle() has read it.
  typedDelete_ = false;
  if (owner_) {
    owner_->searchFieldEdited();
    owner_->performSearch();
  }
}

// Shows the first key that begins with userQuery_ and selects the part not typed, so the next
// character replaces it. Without such a key it puts back the user's own text and the given caret
// or selection.
void ZPSearchField::completeTitle(int location, int length) {
  QString candidate;
  if (query_) {
    // A note's name may be precomposed, or decomposed when it was copied from a Mac: the
    // keys that begin with either spelling of the text are asked for, and a key is
    // compared with the text precomposed.
    const QString composed = userQuery_.normalized(QString::NormalizationForm_C);
    const std::string precomposedText = keyBytes(composed);
    const std::string decomposedText = keyBytes(userQuery_.normalized(QString::NormalizationForm_D));
    // %q doubles single quotes, so "it's" stays inside its SQL literal, and %% becomes the one %
    // that LIKE reads as any ending.
    char* where = sqlite3_mprintf("WHERE key LIKE '%q%%' OR key LIKE '%q%%'", precomposedText.c_str(),
                                  decomposedText.c_str());
    sqlite_cached_query_set_where(query_.get(), where, 0);
    sqlite3_free(where);
    if (sqlite_cached_query_row_count(query_.get()) > 0) {
      QString key = firstText(query_.get(), 0);
      // LIKE also treats a typed % or _ as a wildcard, so "a_b" can bring up "axb"; this
      // comparison rejects such a key.
      if (key.normalized(QString::NormalizationForm_C).startsWith(composed, Qt::CaseInsensitive)) candidate = key;
    }
  }
  // After a deletion no title is filled in, or Backspace would bring back the tail it had just
  // removed.
  if (!candidate.isEmpty() && !typedDelete_) {
    const QString shown = candidate.normalized(QString::NormalizationForm_C);
    setText(shown);
    // The negative length selects backwards from the end and leaves the caret at `location`. For
    // "Shopping" with 3 typed it is setSelection(8, -5), which selects "pping".
    setSelection(static_cast<int>(shown.size()), location - static_cast<int>(shown.size()));
  } else {
    setText(userQuery_);
    // setText() moves the caret to the end and drops the selection, so both are restored.
    if (length)
      setSelection(location, length);
    else
      setCursorPosition(location);
  }
}

// Gives bare tags once part of a tag is typed ("#wo" offers "work"), and tags with their prefix
// after the prefix alone ("#" offers "#work"). insertTagCompletion() relies on this difference.
QStringList ZPSearchField::tagCompletions() const {
  QStringList tags;
  if (char* answer = gw_fuzzy_completions(tagCompletionGW_.get(), tagToComplete_.toUtf8().constData(), true, true)) {
    tags = QString::fromUtf8(answer).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    free(answer);
  }
  if (!tagToComplete_.isEmpty() || tags.isEmpty()) {
    if (tags.size() == 1 && tags.front() == tagToComplete_) return {};  // complete already
    return tags;
  }
  for (QString& tag : tags) tag.prepend(tagPrefix_);
  return tags;
}

void ZPSearchField::completeTags() {
  QStringList tags = tagCompletions();
  tagModel_->setStringList(tags);
  // Hides a list left over from an earlier keystroke when nothing matches any more.
  if (tags.isEmpty()) {
    tagCompleter_->popup()->hide();
    return;
  }
  tagCompleter_->complete();
}

void ZPSearchField::insertTagCompletion(const QString& completion) {
  // A bare tag replaces the partial tag; a prefixed one replaces prefix and partial.
  const bool prefixed = tagToComplete_.isEmpty();
  // In "x #wo" the tag starts at 2, so "work" replaces positions 3 to 5 and gives "x #work" with
  // the caret at 7. In "x #" the choice "#work" replaces 2 to 3, prefix included.
  const int start = prefixed ? tagStart_ : tagStart_ + static_cast<int>(tagPrefix_.size());
  const int end = tagStart_ + static_cast<int>(tagPrefix_.size() + tagToComplete_.size());
  QString shown = text();
  shown.replace(start, end - start, completion);
  setText(shown);
  setCursorPosition(start + static_cast<int>(completion.size()));
  typedDelete_ = true;  // the completed tag is the user's choice: no title completion over it
  // setText() did not announce an edit, so the handler is called directly to update userQuery_ and
  // search.
  controlTextDidChange();
}

void ZPSearchField::tagsChanged() {
  // The call was queued, and setQuery() may have dropped the tag query since. Tags are only added
  // to the completion words here, so a tag that disappears from the query stays among them.
  if (!tagQuery_) return;
  const int64_t rows = sqlite_cached_query_row_count(tagQuery_.get());
  if (rows <= 0) return;
  for (int64_t row = 0; row < rows; ++row) {
    QString tag = firstText(tagQuery_.get(), row);
    if (!tag.isEmpty()) gw_add_completion_word(tagCompletionGW_.get(), tag.toUtf8().constData());
  }
}

void ZPSearchField::deleteBackward(QKeyEvent* event) {
  // Set before the base class handles the key, because that runs controlTextDidChange(), which
  // reads it.
  typedDelete_ = true;
  int location = hasSelectedText() ? selectionStart() : cursorPosition();
  int length = hasSelectedText() ? static_cast<int>(selectedText().size()) : 0;
  // With a completed tail selected, one Backspace removes the tail and the last typed
  // character; with the caret at the end, the last character.
  if (location > 0 && location + length == text().size()) {
    --location;
    ++length;
  }
  if (length) setSelection(location, length);
  if (location < userQuery_.size()) userQuery_.truncate(location);
  KLBAppCoreSearchField::keyPressEvent(event);
}

// In "Work/Plans/May" with the caret at 2, Tab accepts "Work/" and selects "Plans/May"; the next
// accepts "Work/Plans/". A third finds no slash and moves the focus to the content view.
void ZPSearchField::insertTab() {
  const int location = hasSelectedText() ? selectionStart() : cursorPosition();
  const QString shown = text();
  const int slash = static_cast<int>(shown.indexOf(QLatin1Char('/'), location));
  if (slash >= 0) {
    // Accept a completed folder name one path component at a time.
    const int start = slash + 1;
    setSelection(static_cast<int>(shown.size()), start - static_cast<int>(shown.size()));
    userQuery_ = shown.left(start);
    if (owner_) owner_->performSearch();
  } else if (owner_) {
    owner_->moveFocusToContentView();
  }
}

bool ZPSearchField::event(QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Tab is caught here because QWidget::event() would use it to change the focus before
    // keyPressEvent() sees it. Shift+Tab keeps that meaning.
    if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier) {
      insertTab();
      return true;
    }
  }
  return KLBAppCoreSearchField::event(event);
}

void ZPSearchField::keyPressEvent(QKeyEvent* event) {
  // Without the keypad flag, keys on the number pad compare equal to the main ones.
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  const int key = event->key();
  // While the tag list is open, the field's own meanings for Return, Escape, Backspace and the
  // arrows are set aside.
  if (tagCompleter_->popup()->isVisible()) {
    KLBAppCoreSearchField::keyPressEvent(event);
    return;
  }
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Passes the shown text, completed tail included, and not just userQuery_.
      if (owner_) owner_->finalSearchActionWithString(text());
      return;
    case Qt::Key_Escape:
      clearSearch();
      return;
    case Qt::Key_Backspace:
      if (modifiers == Qt::ControlModifier)
        clearSearch();  // delete to the beginning of the line
      else
        deleteBackward(event);
      return;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      // The list gets the focus and a copy of the key, so the same keystroke already acts there.
      // Without a list the key is swallowed.
      if (QWidget* list = owner_ ? owner_->moveFocusToNotesList() : nullptr) {
        QKeyEvent copy(event->type(), key, event->modifiers(), event->text());
        QCoreApplication::sendEvent(list, &copy);
      }
      return;
    case Qt::Key_Home:
    case Qt::Key_End:
      // Plain Home and End go on to the base class and move the caret.
      if (modifiers == Qt::ControlModifier) {
        if (QWidget* list = owner_ ? owner_->moveFocusToNotesList() : nullptr) {
          QKeyEvent copy(event->type(), key, event->modifiers(), event->text());
          QCoreApplication::sendEvent(list, &copy);
        }
        return;
      }
      break;
    default:
      break;
  }
  // Alt and a digit picks a row of the notes list: 1 to 9 the first nine, 0 the tenth.
  if (modifiers == Qt::AltModifier && key >= Qt::Key_0 && key <= Qt::Key_9) {
    // Rows count from 0: Alt+1 gives 0, Alt+9 gives 8 and Alt+0 gives 9.
    if (owner_) owner_->selectNotesListRow(key == Qt::Key_0 ? 9 : key - Qt::Key_1);
    return;
  }
  KLBAppCoreSearchField::keyPressEvent(event);
}

void ZPSearchField::addSavedSearchesToMenu(QMenu* menu, const platform::UserDefaults& defaults,
                                           const std::function<void(int)>& run) {
  std::optional<platform::UserDefaults::Value> saved = defaults.arrayForKey("ZPSavedSearches");
  if (!saved) return;
  // Inserting each item before the same first action keeps the saved order ahead of what the menu
  // already held; in an empty menu the items are appended.
  QAction* before = menu->actions().isEmpty() ? nullptr : menu->actions().front();
  int index = 0;
  for (const auto& entry : *saved) {
    QString label;
    // An entry without a usable label still gets an item, so that `index` stays equal to the array
    // position manualSearch() looks up.
    if (entry.is_object() && entry.contains("label") && entry["label"].is_string())
      label = QString::fromStdString(entry["label"].get<std::string>());
    auto* item = new QAction(label, menu);
    item->setData(index);
    // The first ten get shortcuts: index 0 is Ctrl+1, 8 is Ctrl+9 and 9 is Ctrl+0.
    if (index < 10) item->setShortcut(QKeySequence(Qt::CTRL | (index == 9 ? Qt::Key_0 : Qt::Key(Qt::Key_1 + index))));
    QObject::connect(item, &QAction::triggered, menu, [run, index] { run(index); });
    menu->insertAction(before, item);
    ++index;
  }
}

// Rebuilds the menu from nothing. Changes to recents_ do not call this themselves; they appear
// when the search button next opens the menu.
void ZPSearchField::configureMenu() {
  searchMenu_->clear();
  addSavedSearchesToMenu(searchMenu_, defaults_, [this](int tag) { manualSearch(tag); });
  searchMenu_->addSeparator();
  searchMenu_->addAction(guiString("menu.title.recentSearches"))->setEnabled(false);
  if (recents_.isEmpty()) {
    searchMenu_->addAction(guiString("menu.title.noRecentSearches"))->setEnabled(false);
  } else {
    for (const QString& recent : recents_)
      connect(searchMenu_->addAction(recent), &QAction::triggered, this, [this, recent] {
        setText(recent);
        userQuery_ = recent;
        if (owner_) owner_->performSearch();
      });
    searchMenu_->addSeparator();
    connect(searchMenu_->addAction(guiString("menu.title.clearRecents")), &QAction::triggered, this,
            &ZPSearchField::clearRecents);
  }
  connect(searchMenu_->addAction(guiString("menu.title.saveCurrentSearch")), &QAction::triggered, this,
          &ZPSearchField::saveSearch);
}

void ZPSearchField::manualSearch(int tag) {
  // The array is read again because it may have changed since the menu was built, so the tag is
  // checked against its present size.
  std::optional<platform::UserDefaults::Value> saved = defaults_.arrayForKey("ZPSavedSearches");
  if (!saved || tag < 0 || static_cast<size_t>(tag) >= saved->size()) {
    qWarning("Invalid saved search request.");
    return;
  }
  const auto& entry = (*saved)[static_cast<size_t>(tag)];
  if (!entry.is_object() || !entry.contains("query") || !entry["query"].is_string()) return;
  const QString query = QString::fromStdString(entry["query"].get<std::string>());
  setText(query);
  setCursorPosition(static_cast<int>(query.size()));
  userQuery_ = query;
  if (owner_) owner_->performSearch();
}

void ZPSearchField::saveSearch() {
  platform::UserDefaults::Value saved =
      defaults_.arrayForKey("ZPSavedSearches").value_or(platform::UserDefaults::Value::array());
  const std::string shown = text().toStdString();
  // Appending leaves the positions, and so the shortcuts, of earlier searches unchanged.
  saved.push_back({{"label", shown}, {"query", shown}});
  defaults_.setObject("ZPSavedSearches", std::move(saved));
}

void ZPSearchField::saveCurrentSearchToRecents() {
  const QString shown = text();
  if (shown.isEmpty()) return;
  // Removing the text before appending it keeps each search once, newest last; beyond
  // kMaximumRecents the oldest go from the front.
  recents_.removeAll(shown);
  recents_.append(shown);
  while (recents_.size() > kMaximumRecents) recents_.removeFirst();
}

void ZPSearchField::clearRecents() { recents_.clear(); }
