// SPDX-License-Identifier: MIT
#include "app/zp_url_scheme.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace zephnote::app {
namespace {

// Matched exactly, lower case included. A name added here also needs a branch in
// ZPURLHandler::handleURL, or the URL is accepted and nothing is done.
constexpr std::array<std::string_view, 6> kCommands = {"open", "find", "wiki", "make", "addtheme", "defaults"};

// Answers -1 for a character that is no hex digit, which percentDecoded takes as a broken escape.
int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The pieces are views into the given text, so that text must outlive them. Empty pieces are kept
// and there is at least one: "a//b" gives "a", "" and "b", and an empty text gives one empty
// piece.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

// Whitespace as a title is cut at: ASCII blanks and the Unicode space separators that
// notes commonly hold (no-break, thin and ideographic spaces).
bool isWhitespaceAt(std::string_view text, std::size_t at, std::size_t& length) {
  const auto c = static_cast<unsigned char>(text[at]);
  length = 1;
  if (c == ' ' || c == '\t') return true;
  // These are UTF-8 sequences of two or three bytes, which is why the length is handed back: the
  // caller must step over the whole sequence, not one byte.
  constexpr std::array<std::string_view, 4> kWide = {"\xC2\xA0", "\xE2\x80\x89", "\xE2\x80\xAF", "\xE3\x80\x80"};
  for (std::string_view wide : kWide)
    if (text.substr(at, wide.size()) == wide) {
      length = wide.size();
      return true;
    }
  return false;
}

// Characters, not bytes: the title's limits count what the user sees.
std::size_t characterCount(std::string_view text) {
  // Every UTF-8 continuation byte has the top bits 10, so counting the other bytes counts code
  // points: "é" is two bytes but counts as 1. A separate combining mark counts on its own.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The first line: up to any newline character (line feed, carriage return, vertical
// tab, form feed, next line, line and paragraph separators).
std::string_view firstLine(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || c == '\r' || c == '\v' || c == '\f') return text.substr(0, i);
    // substr shortens itself near the end of the text, so these comparisons cannot read past it.
    if (text.substr(i, 2) == "\xC2\x85" || text.substr(i, 3) == "\xE2\x80\xA8" || text.substr(i, 3) == "\xE2\x80\xA9")
      return text.substr(0, i);
  }
  return text;
}

std::string trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// The platform's reading of a boolean text: leading whitespace skipped, then "Y", "y",
// "T", "t" or a digit 1-9 is true.
bool textBoolValue(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
  // One sign and any leading zeros are skipped too, so "-01" is true while "0", "+" and the empty
  // text are false.
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  while (at < text.size() && text[at] == '0') ++at;
  if (at >= text.size()) return false;
  const char c = text[at];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

}  // namespace

bool isURLCommand(std::string_view command) {
  return std::find(kCommands.begin(), kCommands.end(), command) != kCommands.end();
}

// Decodes the whole text or nothing: one broken escape fails it all. A "+" stays a plus sign and
// is not read as a space.
std::optional<std::string> percentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // The percent sign and two digits need three bytes; this keeps the reads below inside the
    // text.
    if (text.size() - i < 3) return std::nullopt;
    const int high = hexValue(static_cast<unsigned char>(text[i + 1]));
    const int low = hexValue(static_cast<unsigned char>(text[i + 2]));
    if (high < 0 || low < 0) return std::nullopt;
    // "%2F" gives 2 * 16 + 15 = 47, the slash. The result is a raw byte, so a character of several
    // bytes is put together from several escapes.
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

std::optional<CommandURL> parseCommandURL(std::string_view url) {
  const std::string prefix = std::string(kURLScheme) + "://";
  if (url.substr(0, prefix.size()) != prefix) return std::nullopt;
  url.remove_prefix(prefix.size());
  // Cut before the query is looked for, so a "?" inside the fragment does not start one.
  if (const std::size_t fragment = url.find('#'); fragment != std::string_view::npos) url = url.substr(0, fragment);
  CommandURL parsed;
  const std::size_t question = url.find('?');
  if (question != std::string_view::npos) {
    // Kept encoded on purpose of splitting: urlParameters must cut at "&" and "=" before it
    // decodes, or an escaped "%26" in a value would end that value.
    parsed.query = std::string(url.substr(question + 1));
    url = url.substr(0, question);
  }
  const std::size_t slash = url.find('/');
  parsed.command = std::string(url.substr(0, slash));
  if (parsed.command.empty()) return std::nullopt;
  if (slash != std::string_view::npos) {
    // The path is decoded as a whole before it is split, so an escaped "%2F" separates components
    // like a plain slash.
    std::optional<std::string> path = percentDecoded(url.substr(slash));
    if (!path) return std::nullopt;
    parsed.path = std::move(*path);
  }
  return parsed;
}

URLParameters urlParameters(const CommandURL& url) {
  URLParameters parameters;
  if (url.query.empty()) return parameters;
  for (std::string_view piece : split(url.query, '&')) {
    const std::vector<std::string_view> parts = split(piece, '=');
    // Pieces without "=" or with an empty value give no entry. A value ends at the next raw "=",
    // so "a=b=c" stores "b"; a literal one has to be written "%3D".
    if (parts.size() < 2 || parts[1].empty()) continue;
    std::optional<std::string> value = percentDecoded(parts[1]);
    if (!value) continue;  // an escape that cannot be decoded gives no entry
    // The name is used as written, without decoding, and a repeated name keeps its last decodable
    // value.
    parameters[std::string(parts[0])] = std::move(*value);
  }
  return parameters;
}

std::vector<std::string> urlPathParameters(const CommandURL& url) {
  std::vector<std::string> components;
  for (std::string_view piece : split(url.path, '/'))
    if (!piece.empty()) components.emplace_back(piece);
  return components;
}

std::optional<std::string> getParameter(std::string_view key, const URLParameters& parameters) {
  const auto found = parameters.find(std::string(key));
  if (found == parameters.end()) return std::nullopt;
  return found->second;
}

std::string homeFolderPrefix(std::string_view home) {
  std::string prefix(home);
  if (prefix.empty() || prefix.back() != '/') prefix.push_back('/');
  constexpr std::string_view kContainers = "/Library/Containers/";
  // Inside an app container, the prefix goes back to the real home folder:
  // "/Users/me/Library/Containers/x/Data/" becomes "/Users/me/". The +1 keeps the slash that
  // callers rely on.
  if (const std::size_t at = prefix.find(kContainers); at != std::string::npos) prefix.resize(at + 1);
  return prefix;
}

// The "path" parameter wins over "notebook", and the URL's own path is used when neither is given.
// The result is absolute and normalized by text alone; whether it exists is left to the caller.
std::optional<std::filesystem::path> notebookPathFromURL(const CommandURL& url, const URLParameters& parameters,
                                                         std::string_view homePrefix) {
  std::optional<std::string> text = getParameter("path", parameters);
  if (!text) text = getParameter("notebook", parameters);
  if (!text) {
    const std::vector<std::string> components = urlPathParameters(url);
    if (components.empty()) return std::nullopt;
    std::string joined;
    for (const std::string& component : components) joined += (joined.empty() ? "" : "/") + component;
    text = joined;
  }
  if (text->empty()) return std::nullopt;
  // Drops "~/" and lets the prefix supply the slash: "~/Notes" with "/home/me/" gives
  // "/home/me/Notes". The min is for a lone "~", where substr(2) would throw.
  if (text->front() == '~') *text = std::string(homePrefix) + text->substr(std::min<std::size_t>(2, text->size()));
  // A second decoding, after the one done while the URL was read, so a literal percent sign in a
  // folder name must be encoded twice, as "%2525".
  const std::optional<std::string> decoded = percentDecoded(*text);
  if (!decoded) return std::nullopt;
  std::filesystem::path path = std::filesystem::path(*decoded).lexically_normal();
  // A relative path would name a folder by the program's working folder: no notebook.
  if (!path.is_absolute()) return std::nullopt;
  // A trailing slash leaves an empty file name, so "/a/b/" becomes "/a/b". ZPURLHandler::open
  // relies on this when it splits a file path into folder and note.
  if (path.has_parent_path() && !path.has_filename()) path = path.parent_path();
  return path;
}

std::string makeTitle(const URLParameters& parameters, std::string_view text) {
  // A given title is taken whole; the length limit applies just to titles cut from the text.
  if (std::optional<std::string> title = getParameter("title", parameters)) return *title;
  const std::string_view line = firstLine(text);
  if (characterCount(line) <= kMakeTitleMaxLength) return std::string(line);
  // Words taken while count + word + 1 < 60, every piece between whitespace counted
  // (empty ones too), joined with single spaces.
  std::string title;
  // The count holds each taken piece plus one for its space. With pieces of 30, 20 and 10
  // characters it goes to 31, then 52; the third would make 63, so the title ends after two
  // pieces, at 51 characters.
  std::size_t count = 0;
  std::size_t start = 0;
  bool first = true;
  for (std::size_t at = 0;; ++at) {
    std::size_t blank = 0;
    // The end of the line closes the last piece as whitespace would, so the loop runs once more
    // past the final byte.
    const bool end = at >= line.size();
    if (!end && !isWhitespaceAt(line, at, blank)) continue;
    const std::string_view piece = line.substr(start, at - start);
    const std::size_t length = characterCount(piece);
    if (count + length + 1 >= kMakeTitleMaxLength) break;
    count += length + 1;
    if (!first) title.push_back(' ');
    title += piece;
    first = false;
    if (end) break;
    // Moves to the last byte of the whitespace, and the loop's own ++at then reaches the next
    // piece. A three-byte space at 5 sets at to 7 and start to 8.
    at += blank - 1;
    start = at + 1;
  }
  return title;
}

std::string noteKeyForTitle(std::string_view title) {
  std::string key;
  for (std::string_view component : split(title, '/')) {
    // Dot components are dropped, not resolved: "/a/../b" gives "a/b". With no "..", no leading
    // slash and no empty component, the key stays below the notebook folder. The result may be
    // empty, which callers must check.
    if (component.empty() || component == "." || component == "..") continue;
    if (!key.empty()) key.push_back('/');
    key += component;
  }
  return key;
}

// The type of the value now stored decides how the URL's text is read, so a boolean stays a
// boolean and a list stays a list.
std::vector<DefaultsChange> defaultsChanges(const URLParameters& parameters, const platform::UserDefaults& defaults) {
  std::vector<DefaultsChange> changes;
  for (const auto& [key, text] : parameters) {
    const std::optional<platform::UserDefaults::Value> present = defaults.objectForKey(key);
    if (!present || present->is_null()) continue;  // never creates a key
    platform::UserDefaults::Value value;
    if (present->is_string()) {
      value = text;
    } else if (present->is_boolean()) {
      value = textBoolValue(text);
    } else if (present->is_array()) {
      value = platform::UserDefaults::Value::array();
      // Blanks around each piece go, but empty pieces stay: "a, b,,c" gives "a", "b", "" and "c".
      for (std::string_view piece : split(text, ',')) value.push_back(trimmed(piece));
    } else {
      value = text;  // a number default is thus written as text
    }
    changes.push_back({key, std::move(value)});
  }
  return changes;
}

}  // namespace zephnote::app
