// SPDX-License-Identifier: MIT
// Printing of the text view base: print settings, page headers and footers from their
// templates, and the text laid out in pages of the printer's printable area.
#include "editor/klb_custom_text_view.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include <utility>

namespace {

// Headers and footers are set smaller than the text, in the text's family: 9 points,
// the smallest size whose text PDF readers still read back as words.
constexpr int kHeaderPixelSize = 12;
// Room between a header or footer and the text, as a share of its height.
constexpr double kHeaderGap = 0.5;
// Layout works in device-independent pixels: this many to the inch.
constexpr double kPixelsPerInch = 96.0;

QString printDate() {
    return QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
}

} // namespace

bool KLBCustomTextView::configuredPrintInfo(QPrinter& printer) const {
    // The printable area is the printer's paint rectangle, nothing less: record it.
    const QPageLayout layout = printer.pageLayout();
    const QRectF paper = layout.fullRect(QPageLayout::Point);
    const QRectF printable = layout.paintRect(QPageLayout::Point);
    defaults_.setDouble("printPageWidth", double(float(paper.width() - printable.x())));
    defaults_.setDouble("printPageLeftMargin", double(float(printable.x())));
    return defaults_.boolForKey("NSPrintHeaderAndFooter");
}

QString KLBCustomTextView::pageHeader(const PrintPageInfo& page) const {
    return stringFromHeaderTemplate(QString::fromStdString(defaults_.stringForKey("GW_PRINT_HEADER_TEMPLATE").value_or("")),
                                    page);
}

QString KLBCustomTextView::pageFooter(const PrintPageInfo& page) const {
    return stringFromHeaderTemplate(QString::fromStdString(defaults_.stringForKey("GW_PRINT_FOOTER_TEMPLATE").value_or("")),
                                    page);
}

std::pair<double, double> KLBCustomTextView::drawCustomHeaderAndFooter(QPainter* painter, const QRectF& pageRect,
                                                                       const PrintPageInfo& page) const {
    QFont font = document()->defaultFont();
    font.setPixelSize(kHeaderPixelSize);
    const QString header = pageHeader(page);
    const QString footer = pageFooter(page);
    const double headerHeight =
        header.isEmpty() ? 0 : drawHeaderLine(painter, header, font, pageRect.topLeft(), pageRect.width());
    const double footerHeight = footer.isEmpty() ? 0 : drawHeaderLine(nullptr, footer, font, {}, 0, true);
    if (!footer.isEmpty())
        drawHeaderLine(painter, footer, font, QPointF(pageRect.left(), pageRect.bottom() - footerHeight),
                       pageRect.width());
    return {headerHeight, footerHeight};
}

QString KLBCustomTextView::printJobTitle() const {
    const QWidget* w = window();
    if (!w) return {};
    if (!w->windowFilePath().isEmpty()) return QFileInfo(w->windowFilePath()).fileName();
    return w->windowTitle();
}

bool KLBCustomTextView::printDocument(QPrinter& printer, const QTextDocument& text, const QString& date) {
    const bool headers = configuredPrintInfo(printer);
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    const double scale = printer.resolution() / kPixelsPerInch;
    painter.scale(scale, scale);
    const QRectF paint = printer.pageLayout().paintRectPixels(printer.resolution());
    const QRectF page(0, 0, paint.width() / scale, paint.height() / scale);

    // The body leaves room for the header and footer of the first page; their heights do
    // not change with the page numbers.
    QRectF body = page;
    PrintPageInfo info{printJobTitle(), date, 1, 1};
    if (headers) {
        const auto [headerHeight, footerHeight] = drawCustomHeaderAndFooter(nullptr, page, info);
        body.adjust(0, headerHeight * (1 + kHeaderGap), 0, -footerHeight * (1 + kHeaderGap));
    }
    const PrintedText printed(text, body.size());
    info.pages = printed.pageCount();
    for (int index = 0; index < printed.pageCount(); ++index) {
        if (index > 0 && !printer.newPage()) return false;
        info.page = index + 1;
        if (headers) drawCustomHeaderAndFooter(&painter, page, info);
        painter.save();
        painter.translate(body.topLeft());
        printed.drawPage(painter, index);
        painter.restore();
    }
    return painter.end();
}

bool KLBCustomTextView::printOperation(QPrinter& printer, const QString& date) {
    return printDocument(printer, *document(), date);
}

bool KLBCustomTextView::printWithPrinter(QPrinter& printer) {
    return printOperation(printer, printDate());
}

bool KLBCustomTextView::printToPdf(const QString& path) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setDocName(printJobTitle());
    return printWithPrinter(printer);
}

void KLBCustomTextView::print() {
    // The view keeps its printer, so the next print starts from the settings chosen now.
    if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer_->setDocName(printJobTitle());
    bool accepted = false;
    if (printDialogRunner_) {
        accepted = printDialogRunner_(*printer_, window());
    } else {
        QPrintDialog dialog(printer_.get(), window());
        accepted = dialog.exec() == QDialog::Accepted;
    }
    printOperationDidRun(accepted && printWithPrinter(*printer_));
}

void KLBCustomTextView::printOperationDidRun(bool success) {
    emit replyToOpenOrPrint(success ? 0 : 2);
}
