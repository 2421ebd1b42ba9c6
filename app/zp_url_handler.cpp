// SPDX-License-Identifier: MIT
#include "app/zp_url_handler.h"

#include <QMessageBox>
#include <QtDebug>

#include <filesystem>

#include "app/zp_document_controller.h"
#include "app/zp_notebook_window.h"
#include "app/zp_search_field.h"
#include "appcore/shell/gw_resource_manager.h"
#include "platform/user_defaults.h"

using zephnote::app::CommandURL;
using zephnote::app::getParameter;
using zephnote::app::URLParameters;

namespace {

namespace fs = std::filesystem;

// Cancel is the default button, so a stray Return declines; any result other than Yes counts as a
// refusal.
bool askWithDialog(const QString& question, const QString& details) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Zephnote"), question, QMessageBox::Yes | QMessageBox::Cancel);
  box.setInformativeText(details);
  box.setDefaultButton(QMessageBox::Cancel);
  return box.exec() == QMessageBox::Yes;
}

// Joins the path's non-empty components without a leading slash: "/a//b" gives "a/b", and a URL
// without a path gives an empty string.
std::string joinedPathParameters(const CommandURL& url) {
  std::string joined;
  for (const std::string& component : zephnote::app::urlPathParameters(url))
    joined += (joined.empty() ? "" : "/") + component;
  return joined;
}

// Strings are shown without quotes; other values appear as JSON, such as true or ["a","b"].
QString shown(const platform::UserDefaults::Value& value) {
  return QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump());
}

}  // namespace

// homePrefix must end in "/", because notebookPathFromURL puts the rest of a "~/" path straight
// after it; homeFolderPrefix gives that form. An empty confirm is replaced by the dialog, so
// confirm_ can be called without a check. resources may be null, and addTheme then does nothing.
ZPURLHandler::ZPURLHandler(ZPDocumentController& documents, platform::UserDefaults& defaults,
                           GWResourceManager* resources, std::string homePrefix, Confirm confirm)
    : documents_(documents),
      defaults_(defaults),
      resources_(resources),
      homePrefix_(std::move(homePrefix)),
      confirm_(confirm ? std::move(confirm) : Confirm(askWithDialog)) {}

// True means the command was recognised, not that it had an effect: an open of a missing folder or
// a declined question still answers true.
bool ZPURLHandler::handleURL(const std::string& text) {
  const std::optional<CommandURL> url = zephnote::app::parseCommandURL(text);
  if (!url || !zephnote::app::isURLCommand(url->command)) return false;
  const URLParameters parameters = zephnote::app::urlParameters(*url);
  if (url->command == "open") open(*url, parameters);
  else if (url->command == "find") typeIntoFrontNotebook(*url, parameters, "txt", false);
  else if (url->command == "wiki") typeIntoFrontNotebook(*url, parameters, "link", true);
  else if (url->command == "make") make(*url, parameters);
  else if (url->command == "addtheme") addTheme(parameters);
  else if (url->command == "defaults") changeDefaults(parameters);
  return true;
}

void ZPURLHandler::open(const CommandURL& url, const URLParameters& parameters) {
  std::optional<fs::path> path = zephnote::app::notebookPathFromURL(url, parameters, homePrefix_);
  std::error_code error;
  if (!path || !fs::exists(*path, error)) return;
  // "note" wins over "txt"; with neither, the name stays empty and just the notebook is asked for.
  std::string note = getParameter("note", parameters).value_or(getParameter("txt", parameters).value_or(""));
  if (!fs::is_directory(*path, error)) {
    note = path->filename().string();
    path = path->parent_path();
  }
  documents_.openNotebook(path->string(), QString::fromStdString(note));
}

// Shared by find and wiki, which differ in the parameter they read and in whether the text is
// decoded a second time. Without an open notebook window, nothing happens.
void ZPURLHandler::typeIntoFrontNotebook(const CommandURL& url, const URLParameters& parameters, const char* key,
                                         bool decodeAgain) {
  ZPNotebookWindow* window = documents_.frontWindow();
  if (!window) return;
  // An empty value such as "txt=" never becomes a parameter, so it falls back to the path just as
  // a missing one does.
  std::string text = getParameter(key, parameters).value_or(joinedPathParameters(url));
  if (text.empty()) return;
  // The text was already decoded once while the URL was read. This second pass turns
  // "My%2520Note", by then "My%20Note", into "My Note"; a broken escape at this stage drops the
  // command.
  if (decodeAgain) {
    const std::optional<std::string> decoded = zephnote::app::percentDecoded(text);
    if (!decoded) return;
    text = *decoded;
  }
  window->show();
  window->raise();
  window->activateWindow();
  window->folderViewController()->moveFocusToSearchField();
  window->folderViewController()->searchField()->simulateTypedSearch(QString::fromStdString(text));
}

// The text is required, while the notebook is optional: without a usable notebook path the note
// goes to the front window. Everything is checked before a window is opened or the search cleared,
// so a refused request leaves the view as it was.
void ZPURLHandler::make(const CommandURL& url, const URLParameters& parameters) {
  const std::optional<std::string> text = getParameter("txt", parameters);
  const std::optional<fs::path> notebook = zephnote::app::notebookPathFromURL(url, parameters, homePrefix_);
  ZPNotebookWindow* window = documents_.frontWindow();
  if (!text || (!notebook && !window)) return;
  // A title may hold "/" (folders inside the notebook) but never lead out of it.
  const std::string key = zephnote::app::noteKeyForTitle(zephnote::app::makeTitle(parameters, *text));
  // Happens when the title has no usable component, for example "../", or when the text starts
  // with a newline and no title is given.
  if (key.empty()) {
    qInfo("Missing parameter");
    return;
  }
  // The folder must already be there; a URL can add a note to a notebook but does not create the
  // notebook.
  if (notebook) {
    std::error_code error;
    if (!fs::exists(*notebook, error)) {
      qInfo("Notebook folder doesn't exist: %s", notebook->c_str());
      return;
    }
    if (!fs::is_directory(*notebook, error)) {
      qInfo("Notebook is not a folder: %s", notebook->c_str());
      return;
    }
    window = documents_.openNotebook(notebook->string());
  }
  ZPFolderViewController* controller = window->folderViewController();
  controller->searchField()->clearSearch();
  controller->createFileWithKey(key, *text);
}

// Needs a name and exactly one of css and theme. These checks come before the question, so the
// user is not asked about a request that would then be turned down.
void ZPURLHandler::addTheme(const URLParameters& parameters) {
  const std::optional<std::string> name = getParameter("name", parameters);
  const std::optional<std::string> css = getParameter("css", parameters);
  const std::optional<std::string> theme = getParameter("theme", parameters);
  if (!name) {
    qInfo("Theme/CSS specified, but missing 'name' parameter");
    return;
  }
  if (!css && !theme) {
    qInfo("Missing both theme and css parameters");
    return;
  }
  if (css && theme) {
    qInfo("Both css and theme specified; only one allowed");
    return;
  }
  if (!resources_) return;
  const QString quotedName = QStringLiteral("\u201C%1\u201D").arg(QString::fromStdString(*name));
  const QString question = theme ? QStringLiteral("Install the editor theme %1 from a link?").arg(quotedName)
                                 : QStringLiteral("Install the preview style sheet %1 from a link?").arg(quotedName);
  const QString details =
      QStringLiteral("A web page or another program asks to add it to your %1. Install it only if you trust "
                     "where the link came from.")
          .arg(theme ? QStringLiteral("editor themes") : QStringLiteral("preview style sheets"));
  // Nothing is installed or changed above this point; keep it ahead of both install calls.
  if (!confirm_(question, details)) return;
  if (theme) {
    resources_->installTheme(QString::fromStdString(*theme), QString::fromStdString(*name));
    resources_->updateThemeMenu();
  } else {
    resources_->installCSS(QString::fromStdString(*css), QString::fromStdString(*name));
    resources_->updateCSSMenu();
  }
}

// The list of changes is worked out once, shown, and then written from the same list, so what is
// stored is what the user agreed to. Keys that defaultsChanges leaves out appear in neither place.
void ZPURLHandler::changeDefaults(const URLParameters& parameters) {
  const std::vector<zephnote::app::DefaultsChange> changes = zephnote::app::defaultsChanges(parameters, defaults_);
  if (changes.empty()) return;
  QString details;
  for (const zephnote::app::DefaultsChange& change : changes) {
    const QString before = shown(defaults_.objectForKey(change.key).value_or(platform::UserDefaults::Value()));
    // One line per setting with its old and new value, such as "showTags: true → false"; the
    // trailing newline is trimmed before the dialog.
    details += QStringLiteral("%1: %2 \u2192 %3\n")
                   .arg(QString::fromStdString(change.key), before, shown(change.value));
  }
  const QString question = changes.size() == 1
                               ? QStringLiteral("Change a setting from a link?")
                               : QStringLiteral("Change %1 settings from a link?").arg(changes.size());
  if (!confirm_(question, details.trimmed())) return;
  // One answer covers the whole list: either every change shown is written or none is.
  for (const zephnote::app::DefaultsChange& change : changes) defaults_.setObject(change.key, change.value);
}
