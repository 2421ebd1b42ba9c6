// SPDX-License-Identifier: MIT
// Acts on an x-zephnote URL (zp_url_scheme reads it): open a notebook or a note, type
// a search or a wiki link into the front notebook, make a note, install an editor
// theme or a preview style sheet, change settings. A URL can come from any web page
// or program, so a note it makes stays inside its notebook, and the two commands that
// change the application for good (addtheme, defaults) say what they will change and
// act only when the user agrees.
#pragma once

#include <QString>

#include <functional>
#include <string>

#include "app/zp_url_scheme.h"

class GWResourceManager;
class ZPDocumentController;
namespace platform {
class UserDefaults;
}

class ZPURLHandler {
 public:
  // Asks the user; true to go on. The default asks with a dialog.
  using Confirm = std::function<bool(const QString& question, const QString& details)>;

  ZPURLHandler(ZPDocumentController& documents, platform::UserDefaults& defaults, GWResourceManager* resources,
               std::string homePrefix, Confirm confirm = {});

  // False when the text is not a URL of one of the scheme's commands.
  bool handleURL(const std::string& text);

 private:
  void open(const zephnote::app::CommandURL& url, const zephnote::app::URLParameters& parameters);
  void typeIntoFrontNotebook(const zephnote::app::CommandURL& url, const zephnote::app::URLParameters& parameters,
                             const char* key, bool decodeAgain);
  void make(const zephnote::app::CommandURL& url, const zephnote::app::URLParameters& parameters);
  void addTheme(const zephnote::app::URLParameters& parameters);
  void changeDefaults(const zephnote::app::URLParameters& parameters);

  ZPDocumentController& documents_;
  platform::UserDefaults& defaults_;
  GWResourceManager* resources_;
  std::string homePrefix_;
  Confirm confirm_;
};
