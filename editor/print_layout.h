// SPDX-License-Identifier: MIT
// Printing a text: page header and footer templates filled for one page, and the text of
// a document laid out in pages of a printer's printable area and drawn page by page.
//
// The document's blocks are laid out anew at the page width with what the editor shows:
// the highlighting formats the storage keeps on the blocks' layouts, the blocks' tab stops
// and indents (elastic tabstops), and the line-height multiple of its spaced layout. All
// geometry is in device-independent pixels (1/96 inch), as on screen.
//
// Main thread only (fonts and layouts).
#pragma once

#include <QFont>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QTextOption>

#include <memory>
#include <vector>

class QPainter;
class QPointF;
class QTextDocument;
class QTextLayout;

// What a page header or footer can name.
struct PrintPageInfo {
    QString title; // the print job's title
    QString date;  // the print date, as the locale writes it
    int page = 0;  // 1-based
    int pages = 0;
};

// The template with its placeholders replaced: the two characters backslash and t by a
// tab, then "%%PAGES", "%%PAGE", "%%DATE" and "%%TITLE" (the longer page placeholder
// first, so it is never cut). Other words that begin with "%" stay for the editor view,
// which fills in metadata.
QString stringFromHeaderTemplate(const QString& headerTemplate, const PrintPageInfo& page);

// The stops that make a line "left\tcentre\tright" fill `width`: centred at half the
// width, right-aligned at the width.
QList<QTextOption::Tab> headerTabsForWidth(double width);

// Draws `text` (one line, tabs as above) filling `width` with its top-left at `origin`;
// returns its height. With `measureOnly` nothing is drawn.
double drawHeaderLine(QPainter* painter, const QString& text, const QFont& font, const QPointF& origin, double width,
                      bool measureOnly = false);

// A document's text laid out in pages of `bodySize`.
class PrintedText {
public:
    PrintedText(const QTextDocument& document, QSizeF bodySize);
    ~PrintedText();
    PrintedText(const PrintedText&) = delete;
    PrintedText& operator=(const PrintedText&) = delete;

    int pageCount() const { return int(pages_.size()); }
    // Draws page `index` (0-based) with its body's top-left at the painter's origin.
    void drawPage(QPainter& painter, int index) const;

private:
    struct PlacedLine {
        QTextLayout* layout;
        int line;
        double y; // top of the line on its page
    };
    std::vector<std::unique_ptr<QTextLayout>> layouts_;
    std::vector<std::vector<PlacedLine>> pages_;
};
