// SPDX-License-Identifier: MIT
#include "app/zp_url_scheme.h"

#include <gtest/gtest.h>

namespace zephnote::app {
namespace {

// Checks how x-zephnote URLs are read and turned into actions on notebooks, notes and defaults.
// Text goes through parseCommandURL to a command, a path and a raw query; urlPathParameters and
// urlParameters split the last two, and the remaining functions derive a notebook path, a title, a
// note key or changed defaults. This helper reports a URL that fails to parse and returns an empty
// CommandURL, so the test can go on.
CommandURL parsed(std::string_view text) {
  std::optional<CommandURL> url = parseCommandURL(text);
  EXPECT_TRUE(url) << text;
  return url.value_or(CommandURL{});
}

TEST(URLScheme, ReadsCommandPathAndQuery) {
  const CommandURL url = parsed("x-zephnote://find/meeting%20room/notes?txt=a%26b#top");
  EXPECT_EQ(url.command, "find");
  EXPECT_EQ(url.path, "/meeting room/notes");
  // The path is decoded but the query is not: decoding "%26" this early would turn it into a
  // separator between parameters. The "#top" part is dropped.
  EXPECT_EQ(url.query, "txt=a%26b");
  EXPECT_EQ(urlPathParameters(url), (std::vector<std::string>{"meeting room", "notes"}));
  EXPECT_TRUE(urlPathParameters(parsed("x-zephnote://find/")).empty());
  EXPECT_TRUE(urlPathParameters(parsed("x-zephnote://find")).empty());

  // These four are refused for another scheme, a missing "//", an empty command and a bad percent
  // escape.
  EXPECT_FALSE(parseCommandURL("https://find?txt=a"));
  EXPECT_FALSE(parseCommandURL("x-zephnote:find?txt=a"));
  EXPECT_FALSE(parseCommandURL("x-zephnote://?txt=a"));
  EXPECT_FALSE(parseCommandURL("x-zephnote://find/%zz"));
  EXPECT_TRUE(isURLCommand("defaults"));
  EXPECT_FALSE(isURLCommand("Open"));  // compared exactly
}

TEST(URLScheme, QueryPiecesFollowTheirRules) {
  struct Case {
    const char* query;
    URLParameters expected;
  };
  const Case cases[] = {
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"a=&b", {}},                           // an empty value and a piece without "=" are skipped
      {"a=x=y", {{"a", "x"}}},                // text after a second "=" is dropped
      {"a=1&a=2", {{"a", "2"}}},              // the later piece wins
      {"a%20b=c%20d", {{"a%20b", "c d"}}},    // keys as written, values decoded
      {"a=%zz&b=ok", {{"b", "ok"}}},          // an undecodable value gives no entry
  };
  for (const Case& c : cases) {
    // Built by hand, so the query reaches urlParameters exactly as written in the table.
    CommandURL url{"find", "", c.query};
    EXPECT_EQ(urlParameters(url), c.expected) << c.query;
  }
}

TEST(URLScheme, NotebookPathsExpandTheHomeFolderAndStayStandard) {
  const std::string home = homeFolderPrefix("/home/ann");
  EXPECT_EQ(home, "/home/ann/");
  // A home inside an application container is cut back to the user's own, so "~" means the same
  // folder in both cases.
  EXPECT_EQ(homeFolderPrefix("/home/ann/Library/Containers/org.zephnote/Data"), "/home/ann/");

  struct Case {
    const char* url;
    std::optional<std::filesystem::path> expected;
  };
  // "~/" is replaced by the home prefix, "path" wins over "notebook", and the result is
  // normalized: "/a/b/../c/./" becomes "/a/c". What is still relative gives no path.
  const Case cases[] = {
      {"x-zephnote://open?path=~/Notes&note=Plan", "/home/ann/Notes"},
      {"x-zephnote://open?notebook=%2Fsrv%2Fteam%20notes", "/srv/team notes"},
      {"x-zephnote://open?path=/a/b/../c/./&notebook=/ignored", "/a/c"},
      {"x-zephnote://open/~/Notes?note=Plan", "/home/ann/Notes"},
      {"x-zephnote://open/srv/notes", std::nullopt},  // path parameters join without a leading "/"
      {"x-zephnote://open?path=relative/notes", std::nullopt},
      {"x-zephnote://open", std::nullopt},
  };
  for (const Case& c : cases) {
    const CommandURL url = parsed(c.url);
    EXPECT_EQ(notebookPathFromURL(url, urlParameters(url), home), c.expected) << c.url;
  }
}

TEST(URLScheme, MakeTitlesAreWholeWordsWithinTheLimit) {
  const std::string sixty(60, 'x');
  // Sixty characters still fit; the same kind of word with 61, at the end of this test, does not.
  EXPECT_EQ(makeTitle({}, sixty + "\nbody"), sixty);
  EXPECT_EQ(makeTitle({{"title", "Given"}}, "First line\nbody"), "Given");
  EXPECT_EQ(makeTitle({}, "First line\r\nbody"), "First line");

  // Each word carries its own offset: "word0 word6 word12 ...". Words end after 39, 46, 53 and 60
  // characters, so a title within the bounds below has 46 or 53.
  std::string hundred;
  while (hundred.size() < 100) hundred += "word" + std::to_string(hundred.size()) + " ";
  const std::string title = makeTitle({}, hundred);
  EXPECT_LE(title.size(), 58u);
  EXPECT_GT(title.size(), 40u);
  EXPECT_EQ(hundred.compare(0, title.size(), title), 0);
  EXPECT_EQ(hundred[title.size()], ' ');  // cut at a word's end

  EXPECT_EQ(makeTitle({}, std::string(61, 'y')), "");  // one word too long gives no title
}

TEST(URLScheme, NoteKeysNeverLeaveTheNotebook) {
  // The ".." parts are removed rather than resolved, so a title of nothing else gives an empty
  // key.
  EXPECT_EQ(noteKeyForTitle("../../x"), "x");
  EXPECT_EQ(noteKeyForTitle("/etc/passwd"), "etc/passwd");
  EXPECT_EQ(noteKeyForTitle("Projects/./Plan"), "Projects/Plan");
  EXPECT_EQ(noteKeyForTitle(".."), "");
}

TEST(URLScheme, DefaultsChangeOnlyKeysThatExistInTheirType) {
  platform::UserDefaults defaults("");
  // The registered values supply the types: "no" becomes false for a boolean and a comma list
  // becomes a trimmed array, while the number's new value stays the string "14".
  defaults.registerDefaults({{"GWAllowWikiLinks", true},
                             {"ZPSavedSearches", nlohmann::json::array({"a"})},
                             {"ZPFontSize", 12},
                             {"GWPrintTheme", "Printing"}});
  const URLParameters parameters = {{"GWAllowWikiLinks", "no"},
                                    {"ZPSavedSearches", " one , two,three "},
                                    {"ZPFontSize", "14"},
                                    {"GWPrintTheme", "Nord"},
                                    {"NoSuchKey", "1"}};
  std::map<std::string, nlohmann::json> written;
  for (const DefaultsChange& change : defaultsChanges(parameters, defaults)) written[change.key] = change.value;
  // Uses count because operator[] would insert the missing key and spoil the size check at the
  // end.
  EXPECT_EQ(written.count("NoSuchKey"), 0u);
  EXPECT_EQ(written["GWAllowWikiLinks"], false);
  EXPECT_EQ(written["ZPSavedSearches"], nlohmann::json::array({"one", "two", "three"}));
  EXPECT_EQ(written["ZPFontSize"], "14");
  EXPECT_EQ(written["GWPrintTheme"], "Nord");
  EXPECT_EQ(written.size(), 4u);
}

}  // namespace
}  // namespace zephnote::app
