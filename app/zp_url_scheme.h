// SPDX-License-Identifier: MIT
// The x-zephnote URL scheme as other programs, links in notes and the user's scripts
// send it: "x-zephnote://COMMAND[/PATH][?KEY=VALUE&...]". This is the reading of such a
// URL (no Qt): its command, its query and path parameters, the notebook it names, the
// title a make command gives its note, and what a defaults command would write. The
// application acts on what it reads here (zp_url_handler).
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/user_defaults.h"

namespace zephnote::app {

inline constexpr std::string_view kURLScheme = "x-zephnote";

// The commands the scheme knows, compared exactly; any other host is ignored.
bool isURLCommand(std::string_view command);

struct CommandURL {
  std::string command;  // the host
  std::string path;     // percent-decoded, from its leading "/"
  std::string query;    // as written, without the "?"
};

// Nothing when the text is not an x-zephnote URL with a host, or its path cannot be
// decoded.
std::optional<CommandURL> parseCommandURL(std::string_view url);

// Percent escapes decoded; nothing when an escape is not two hexadecimal digits.
std::optional<std::string> percentDecoded(std::string_view text);

using URLParameters = std::map<std::string, std::string>;

// The query split at "&" and each piece at "=": a piece without "=", or with nothing
// after it, is skipped; the key is taken as written and the value percent-decoded
// (text after a second "=" is dropped; a value that cannot be decoded is skipped); a
// later piece with the same key wins.
URLParameters urlParameters(const CommandURL& url);
// The path's components after the leading "/"; none when there is only that one.
std::vector<std::string> urlPathParameters(const CommandURL& url);
std::optional<std::string> getParameter(std::string_view key, const URLParameters& parameters);

// The user's home folder with a "/" after it, as a leading "~" expands to: when the
// program runs in a sandbox container ("/Library/Containers/" in the path) the path is
// cut there, leaving the real home folder.
std::string homeFolderPrefix(std::string_view home);

// The notebook folder a URL names: "path", else "notebook", else the path parameters
// joined with "/"; a leading "~" expanded; decoded once more and made standard ("."
// and ".." resolved). Nothing when none is given, when it cannot be decoded, or when
// it is not an absolute path.
std::optional<std::filesystem::path> notebookPathFromURL(const CommandURL& url, const URLParameters& parameters,
                                                         std::string_view homePrefix);

// Longest first line a make command takes whole as its title; a longer one is cut
// at whitespace to the words that fit.
inline constexpr std::size_t kMakeTitleMaxLength = 60;

// The title of the note a make command creates: "title", else the text's first line,
// cut at word boundaries to at most 58 characters when it is longer than 60. Empty
// when neither gives one.
std::string makeTitle(const URLParameters& parameters, std::string_view text);

// A note key that stays inside the notebook whatever the title holds: "/" still makes
// folders, but empty, "." and ".." components are dropped.
std::string noteKeyForTitle(std::string_view title);

// One value a defaults command would write, in the type of the key's present value.
struct DefaultsChange {
  std::string key;
  platform::UserDefaults::Value value;
};

// What a defaults URL's parameters would write: only keys the defaults already have
// (set or registered); a string stays a string, a boolean reads the text as the
// platform does, an array takes the text's comma-separated pieces trimmed, anything
// else becomes the text itself.
std::vector<DefaultsChange> defaultsChanges(const URLParameters& parameters, const platform::UserDefaults& defaults);

}  // namespace zephnote::app
