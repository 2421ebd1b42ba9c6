// SPDX-License-Identifier: MIT
// The editor view's clipboard: plain copies, rich copies, and pasted or dropped URLs and
// files becoming Markdown links, images, wiki links or transclusions relative to the note.
#include "editor/gw_text_storage.h"
#include "editor/gw_text_view.h"
#include "editor/tests/view_loading.h"
#include "platform/user_defaults.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>

#include <memory>

namespace {

// Gives each test a shown editor view over its own storage, and a temporary folder for the files
// it links to. A test loads a note with a selection, puts data on the application's clipboard or
// sends a drop, and compares the resulting text and caret. The view refers to the storage and both
// refer to the defaults, so the members are declared in that order and destroyed in reverse. The
// clipboard is shared by the whole process, so a test fills it before pasting.
struct PasteboardTest : ::testing::Test {
    platform::UserDefaults defaults{""};
    std::unique_ptr<GWTextStorage> storage;
    std::unique_ptr<GWTextView> view;
    QTemporaryDir dir;

    void SetUp() override {
        defaults.registerDefaults({{"GWUseSyntaxHighlighting", true}});
        storage = std::make_unique<GWTextStorage>(defaults);
        view = std::make_unique<GWTextView>(*storage, defaults);
        view->resize(600, 400);
        view->show();
        ASSERT_TRUE(dir.isValid());
    }
    void load(const QString& text, CharRange selection) {
        loadIntoView(*storage, *view, text, selection);
    }
    // The clipboard takes ownership of the data, so it must be allocated with `new` and not
    // deleted or reused by the caller.
    static void setClipboard(QMimeData* data) { QGuiApplication::clipboard()->setMimeData(data); }
    static void setClipboardText(const QString& text) {
        auto* data = new QMimeData;
        data->setText(text);
        setClipboard(data);
    }
    // A file in the temporary folder (folders made as needed).
    QString file(const QString& relative) {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        // `EXPECT_TRUE` and not `ASSERT_TRUE`, because a fatal assertion returns without a value
        // and can't be used in a function that returns a string.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x\n");
        return path;
    }
    QString text() const { return storage->string(); }
};

TEST_F(PasteboardTest, PastedAddressesBecomeLinksWhereTheContextAsks) {
    const QString url = QStringLiteral("https://example.org/a");
    struct Case {
        const char* name;
        QString note;
        CharRange selection;
        bool wrap;
        QString after;
    } cases[] = {
        {"after a space", "see ", {4, 0}, false, "see https://example.org/a"},
        {"after a space, wrapped", "see ", {4, 0}, true, "see <https://example.org/a>"},
        {"a selected word", "see word", {4, 4}, false, "see [word](https://example.org/a)"},
        {"right after a letter", "seeX", {4, 0}, true, "seeXhttps://example.org/a"},
        {"a reference definition", "[a]: ", {5, 0}, true, "[a]: https://example.org/a"},
        {"a selected address", "see http://old.org", {4, 14}, false, "see https://example.org/a"},
        {"at the start", "", {0, 0}, true, "<https://example.org/a>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Wrapping adds angle brackets only where the address would stand alone. After a letter or
        // in a reference definition it stays bare even with the setting on.
        defaults.setBool("GWWrapPastedURLs", c.wrap);
        load(c.note, c.selection);
        setClipboardText(url);
        view->paste();
        EXPECT_EQ(text(), c.after);
        // The Qt document and the storage each hold the text, and a paste must leave them equal.
        EXPECT_EQ(storage->document()->toPlainText(), text());
        EXPECT_FALSE(storage->isTyping());
        // A single undo has to bring back the whole note, including a selected word or address
        // that the paste replaced.
        ASSERT_TRUE(storage->undo());
        EXPECT_EQ(text(), c.note);
    }
    // A URL entry with a title (as browsers give it) becomes a titled link.
    load("see ", {4, 0});
    // Wrapping is still on from the last case, yet a titled link gets no angle brackets around its
    // address.
    auto* data = new QMimeData;
    data->setUrls({QUrl(url)});
    data->setData("public.url-name", "Example page");
    setClipboard(data);
    view->paste();
    EXPECT_EQ(text(), "see [Example page](https://example.org/a)");
    // Rich text is pasted as its plain text.
    load("x ", {2, 0});
    data = new QMimeData;
    data->setHtml("<b>bold</b> words");
    data->setText("bold words");
    setClipboard(data);
    view->paste();
    EXPECT_EQ(text(), "x bold words");
}

TEST_F(PasteboardTest, FilesBecomeImagesPagesAndNoteLinksRelativeToTheNote) {
    const QString note = file("notes/note.md");
    // Relative links are worked out from the folder of this note, so "other" is reached through
    // "../".
    view->setOwningFileURL(QUrl::fromLocalFile(note));
    struct Case {
        const char* name;
        QString path;
        bool wiki;
        QString inserted;
        uint64_t caret; // after "see "
    } cases[] = {
        {"image beside the note", "notes/pic one.png", false, "![](./pic%20one.png)", 6},
        {"PDF two levels below", "notes/a/b/paper.pdf", false, "![](./a/b/paper.pdf)", 6},
        {"page", "notes/page a.html", false, "[](./page%20a.html)", 5},
        {"note in a sibling folder", "other/Some Note.md", false, "{{../other/Some Note.md}}", 29},
        {"note as a wiki link", "other/Some Note.md", true, "[[../other/Some Note.md]]", 29},
        {"note beside it", "notes/Next.txt", false, "{{Next.txt}}", 16},
        {"other file", "archive x.zip", false, "../archive%20x.zip", 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        defaults.setBool("dropTextFilesAsWikiLinks", c.wiki);
        load("see ", {4, 0});
        auto* data = new QMimeData;
        // `file` creates the target on disk before its URL is pasted.
        data->setUrls({QUrl::fromLocalFile(file(c.path))});
        setClipboard(data);
        view->paste();
        EXPECT_EQ(text(), "see " + c.inserted);
        // For images and pages the caret lands between the square brackets, ready for a
        // description: 4 for "see " plus 2 for "![" is 6, or 5 after a plain "[". For the other
        // kinds it goes behind the inserted text: "{{Next.txt}}" has 12 characters, so 4 + 12 is
        // 16.
        EXPECT_EQ(view->selectedRange(), (CharRange{c.caret, 0}));
        EXPECT_FALSE(storage->isTyping());
    }
    // Without an owning note the absolute path is linked.
    view->setOwningFileURL(QUrl());
    load("", {0, 0});
    const QString image = file("top.png");
    view->insertURLFromPasteboard(QUrl::fromLocalFile(image), nullptr);
    // The slashes are left out of the percent-encoding, so the path stays readable as a path.
    EXPECT_EQ(text(), "![](" + QString::fromLatin1(QUrl::toPercentEncoding(image, "/")) + ")");
}

TEST_F(PasteboardTest, ADroppedFileIsLinkedAtTheDropPoint) {
    view->setOwningFileURL(QUrl::fromLocalFile(file("notes/note.md")));
    load("first line\n", {0, 0});
    // A drop event only borrows its data, so unlike clipboard data this can live on the stack.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file("notes/pic.png"))});
    // The end of the text: below its last line.
    const QPointF below(view->viewport()->width() / 2.0, view->viewport()->height() - 2.0);
    // A drop reaches the widget whose drag-enter accepted it.
    QDragEnterEvent enter(below.toPoint(), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(below, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &drop);
    EXPECT_EQ(text(), "first line\n![](./pic.png)");
    // The first line and its break take 11 characters and "![" two more, which puts the caret at
    // 13, between the brackets.
    EXPECT_EQ(view->selectedRange(), (CharRange{13, 0}));
    EXPECT_EQ(storage->document()->toPlainText(), text());
}

// Copy As HTML offers the HTML both as HTML and as its source text.
TEST_F(PasteboardTest, CopyAsHtmlOffersHtmlBesideThePlainText) {
    // The blank line ends at 9, and the 22 characters from there are the sentence with its
    // asterisks but without its line break.
    load("# Title\n\nSome **strong** words.\n", {9, 22});
    view->orvExportRangetoHTML();
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied->hasHtml());
    EXPECT_TRUE(copied->formats().contains("text/plain"));
    EXPECT_TRUE(copied->html().contains("<strong>strong</strong>")) << copied->html().toStdString();
    EXPECT_EQ(copied->text(), copied->html());
}

TEST_F(PasteboardTest, CopiesArePlainUnlessAskedForRichText) {
    load("# Title\n\nSome **strong** words.\n", {9, 4});
    view->copy();
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    // The whole list of formats is compared, so a plain copy that also offered HTML would fail.
    EXPECT_EQ(copied->formats(), QStringList{"text/plain"});
    EXPECT_EQ(copied->text(), "Some");
    // With nothing selected the whole note is copied.
    view->setSelectedRange({3, 0});
    view->copyAsPlainText();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text());
    view->copyAsRichText();
    // Each copy replaces the clipboard's data, so the pointer from the earlier copy must be
    // fetched again before it is used.
    copied = QGuiApplication::clipboard()->mimeData();
    EXPECT_TRUE(copied->hasHtml());
    EXPECT_EQ(copied->text(), text());
    EXPECT_TRUE(copied->html().contains("font-weight")) << copied->html().toStdString();
    // Cut puts plain text there and removes it, in one undo step.
    view->setSelectedRange({0, 2});
    // The cut takes "# " from the start of the note, which leaves "Title" in front.
    view->cut();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "# ");
    EXPECT_TRUE(text().startsWith("Title"));
    ASSERT_TRUE(storage->undo());
    EXPECT_TRUE(text().startsWith("# Title"));
}

} // namespace
