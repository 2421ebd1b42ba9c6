// SPDX-License-Identifier: MIT
#include "app/zp_navigator_model.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/user_defaults.h"
#include "textengine/completion.h"
#include "textengine/glyphwork.h"

namespace zephnote::app {
namespace {

namespace fs = std::filesystem;

// Turns the notebook records in the user defaults into the entries a list shows, and entries back
// into paths. A record is the key itself, prefix plus path, so listing scans the keys and
// forgetting removes them. entryForPath shortens a path against the home folder through
// relativePathTo, which builds on parentFolderOfPath; absolutePathForEntry goes the other way.
// matchingEntries narrows the entries with a fuzzy matcher, one query word at a time. No state is
// kept between calls, but purgeExpiredPaths and parentFolderOfPath look at the disk.
std::string standardized(const std::string& path) {
  // Works on the text alone, so links are not resolved and the path need not exist: "/a/b/../c/"
  // becomes "/a/c/", and the loop below makes it "/a/c".
  std::string out = fs::path(path).lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// "/a/b/" gives "/a", "/a" gives "/", and a bare name without a slash gives the empty string.
std::string withoutLastComponent(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The error-code overload does not throw; a path that cannot be examined counts as missing.
bool exists(const std::string& path) {
  std::error_code error;
  return fs::exists(path, error);
}

std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end != 0) out.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

struct GlyphworkFree {
  void operator()(_Glyphwork* gw) const { gw_free(gw, true); }
};

}  // namespace

std::vector<std::string> notebookPathList(const platform::UserDefaults& defaults) {
  std::vector<std::string> paths;
  const platform::UserDefaults::Value values = defaults.persistentDomain();
  // The strict size test skips a key that is the bare prefix with no path after it.
  for (const auto& [key, value] : values.items())
    if (key.size() > kKnownNotebookPrefix.size() && key.compare(0, kKnownNotebookPrefix.size(), kKnownNotebookPrefix) == 0)
      paths.push_back(key.substr(kKnownNotebookPrefix.size()));
  return paths;
}

void purgeExpiredPaths(platform::UserDefaults& defaults) {
  // The loop runs over a separate list of paths, so removing keys does not disturb it.
  for (const std::string& path : notebookPathList(defaults)) {
    std::error_code error;
    if (!fs::is_directory(path, error)) defaults.removeObjectForKey(std::string(kKnownNotebookPrefix) + path);
  }
}

void forgetNotebook(platform::UserDefaults& defaults, const std::string& entry, std::string_view homeFolder) {
  defaults.removeObjectForKey(std::string(kKnownNotebookPrefix) + standardized(absolutePathForEntry(entry, homeFolder)));
  // An entry outside the home folder is listed as recorded, so "/srv/notes/" needs this second
  // removal: the first one drops the key for "/srv/notes".
  defaults.removeObjectForKey(std::string(kKnownNotebookPrefix) + entry);
}

std::optional<std::string> parentFolderOfPath(const std::optional<std::string>& first,
                                              const std::optional<std::string>& second) {
  if (!first) return second;
  // Equal paths, or a first path alone, give the folder around it: "/a/b" gives "/a".
  if (!second || *second == *first) return withoutLastComponent(*first);
  const auto mismatch = std::mismatch(first->begin(), first->end(), second->begin(), second->end());
  std::string prefix(first->begin(), mismatch.first);
  if (prefix.size() < 2) return prefix;
  for (;;) {
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    // The common text may end inside a name. "/home/ursula" and "/home/u" share "/home/u", but the
    // next character is "r", not "/", so the search climbs to "/home".
    if (exists(prefix) && first->size() > prefix.size() && (*first)[prefix.size()] == '/') return prefix;
    prefix = withoutLastComponent(prefix);
    if (prefix.size() <= 1) return prefix;
  }
}

std::optional<std::string> relativePathTo(const std::optional<std::string>& path,
                                          const std::optional<std::string>& from) {
  if (!path || !from) return std::nullopt;
  const std::string target = standardized(*path);
  const std::string origin = standardized(*from);
  std::string common = standardized(parentFolderOfPath(target, origin).value_or("")) + "/";
  // The root already ends in a slash, so adding one gave "//".
  if (common == "//") common = "/";
  std::string remainder = target.size() > common.size() ? target.substr(common.size()) : std::string();
  std::string enclosing = withoutLastComponent(origin);
  if (enclosing != "/") enclosing += "/";
  if (enclosing == common) return "./" + remainder;
  if (common.size() < enclosing.size()) {
    std::string rest = enclosing.substr(common.size());
    while (rest.size() > 1) {
      rest = withoutLastComponent(rest);
      remainder = "../" + remainder;
    }
  }
  return remainder;
}

std::string relativePathForAbsolutePath(const std::string& path, std::string_view homeFolder) {
  std::string home(homeFolder);
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  // Measured against itself, "/home/u" would come out as "./u".
  if (path == home) return path;
  return relativePathTo(path, home).value_or(path);
}

std::string cleanPathName(std::string_view path) {
  constexpr std::string_view kMobileDocuments = "Library/Mobile Documents/";
  constexpr std::string_view kCloudDrive = "iCloud Drive/";
  if (path.substr(0, kMobileDocuments.size()) != kMobileDocuments) return std::string(path);
  std::string shown = std::string(kCloudDrive) + std::string(path.substr(kMobileDocuments.size()));
  constexpr std::string_view kCloudDocs = "iCloud Drive/com~apple~CloudDocs";
  // "Library/Mobile Documents/com~apple~CloudDocs/Notes" has become "iCloud
  // Drive/com~apple~CloudDocs/Notes" by now and ends as "iCloud Drive/Notes".
  if (shown.compare(0, kCloudDocs.size(), kCloudDocs) == 0) shown = "iCloud Drive" + shown.substr(kCloudDocs.size());
  return shown;
}

std::string entryForPath(const std::string& path, std::string_view homeFolder) {
  const std::string relative = relativePathForAbsolutePath(path, homeFolder);
  // Either prefix marks a path that is not below the home folder. Such a path stays absolute, and
  // its leading slash is what absolutePathForEntry recognizes.
  if (relative.compare(0, 2, "..") == 0 || relative.compare(0, 2, "./") == 0) return path;
  return relative;
}

std::string displayNameForPath(const std::string& path, std::string_view homeFolder) {
  return cleanPathName(entryForPath(path, homeFolder));
}

std::string absolutePathForEntry(const std::string& entry, std::string_view homeFolder) {
  if (!entry.empty() && entry.front() == '/') return entry;
  std::string home(homeFolder);
  if (home.empty() || home.back() != '/') home.push_back('/');
  return home + entry;
}

std::vector<std::string> matchingEntries(const std::vector<std::string>& entries, std::string_view query) {
  std::unique_ptr<_Glyphwork, GlyphworkFree> gw(gw_new("", 0, GLYPH_INTERNAL_COMPLETE));
  if (!gw) return {};
  for (const std::string& entry : entries) gw_add_custom_completion_word(gw.get(), entry.c_str());
  std::vector<std::string> matched;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = start;
    while (end < query.size() && query[end] != ' ' && query[end] != '\t' && query[end] != '\n' && query[end] != '\r')
      ++end;
    const std::string word(query.substr(start, end - start));
    std::unique_ptr<char, decltype(&std::free)> answer(
        gw_custom_fuzzy_completions(gw.get(), word.c_str(), true, true), &std::free);
    const std::vector<std::string> found = answer ? lines(answer.get()) : std::vector<std::string>{};
    if (!found.empty()) {
      if (matched.empty()) {
        matched = found;
      } else {
        // Removing from the earlier list, rather than taking the new one, keeps the order the
        // earlier word gave.
        std::erase_if(matched, [&](const std::string& entry) {
          return std::find(found.begin(), found.end(), entry) == found.end();
        });
      }
    }
    // Tested after the lookup, so an empty query still runs once, with an empty word.
    if (end >= query.size()) break;
    start = end + 1;
  }
  return matched;
}

}  // namespace zephnote::app
