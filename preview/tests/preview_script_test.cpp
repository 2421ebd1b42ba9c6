// SPDX-License-Identifier: MIT
// The preview page's script outside a page: its split of body HTML into the top-level
// nodes an update replaces, run in a bare JavaScript engine.
#include <gtest/gtest.h>

#include <QFile>
#include <QJSEngine>
#include <QStringList>

#include <vector>

namespace {

class PreviewScript : public ::testing::Test {
  protected:
    void SetUp() override {
        QFile file(QStringLiteral(":/preview/preview.js"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QJSValue result = engine_.evaluate(QString::fromUtf8(file.readAll()));
        ASSERT_FALSE(result.isError()) << result.toString().toStdString();
        ends_ = engine_.globalObject().property("Preview").property("html").property("topLevelEnds");
        ASSERT_TRUE(ends_.isCallable());
    }

    // The ends the script finds, or nothing when it refuses the HTML.
    std::optional<std::vector<int>> topLevelEnds(const QString& html) {
        const QJSValue answer = ends_.call({html});
        EXPECT_FALSE(answer.isError()) << answer.toString().toStdString();
        if (answer.isNull())
            return std::nullopt;
        std::vector<int> ends;
        for (int i = 0, n = answer.property("length").toInt(); i < n; ++i)
            ends.push_back(answer.property(i).toInt());
        return ends;
    }

    QJSEngine engine_;
    QJSValue ends_;
};

TEST_F(PreviewScript, BodyHTMLSplitsIntoItsTopLevelNodes) {
    // Each case is the body cut into its top-level nodes.
    const QStringList cases[] = {
        {"<p>a</p>", "\n", "<p>b</p>"},
        {"<ul>\n<li>one</li>\n\n<li>two <em>x</em></li>\n</ul>", "\n\n", "<p>after</p>"},
        {"<!-- a comment with <p> -->", "<p>x</p>"},
        {"<script>if (a<b) s='<div>';</script>", "<p>x</p>"},
        {"<STYLE>p > em {}</STYLE>", "<p>x</p>"},
        {"<p title=\"a>b\" data-x='c>d'>x</p>", "<hr>", "<img src=\"p.png\">", "<br/>"},
        {"<div><div>inner</div></div>", "<p>y</p>"},
        {"text before ", "<p>y</p>", " text after"},
        {"<p>a<span id=\"ORVHTMLSCROLLPOINT\" style=\"font-size:0\">.</span></p>"},
        // Text that reads as a tag nobody closes ends with the element around it, as
        // the browser's parser ends it; a closing tag for nothing open inside is dropped.
        {"<h3>find(roots: Array<string>): Promise<Repos></h3>", "\n\n", "<p>next</p>"},
        {"<ul>\n<li>mention (@<username>)</li>\n<li>b</li>\n</ul>", "<p>x</p>"},
        {"<p>a </em> b</p>", "<p>c</p>"},
        {"<SCRIPT>x = '</scriptx>';</script >", "<p>x</p>"},
        {},
    };
    for (const QStringList& nodes : cases) {
        std::vector<int> expected;
        int at = 0;
        for (const QString& node : nodes)
            expected.push_back(at += node.size());
        EXPECT_EQ(topLevelEnds(nodes.join(QString())), expected) << nodes.join(u'|').toStdString();
    }
}

TEST_F(PreviewScript, HTMLThatDoesNotCloseWhatItOpensIsRefused) {
    for (const char* html : {"<p>never closed", "</p>stray", "<div><p>x</p>", "<script>no end", "<p>a</p></div>",
                             "<p>a <string></p"})
        EXPECT_FALSE(topLevelEnds(QString::fromUtf8(html))) << html;
}

} // namespace
