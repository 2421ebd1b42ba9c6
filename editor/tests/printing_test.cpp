// SPDX-License-Identifier: MIT
// Printing from the editor view, offscreen, to PDF files read back with QtPdf: page
// header and footer templates with their placeholders and the note's metadata, pages
// numbered, headers switched off, and the answer of a print that was cancelled.
#include "editor/gw_text_storage.h"
#include "editor/gw_text_view.h"
#include "editor/print_layout.h"
#include "editor/tests/temp_folder.h"
#include "platform/user_defaults.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QImage>
#include <QPainter>
#include <QFile>
#include <QLocale>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPrinter>
#include <QUrl>

#include <cstdlib>
#include <memory>

namespace {

// Prints notes from an offscreen view and checks what comes out. The plain test fills header
// templates and tab stops without a view; the others share a fixture that holds settings, a text
// storage and a view on it, load a note, print it to a PDF in a temporary folder and read that
// file's text back. Settings a test changes must be set before it prints. The last test writes
// pictures and runs only when its environment variable names a folder.
TEST(PrintTemplates, Placeholders) {
    const PrintPageInfo page{"Note.md", "12/15/26, 1:02 AM", 2, 5};
    struct Case {
        const char* note;
        QString headerTemplate;
        QString filled;
    };
    // The templates are raw strings, so their \t is a backslash and a letter, which filling turns
    // into a real tab. %%PAGES must not be taken for %%PAGE with an S after it: with page 2 of 5
    // that would give "2S/2" instead of "5/2". A single percent sign is left for the metadata
    // step.
    const Case cases[] = {
        {"no placeholders", "Plain words", "Plain words"},
        {"empty", "", ""},
        {"the registered footer", R"(\t\t%%PAGE of %%PAGES)", "\t\t2 of 5"},
        {"the registered header", R"(%author\t%%TITLE\t%%DATE)", "%author\tNote.md\t12/15/26, 1:02 AM"},
        {"pages before page", "%%PAGES/%%PAGE", "5/2"},
        {"other percent words stay", "%%PAGEX %title 100%", "2X %title 100%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stringFromHeaderTemplate(c.headerTemplate, page), c.filled) << c.note;

    // Two stops split a line into left, centre and right parts: for a width of 500 the first tab
    // centres text at 250 and the second ends it at 500.
    const QList<QTextOption::Tab> tabs = headerTabsForWidth(500);
    ASSERT_EQ(tabs.size(), 2);
    EXPECT_EQ(tabs[0], QTextOption::Tab(250, QTextOption::CenterTab));
    EXPECT_EQ(tabs[1], QTextOption::Tab(500, QTextOption::RightTab));
}

// Members are destroyed in reverse order, so the view goes before the storage and the defaults it
// was built on, and the folder goes last.
struct PrintingTest : ::testing::Test {
    TempFolder folder;
    platform::UserDefaults defaults{""};
    std::unique_ptr<GWTextStorage> storage;
    std::unique_ptr<GWTextView> view;

    void SetUp() override {
        defaults.registerDefaults({{"GWUseSyntaxHighlighting", true},
                                   {"defaultZoom", 100.0},
                                   {"NSPrintHeaderAndFooter", true},
                                   {"GW_PRINT_HEADER_TEMPLATE", R"(%author\t%%TITLE\t%%DATE)"},
                                   {"GW_PRINT_FOOTER_TEMPLATE", R"(\t\t%%PAGE of %%PAGES)"}});
        storage = std::make_unique<GWTextStorage>(defaults);
        view = std::make_unique<GWTextView>(*storage, defaults);
        view->resize(600, 400);
        // The URL only gives the note its name, which %%TITLE prints; nothing is written at that
        // path.
        view->setOwningFileURL(QUrl::fromLocalFile(in("Quarterly Notes.md")));
    }
    QString in(const char* name) const { return QString::fromStdString((folder.path() / name).string()); }
    // Replaces whatever the view holds, from 0 to its full length, so a test can load a second
    // note over the first.
    void load(const QString& text) {
        storage->setIsTyping(false);
        storage->replaceCharactersInRange({0, view->textLength()}, text);
    }
    // Each page's text.
    std::vector<QString> pdfPages(const QString& path) {
        QPdfDocument pdf;
        // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and this
        // method must return the pages.
        EXPECT_EQ(pdf.load(path), QPdfDocument::Error::None);
        std::vector<QString> pages;
        for (int i = 0; i < pdf.pageCount(); ++i)
            pages.push_back(pdf.getAllText(i).text());
        return pages;
    }
    static QString now() { return QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat); }
};

TEST_F(PrintingTest, MetadataPlaceholders) {
    load("Author: Ann Example\nTitle: Plans\n\nBody.\n");
    struct Case {
        QString text;
        QString filled;
    };
    // A key ends at a blank or at the next percent sign, so "%title." looks up "title." with its
    // full stop and finds nothing. An unknown key leaves an empty string, while a doubled percent
    // sign and one with no key after it stay as they are.
    const Case cases[] = {
        {"%author", "Ann Example"},
        {"by %author on %title today", "by Ann Example on Plans today"},
        {"a key runs to the next blank: %title.", "a key runs to the next blank: "},
        {"%%author stays", "%%author stays"},
        {"%missing goes", " goes"},
        {"no placeholder 100%", "no placeholder 100%"},
        {"%author%title", "Ann ExamplePlans"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(view->applyMetadataToAttributedString(c.text), c.filled) << c.text.toStdString();
    const PrintPageInfo page{"T", "D", 1, 3};
    // Both steps together: the metadata fills %author and the page info fills the rest.
    EXPECT_EQ(view->pageHeader(page), "Ann Example\tT\tD");
    EXPECT_EQ(view->pageFooter(page), "\t\t1 of 3");
}

TEST_F(PrintingTest, APdfCarriesHeadersFootersAndMetadataOnEveryPage) {
    QString note = "Author: Ann Example\n\n# Heading\n\n";
    // Enough paragraphs to run past one page, so that repeated headers and the page count mean
    // something.
    for (int i = 0; i < 150; ++i)
        note += QString("Paragraph %1 of the long note.\n\n").arg(i);
    load(note);
    // The header's time is taken during the print, which may cross into the next minute; the times
    // before and after it are both accepted.
    const QString before = now();
    const QString path = in("note.pdf");
    ASSERT_TRUE(view->printToPdf(path));
    const QString after = now();
    const std::vector<QString> pages = pdfPages(path);
    ASSERT_GE(pages.size(), 2u);
    // The total comes from the finished PDF, so the count the print wrote in its footers must
    // match the pages it really made.
    const QString total = QString::number(pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
        const QString& text = pages[i];
        // The note names the author once, at its top, so later pages can only have the name from
        // their header.
        EXPECT_TRUE(text.contains("Ann Example")) << i;
        EXPECT_TRUE(text.contains("Quarterly Notes.md")) << i;
        EXPECT_TRUE(text.contains(before) || text.contains(after)) << i;
        // The index starts at 0 and printed numbers at 1: the first of three pages must say "1 of
        // 3".
        EXPECT_TRUE(text.contains(QString("%1 of %2").arg(i + 1).arg(total))) << text.toStdString();
    }
    EXPECT_TRUE(pages.front().contains("Heading"));
    EXPECT_TRUE(pages.front().contains("Paragraph 0 of the long note."));
    // The loop's last paragraph on the last page shows that the print did not stop early.
    EXPECT_TRUE(pages.back().contains("Paragraph 149 of the long note."));
    // What the print recorded of the page.
    EXPECT_GT(defaults.doubleForKey("printPageWidth"), 0.0);
    EXPECT_GE(defaults.doubleForKey("printPageLeftMargin"), 0.0);
}

TEST_F(PrintingTest, HeadersAndFootersOff) {
    // An explicit value wins over the registered default of true.
    defaults.setBool("NSPrintHeaderAndFooter", false);
    load("Author: Ann Example\n\nOnly the body.\n");
    const QString path = in("plain.pdf");
    ASSERT_TRUE(view->printToPdf(path));
    const std::vector<QString> pages = pdfPages(path);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(pages[0].contains("Only the body."));
    // What the footer template would have given for this single page.
    EXPECT_FALSE(pages[0].contains("1 of 1"));
    EXPECT_FALSE(pages[0].contains("Quarterly Notes.md"));
}

TEST_F(PrintingTest, ThePrintAnswersWhetherItPrinted) {
    load("Some text.\n");
    std::vector<int> replies;
    QObject::connect(view.get(), &KLBCustomTextView::replyToOpenOrPrint, [&](int reply) { replies.push_back(reply); });
    // Cancelled in the dialog.
    view->setPrintDialogRunner([](QPrinter&, QWidget*) { return false; });
    view->print();
    // Printed to the file chosen in the dialog.
    const QString path = in("chosen.pdf");
    // Stands in for the dialog: it sets up the printer as a user's choice would, and returning
    // true lets the print go ahead.
    view->setPrintDialogRunner([&](QPrinter& printer, QWidget*) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        return true;
    });
    view->print();
    // One answer for each print, in order: 2 for the cancelled one, 0 for the one that printed.
    EXPECT_EQ(replies, (std::vector<int>{2, 0}));
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_TRUE(pdfPages(path).front().contains("Some text."));
}

TEST_F(PrintingTest, ThePrintThemeHighlightsTheCopyAndLeavesTheEditorAlone) {
    const QString theme = in("print.json");
    QFile file(theme);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"fontName": "DejaVu Serif", "fontSize": 11, "strong": {"bold": 1}})");
    // Closing flushes the buffered bytes, so the print finds the whole theme on disk.
    file.close();
    defaults.setString("GWPrintThemePath", theme.toStdString());
    load("Some **strong** words.\n");
    // A zoomed editor has a font size of its own, so a print that touched the editor's document
    // instead of a copy would show in the font compared below.
    view->setZoomFactorTo(2.0);
    // Copied after the zoom and before the print; a reference would follow the very change the
    // test looks for.
    const QFont editorFont = storage->document()->defaultFont();
    const QString path = in("themed.pdf");
    ASSERT_TRUE(view->printToPdf(path));
    EXPECT_TRUE(pdfPages(path).front().contains("strong"));
    EXPECT_EQ(storage->document()->defaultFont(), editorFont);
    EXPECT_EQ(storage->string(), "Some **strong** words.\n");
}

} // namespace

namespace {

// The first printed page, and an editor with elastic tabstops, as pictures to look at.
TEST_F(PrintingTest, Screenshot) {
    const char* shots = std::getenv("ZEPHNOTE_SCREENSHOTS");
    // An unset variable and an empty one both skip the test.
    if (!shots || !*shots) GTEST_SKIP() << "ZEPHNOTE_SCREENSHOTS not set";
    const QString theme = in("print.json");
    QFile file(theme);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"fontName": "DejaVu Serif", "fontSize": 13, "lineHeight": 1.2,
                   "heading": {"bold": 1, "foregroundColor": "#1F4E79"}, "heading1": {"fontScale": 1.6},
                   "strong": {"bold": 1}, "emphasis": {"italic": 1}, "markup": {"foregroundColor": "#A8A8A8"}})");
    file.close();
    defaults.setString("GWPrintThemePath", theme.toStdString());
    defaults.setBool("useElasticTabstops", true);
    defaults.setDouble("GWElasticTabstopMinWidth", 12.0);
    const QString note = "Author: Ann Example\n\n# Quarterly notes\n\n"
                         "Some **strong** words and *emphasis* in a paragraph that runs on long enough to wrap "
                         "over more than one line of the printed page.\n\n"
                         "Name\tRole\tRoom\nAnn Example\tWriter\t12\nBo\tEditor in chief\t3\nCharlotte\tDesign\t101\n";
    load(note);
    const QString path = in("shot.pdf");
    ASSERT_TRUE(view->printToPdf(path));
    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(path), QPdfDocument::Error::None);
    // Page sizes come in points, 72 to the inch, so a factor of 1.5 renders at 108 dots per inch:
    // a page of 595 by 842 points becomes 893 by 1263 pixels.
    const QSizeF points = pdf.pagePointSize(0);
    QImage page = pdf.render(0, (points * 1.5).toSize());
    ASSERT_FALSE(page.isNull());
    // The rendered page can have a transparent background, so it is drawn over white before it is
    // saved.
    QImage white(page.size(), QImage::Format_RGB32);
    white.fill(Qt::white);
    // The temporary painter ends with this statement, which leaves the image free to be saved on
    // the next.
    QPainter(&white).drawImage(0, 0, page);
    // Saving does not create the folder; if it is missing, save returns false and the test fails.
    EXPECT_TRUE(white.save(QString::fromUtf8(shots) + "/printed-page.png"));

    view->resize(640, 260);
    view->show();
    // This theme goes straight to the editor's storage, unlike the print theme, which is read from
    // the path in the defaults.
    storage->loadThemeFromString(R"({"fontName": "DejaVu Sans", "fontSize": 15, "backgroundColor": "#FBFAF6",
                                     "horizontalPadding": 16, "verticalPadding": 10, "strong": {"bold": 1}})");
    load("Name\tRole\tRoom\nAnn Example\tWriter\t12\nBo\tEditor in chief\t3\n**Charlotte**\tDesign\t101\n\n"
         "\t\tTab-indented text hangs under its first word when it wraps onto a second line, as here.\n");
    EXPECT_TRUE(view->grab().save(QString::fromUtf8(shots) + "/elastic-tabstops.png"));
}

} // namespace
