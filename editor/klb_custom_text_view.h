// SPDX-License-Identifier: MIT
// The plain-text editing view under the Markdown editor: a QPlainTextEdit that keeps the
// text column at an ideal line length, zooms, adds room to scroll the last line up to
// the middle, keeps the caret line at a fixed height in typewriter mode, shows line or
// paragraph numbers in a ruler, draws invisible characters over the text, keeps several
// selections, and inserts paragraphs above or below with Ctrl(+Shift)+Return.
//
// A QPlainTextEdit, not a QTextEdit: the rich-text layout moves every block after an
// edit, which costs tens of milliseconds per keystroke in a 1 MB note; the plain layout
// touches only the edited blocks. It has one margin for the whole document and no
// per-block line heights, so the side margins are the viewport's margins, the vertical
// inset is the document margin, and the line-height multiple is not laid out.
//
// Geometry is computed in unscaled text points as the formulas in view_geometry.h
// state them; zoom scales the text's fonts (see `zoomText`) and every inset, so what is
// laid out is already in screen pixels. The vertical scroll bar counts lines, as in
// every QPlainTextEdit: use `characterIndexAtTop` and `scrollCharacterIndexToTop`.
//
// Main thread only, except `viewHeight`.
#pragma once

#include "editor/gw_text_storage.h" // CharRange
#include "editor/key_input.h"
#include "editor/print_layout.h"
#include "platform/user_defaults.h"

#include <QFont>
#include <QPoint>
#include <QSizeF>
#include <QTextBlock>
#include <QPlainTextEdit>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class LineNumbersRulerView;
class QAction;
class QPrinter;

class KLBCustomTextView : public QPlainTextEdit {
    Q_OBJECT
    // Set by the text storage when it applies a theme.
    Q_PROPERTY(QSizeF textContainerInset READ textContainerInset WRITE setTextContainerInset)
    Q_PROPERTY(double lineHeight READ lineHeightMultiple WRITE setLineHeightMultiple)
    Q_PROPERTY(double zoomFactor READ zoomFactor NOTIFY zoomFactorChanged)
public:
    explicit KLBCustomTextView(platform::UserDefaults& defaults, QWidget* parent = nullptr);
    ~KLBCustomTextView() override;

    platform::UserDefaults& userDefaults() const { return defaults_; }
    void setDebugLogLevel(int16_t level) { debugLogLevel_ = level; }
    int16_t debugLogLevel() const { return debugLogLevel_; }

    // Zoom.
    double zoomFactor() const { return zoomFactor_; }
    void setZoomFactor(double zoom) { zoomFactor_ = zoom; } // records only
    void scaleBy(double s);
    void setZoomFactorTo(double target);
    void zoomIn();
    void zoomOut();
    void zoomDefault();
    void resetZoomFactor();
    void setZoomToOptimalForWidth(double width);
    Q_INVOKABLE void toggleAutoZoom();
    bool autoZoom() const { return autoZoom_; }
    void setAutoZoom(bool on) { autoZoom_ = on; }

    // Horizontal geometry.
    double idealWidth() const { return idealWidth_; }
    void calculateIdealWidth();
    QSizeF textContainerInset() const { return {rawHorizontalPadding_, rawVerticalPadding_}; }
    void setTextContainerInset(QSizeF inset);
    void adjustHorizontalMargins();
    // The padding each side of the column, unscaled (the line-fragment padding).
    double lineFragmentPadding() const { return lineFragmentPadding_; }
    QFont defaultFont() const { return defaultFont_; }
    // Width of the text's frame: the view less its ruler (the side margins are inside).
    int textFrameWidth() const;

    // Vertical geometry.
    double lineHeightMultiple() const { return lineHeightMultiple_; }
    void setLineHeightMultiple(double multiple);
    // floor(default line height of defaultFont × the multiple), unscaled.
    double lineHeight() const;
    void enableOverscrolling();
    void disableOverscrolling();
    bool overscrollingEnabled() const { return enableOverscrolling_; }
    void adjustForOverscroll();
    double overscroll() const { return overscroll_; }
    // Unscaled room above the first line.
    double textContainerOriginY() const;
    bool typewriterMode() const { return typewriterMode_; }
    void setTypewriterMode(bool on);
    Q_INVOKABLE void toggleTypewriterMode() { setTypewriterMode(!typewriterMode_); }
    double typewriterHeight() const { return typewriterHeight_; }
    // Height of the visible area in pixels; any thread.
    double viewHeight() const;

    // Scrolling and centring.
    void scrollRangeToVisible(CharRange r);
    void centerRange(CharRange r);
    void centerTopOfRange(CharRange r) { centerRange({r.location, 0}); }
    void centerBottomOfRange(CharRange r) { centerRange({r.end(), 0}); }
    // The first character shown at the top of the view, and scrolling a character's line
    // to the top (for synchronised scrolling).
    uint64_t characterIndexAtTop() const;
    void scrollCharacterIndexToTop(uint64_t index);
    // Where a block lies in viewport coordinates (for the ruler and overlays).
    QRectF blockRectInViewport(const QTextBlock& block) const;
    QTextBlock firstVisibleTextBlock() const { return firstVisibleBlock(); }

    // Ruler.
    virtual void addRulerViewToEnclosingScrollView();
    LineNumbersRulerView* ruler() const { return ruler_; }
    bool rulersVisible() const;
    void setShowLineNumbers(bool show);
    void setShowParagraphNumbers(bool show);
    Q_INVOKABLE void toggleShowLineNumbers();
    Q_INVOKABLE void toggleShowParagraphNumbers();

    // Invisibles.
    bool showInvisibles() const { return showInvisibles_; }
    void setShowInvisibles(bool show);
    Q_INVOKABLE void toggleShowInvisibles();
    bool showLineBreaks() const { return showLineBreaks_; }
    void setShowLineBreaks(bool show);
    Q_INVOKABLE void toggleShowLineBreaks();

    // Selections: the caret's range first when there is one, the rest in text order.
    CharRange selectedRange() const;
    void setSelectedRange(CharRange r);
    std::vector<CharRange> selectedRanges() const;
    void setSelectedRanges(std::vector<CharRange> ranges);
    bool hasMultipleSelections() const { return !extraRanges_.empty(); }
    // UTF-16 length of the text shown.
    uint64_t textLength() const;
    // The text with its own line ends (the document shows paragraph marks).
    virtual QString string() const;

    // The text changed through this view (keys, paste, commands).
    virtual void didChangeText();

    // Enabling of a menu item sent to this view (by the item's action name, its
    // objectName); sets the check mark of the view's toggles.
    Q_INVOKABLE virtual bool validateUserInterfaceItem(QAction* item);

    // Printing. The printer's settings for a print of this view: the printable area is the
    // printer's paint rectangle, and "printPageWidth" and "printPageLeftMargin" record it.
    // True when page headers and footers are printed (the default "NSPrintHeaderAndFooter").
    bool configuredPrintInfo(QPrinter& printer) const;
    // The filled-in templates "GW_PRINT_HEADER_TEMPLATE" and "GW_PRINT_FOOTER_TEMPLATE".
    virtual QString pageHeader(const PrintPageInfo& page) const;
    virtual QString pageFooter(const PrintPageInfo& page) const;
    // Draws the header at the top of `pageRect` and the footer at its bottom (nothing when
    // headers and footers are off); answers the heights they take.
    std::pair<double, double> drawCustomHeaderAndFooter(QPainter* painter, const QRectF& pageRect,
                                                        const PrintPageInfo& page) const;
    // The title page headers name: the window's file or title.
    virtual QString printJobTitle() const;
    // Prints the text on a printer already set up, without a dialog; false when nothing
    // could be printed. `printToPdf` prints to a PDF file.
    bool printWithPrinter(QPrinter& printer);
    bool printToPdf(const QString& path);
    // Replaces the print dialog (tests): answers whether to print, after setting the printer.
    using PrintDialogRunner = std::function<bool(QPrinter& printer, QWidget* parent)>;
    void setPrintDialogRunner(PrintDialogRunner runner) { printDialogRunner_ = std::move(runner); }

public slots:
    // Asks for a printer in the print dialog and prints the text; the answer goes out as
    // replyToOpenOrPrint.
    virtual void print();

signals:
    // A print ended: 0 when it printed, 2 when it failed or was cancelled.
    void replyToOpenOrPrint(int reply);
    void selectionDidChange();
    void textDidChange();
    void zoomFactorChanged(double zoom);
    void frameDidChange();

protected:
    // Prints `printer`'s pages of the text; the editor view prints a highlighted copy.
    virtual bool printOperation(QPrinter& printer, const QString& date);
    // Lays `document` out in pages of the printer's printable area and prints them with
    // their headers and footers.
    bool printDocument(QPrinter& printer, const QTextDocument& document, const QString& date);
    void printOperationDidRun(bool success);
    // Gives the text its zoomed fonts; the base scales the document's default font.
    virtual void zoomText(double zoom);
    // The view's own handling of a key: Ctrl(+Shift)+Return, else the platform's.
    virtual void keyDown(const KeyInput& key, QKeyEvent* event);
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    // Moves the extra selections over an edit of the text (old range → new length).
    void adjustExtraRanges(CharRange replaced, uint64_t newLength);
    void clearExtraRanges();
    // Inserts a paragraph break at the caret as the platform's Return does.
    virtual void insertNewline();
    void layoutIfNeeded();
    void applyTextMargins();
    // Scrolls so that the line holding `index` has its top `y` pixels below the view's top.
    void scrollIndexToY(uint64_t index, double y);

private:
    void configure();
    void addObservers();
    void resizeForFrame(); // the resize pass after frame changes
    void setRulerVisible(bool visible);
    void drawInvisibles(QPainter& painter, const QRect& area);
    void drawExtraCarets(QPainter& painter);
    // The selections beside the caret's are shown through the text edit's extra selections,
    // each a cursor of the document, for the ranges in the shown span only: the document
    // moves every cursor it has at every edit, and the table it keeps them in never shrinks,
    // so a thousand selected ranges made each edit of a later command walk a thousand
    // slots, twice. Rebuilt when the shown span moves (at the paint).
    void rebuildExtraSelections();
    void refreshExtraSelections();
    void onCursorPositionChanged();
    void paintRuler();

    platform::UserDefaults& defaults_;
    std::vector<platform::UserDefaults::Observation> observations_;
    LineNumbersRulerView* ruler_ = nullptr;
    bool needsResizing_ = false;
    bool inLayout_ = false;
    double idealWidth_ = view_geometry_unlimited();
    double rawHorizontalPadding_ = 0;
    double rawVerticalPadding_ = 0;
    double lineFragmentPadding_ = 0;
    int rulerWidth_ = 0; // the ruler's share of the left viewport margin
    bool enableOverscrolling_ = false;
    double overscroll_ = 0;
    double typewriterHeight_ = 0.5;
    int16_t debugLogLevel_ = 0;
    bool isScrolling_ = false;
    bool autoZoom_ = false;
    bool showLineBreaks_ = false;
    bool showInvisibles_ = false;
    bool typewriterMode_ = false;
    double zoomFactor_ = 1.0;
    double lineHeightMultiple_ = 1.0;
    QFont defaultFont_;
    std::vector<CharRange> extraRanges_; // selections beside the caret's
    CharRange extraSelectionsSpan_{}; // the shown text the extra selections were made for
    PrintDialogRunner printDialogRunner_;
    std::unique_ptr<QPrinter> printer_; // the settings of the last print dialog
    static double view_geometry_unlimited() { return 10000.0; }
};
