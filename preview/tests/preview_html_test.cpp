// SPDX-License-Identifier: MIT
#include "preview/gw_web_view.h"
#include "preview/preview_bridge.h"
#include "preview/preview_html.h"
#include "preview/preview_scheme.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QTemporaryDir>
#include <QVariantMap>

#include <filesystem>
#include <fstream>

using namespace preview;

// Checks the string and address helpers behind the preview page against exact values: building the
// page and its update scripts, mapping between page addresses and files on disk, filtering
// messages from the page, and expanding print header templates. Several tests are tables that
// stream the input on failure, so the failing row can be told from the rest. Where a helper can
// decline, its answer is an optional, so EXPECT_FALSE means refusal and not a false value. No page
// is loaded; the readable-folder test is the one that writes to disk, in a temporary folder.
TEST(PreviewHTML, TheScriptBlockGoesBeforeTheHeadsEndOrInFrontOfAFragment) {
    const PreviewFlags flags{true, false, true};
    // The flags are positional (highlighting, wiki links, math), so {true, false, true} has to
    // print in that order. The whole result is compared, so even the uneven spacing around the
    // equals signs counts.
    const std::string block =
        "<script>var shouldHighlight=true, shouldWikiLink=false, shouldRenderMath = true;</script><script>JS</script>\n";
    EXPECT_EQ(addJSToHTML("<html><head><title>t</title></head><body>x</body></html>", "JS", flags),
              "<html><head><title>t</title>" + block + "</head><body>x</body></html>");
    // A fragment has no head to insert into, so it gets a complete document with an empty body in
    // front and then follows the closing html tag unchanged.
    EXPECT_EQ(addJSToHTML("<p>x</p>", "JS", flags),
              "<!DOCTYPE html><html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\"><head>" + block +
                  "</head><body></body></html><p>x</p>");
}

TEST(PreviewHTML, TheBodyIsBetweenTheFirstBodyTags) {
    EXPECT_EQ(bodyOfHTML("<html><body><p>a</p></body></html>"), "<p>a</p>");
    // An empty body is still a body: the answer is an empty string, unlike the refusals below,
    // where a tag is absent or the closing one comes first.
    EXPECT_EQ(bodyOfHTML("<body></body>"), "");
    EXPECT_FALSE(bodyOfHTML("<p>no body</p></body>"));
    EXPECT_FALSE(bodyOfHTML("<body><p>never closed</p>"));
    EXPECT_FALSE(bodyOfHTML("</body><body>"));
}

TEST(PreviewHTML, EveryLineEndAndQuoteIsEscapedForAStringLiteral) {
    // E2 80 A8 and E2 80 A9 are the Unicode line and paragraph separators, which older JavaScript
    // does not accept raw inside a string literal. The dash shares their first two bytes, so the
    // third has to decide. Single quotes stay because the literal is written in double quotes.
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"a\\b", "a\\\\b"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"one\ntwo", "one\\ntwo"},
        {"cr\r\nlf", "cr\\r\\nlf"}, // a note with CR LF line ends
        {"sep\xE2\x80\xA8par\xE2\x80\xA9", "sep\\u2028par\\u2029"},
        {"\xE2\x80\x94 dash", "\xE2\x80\x94 dash"}, // other three-byte characters stay
        {"'single' </script>", "'single' </script>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(escapeForJavaScriptString(c.in), c.out) << c.in;
}

TEST(PreviewHTML, TheRefreshScriptSetsTheFlagsTheBodyAndParses) {
    const std::string script = refreshScript("<p>\"x\"</p>\n", {false, true, false});
    EXPECT_NE(script.find("var shouldHighlight = false, shouldWikiLink = true, shouldRenderMath = false;"),
              std::string::npos);
    EXPECT_NE(script.find("Preview.view.update(body, 0);"), std::string::npos);
    // The body is passed as the argument of a function expression, escaped as a literal. The
    // closing null makes the script's value null whatever the update returns.
    EXPECT_NE(script.find("})(\"<p>\\\"x\\\"</p>\\n\"); null;"), std::string::npos);
}

TEST(PreviewHTML, AChangeKeepsWholeCharactersAtBothEndsCountedInUTF16Units) {
    // The old text between prefix and suffix is what the middle replaces. For "<p>abc</p>" to
    // "<p>abXc</p>" that is 10 - 5 - 5 = 0 units, a pure insertion; for "<p>ac</p>" it is 10 - 4 -
    // 5 = 1 unit, the dropped "b". Prefix and suffix together may never exceed oldLength.
    const struct {
        const char *before, *after;
        size_t prefix, suffix, oldLength;
        const char* middle;
    } cases[] = {
        {"<p>abc</p>", "<p>abXc</p>", 5, 5, 10, "X"},
        {"<p>abc</p>", "<p>ac</p>", 4, 5, 10, ""},
        {"same", "same", 4, 0, 4, ""},
        {"", "<p>new</p>", 0, 0, 0, "<p>new</p>"},
        {"<p>old</p>", "", 0, 0, 10, ""},
        // "é" (C3 A9) becomes "ê" (C3 AA): the shared lead byte is not split off.
        {"<p>\xC3\xA9</p>", "<p>\xC3\xAA</p>", 3, 4, 8, "\xC3\xAA"},
        // "…" before the change counts one unit, "😀" after it two.
        {"\xE2\x80\xA6" "a\xF0\x9F\x98\x80", "\xE2\x80\xA6" "b\xF0\x9F\x98\x80", 1, 2, 4, "b"},
        // A repeated letter: the end does not overlap the start.
        {"aa", "aaa", 2, 0, 2, "a"},
    };
    for (const auto& c : cases) {
        const BodyChange change = changeBetweenBodies(c.before, c.after);
        EXPECT_EQ(change.prefix, c.prefix) << c.after;
        EXPECT_EQ(change.suffix, c.suffix) << c.after;
        EXPECT_EQ(change.oldLength, c.oldLength) << c.after;
        // The middle stays UTF-8 although the three counts are UTF-16 units, so its byte length
        // must not be mixed with them.
        EXPECT_EQ(change.middle, c.middle) << c.after;
    }
}

TEST(PreviewHTML, TheChangeScriptNamesBothVersionsAndTheEscapedText) {
    BodyChange change;
    change.prefix = 3;
    change.suffix = 4;
    change.oldLength = 9;
    change.middle = "\"a\"\n";
    // The five numbers differ, so swapped arguments would show: versions 7 and 8, then prefix 3,
    // suffix 4 and old length 9. The script's value is null if the page takes the change and false
    // if it does not.
    const std::string script = changeScript(change, {}, 7, 8);
    EXPECT_NE(script.find("Preview.view.change(7, 8, 3, 4, 9, \"\\\"a\\\"\\n\")) ? null : false;"),
              std::string::npos)
        << script;
}

TEST(PreviewScheme, OnlyThePackagedLibrariesAreServedFromTheScriptsFolder) {
    EXPECT_EQ(packagedFileForPath("/lib/katex/katex.min.js"), QString("/usr/share/javascript/katex/katex.min.js"));
    EXPECT_EQ(packagedFileForPath("/lib/mathjax/./MathJax.js"), QString("/usr/share/javascript/mathjax/MathJax.js"));
    // Refused are another library, paths that climb out with "..", a library folder without a
    // file, a name that merely begins with "katex", "/lib" further inside the path, and a double
    // slash that could turn the rest into an absolute path.
    for (const char* refused : {"/lib/jquery/jquery.js", "/lib/katex/../jquery/jquery.js", "/lib/../../etc/passwd",
                                "/lib/katex", "/lib/katexx/a.js", "/files/lib/katex/katex.min.js", "/lib//etc/passwd"})
        EXPECT_FALSE(packagedFileForPath(refused)) << refused;
}

TEST(PreviewScheme, FilesAreServedOnlyInsideTheReadableFolders) {
    QTemporaryDir root;
    const std::filesystem::path notes = root.path().toStdString() + "/Notes", secret = root.path().toStdString() + "/secret";
    std::filesystem::create_directories(notes / "img");
    std::filesystem::create_directories(secret);
    std::ofstream(notes / "img" / "a.png") << "png";
    std::ofstream(secret / "key") << "key";
    // The link's own path lies inside Notes, so comparing path text would accept it; the target
    // has to be resolved first.
    std::filesystem::create_symlink(secret / "key", notes / "link");
    const QStringList folders{QString::fromStdString(notes.string())};
    const QString base = "/files" + QString::fromStdString(notes.string());

    EXPECT_TRUE(readableFileForPath(base + "/img/a.png", folders));
    EXPECT_TRUE(readableFileForPath(base + "/img/../img/a.png", folders));
    EXPECT_FALSE(readableFileForPath(base + "/../secret/key", folders));
    EXPECT_FALSE(readableFileForPath(base + "/link", folders)) << "a link on disk leads out of the folder";
    EXPECT_FALSE(readableFileForPath(base + "/img", folders)) << "folders are not files";
    EXPECT_FALSE(readableFileForPath(base + "/img/a.png", {})) << "nothing is readable by default";
    EXPECT_FALSE(readableFileForPath(base + "2/img/a.png", folders)) << "Notes2 is not inside Notes";
}

TEST(PreviewScheme, ANotesPageAddressLeadsBackToItsFile) {
    const QUrl note = QUrl::fromLocalFile("/home/ann/My Notes/a b.md");
    const QUrl page = pageURLForNote(note);
    EXPECT_EQ(page.scheme(), "zpreview");
    EXPECT_EQ(page.path(), "/files/home/ann/My Notes/a b.md");
    // A page address repeats the file's full path after "/files", so an ordinary relative link
    // replaces just the last part and still maps to a neighbouring file, with its fragment kept.
    QUrl anchor = page.resolved(QUrl("other.md#top"));
    EXPECT_EQ(fileURLForPreviewURL(anchor), QUrl("file:///home/ann/My Notes/other.md#top"));
    EXPECT_EQ(pageURLForNote(QUrl()).path(), "/preview.html");
    EXPECT_FALSE(fileURLForPreviewURL(QUrl("zpreview://app/lib/katex/katex.min.js")));
    EXPECT_FALSE(fileURLForPreviewURL(QUrl("https://app/files/etc/passwd")));
}

TEST(PreviewBridge, OnlyTheTwoNamedMessagesWithNumbersPass) {
    auto map = [](std::initializer_list<std::pair<const char*, QVariant>> items) {
        QVariantMap m;
        for (const auto& [k, v] : items)
            m.insert(k, v);
        return QVariant(m);
    };
    const auto scroll = validatePreviewMessage(map({{"scrollY", 120.5}}));
    ASSERT_TRUE(scroll);
    EXPECT_EQ(scroll->userInfo(), nlohmann::json({{"scrollY", 120.5}}));
    const auto zoom = validatePreviewMessage(QVariant(QJsonObject{{"zoomChanged", 1}}));
    ASSERT_TRUE(zoom);
    EXPECT_EQ(zoom->userInfo(), nlohmann::json({{"zoomChanged", 1}}));

    // The string "12" and the value true would both convert to a number in a QVariant, so the
    // stored type has to be checked, not whether conversion works.
    const QVariant refused[] = {
        QVariant(),
        QVariant("scrollY"),
        QVariant(QVariantList{1, 2}),
        map({}),
        map({{"scrollY", "12"}}),
        map({{"scrollY", QVariant(true)}}),
        map({{"scrollY", std::numeric_limits<double>::infinity()}}),
        map({{"scrollY", 1}, {"zoomChanged", 1}}),
        map({{"zoomChanged", 2}}),
        map({{"openURL", "https://example.com"}}),
        map({{"scrollY", QVariant(QVariantMap{{"a", 1}})}}),
    };
    for (const QVariant& body : refused)
        EXPECT_FALSE(validatePreviewMessage(body)) << body.toString().toStdString();
}

TEST(GWWebView, HeaderTemplatesExpandFromTheStandardHeaderAndFooter) {
    // The title is what stands before the two tabs and the date what follows them; the page
    // numbers are read from the footer's "2 of 7".
    const QString header = "My Note\t\t14/12/2026", footer = "\t\t2 of 7";
    EXPECT_EQ(GWWebView::stringFromHeaderTemplate("%%TITLE\\t%%DATE", header, footer), "My Note\t14/12/2026");
    // The longer placeholder has to be recognised first: replacing %%PAGE inside %%PAGES would
    // print "2S" instead of "7".
    EXPECT_EQ(GWWebView::stringFromHeaderTemplate("\\t\\t%%PAGE of %%PAGES", header, footer), "\t\t2 of 7");
    EXPECT_EQ(GWWebView::stringFromHeaderTemplate("%author\\t%%TITLE", header, footer), "%author\tMy Note");
    // No two numbers after the two tabs: the page placeholders print as nothing.
    EXPECT_EQ(GWWebView::stringFromHeaderTemplate("[%%PAGE|%%PAGES]", header, "\t\tpage"), "[|]");
    EXPECT_EQ(GWWebView::stringFromHeaderTemplate("[%%TITLE]", "no tabs", footer), "[]");
}
