// SPDX-License-Identifier: MIT
#include "editor/klb_custom_text_view.h"

#include "editor/line_numbers_ruler_view.h"
#include "editor/shown_text.h"
#include "editor/view_geometry.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMetaObject>
#include <QPainter>
#include <QPrinter> // the view owns the printer of its last print
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Symbols drawn over invisible characters.
constexpr char16_t kSpaceSymbol = 0x00B7;     // middle dot
constexpr char16_t kLineBreakSymbol = 0x00AC; // not sign
constexpr char16_t kTabSymbol = 0x21E5;       // rightwards arrow to bar
// The font the view starts with, before a theme gives it one.
constexpr int kStartFontPixels = 12;
// Margins differing by less than this are the same (no relayout of the whole note).
constexpr double kMarginTolerance = 0.01;

// A pixel size is rounded to a whole number and kept at 1 or more, so 12 px at zoom 1.3 (15.6)
// becomes 16 px. A font sized in points keeps its fraction. A font has one kind of size or the
// other, and Qt reports -1 for the kind that is not set.
QFont scaledFont(QFont font, double zoom) {
    if (font.pixelSize() > 0)
        font.setPixelSize(std::max(1, int(std::lround(font.pixelSize() * zoom))));
    else if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * zoom);
    return font;
}

// The character format shown at `offset` of a block: its fragment's format with the
// highlighter's additional formats over it.
QTextCharFormat shownFormat(const QTextBlock& block, int offset) {
    // The block's own character format stands in when no fragment covers `offset`, as in an empty
    // block.
    QTextCharFormat format = block.charFormat();
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const int start = fragment.position() - block.position();
        // The end is exclusive: a fragment at 4 with length 3 covers offsets 4 to 6, and 7 belongs
        // to the next one.
        if (offset >= start && offset < start + fragment.length()) {
            format = fragment.charFormat();
            break;
        }
    }
    // Merging overwrites only the properties a range sets, so where two ranges overlap the later
    // one wins property by property.
    if (const QTextLayout* layout = block.layout())
        for (const QTextLayout::FormatRange& range : layout->formats())
            if (offset >= range.start && offset < range.start + range.length) format.merge(range.format);
    return format;
}

} // namespace

KLBCustomTextView::KLBCustomTextView(platform::UserDefaults& defaults, QWidget* parent)
    : QPlainTextEdit(parent), defaults_(defaults) {
    configure();
}

KLBCustomTextView::~KLBCustomTextView() = default;

void KLBCustomTextView::configure() {
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setAutoFillBackground(true);
    document()->setDocumentMargin(0);
    showInvisibles_ = defaults_.boolForKey("showInvisibles");
    showLineBreaks_ = defaults_.boolForKey("showLineBreaks");
    enableOverscrolling_ = defaults_.boolForKey("GWEnableOverscrolling");
    rawHorizontalPadding_ = 0;
    rawVerticalPadding_ = 0;
    QFont start = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    start.setPixelSize(kStartFontPixels);
    setFont(start); // also measures the ideal width (changeEvent)
    defaultFont_ = start;
    calculateIdealWidth();
    const double defaultZoom = defaults_.doubleForKey("defaultZoom");
    // scaleBy multiplies, so the factor has to be 1.0 here for the start zoom below to be the
    // absolute one.
    zoomFactor_ = 1.0;
    if (defaults_.boolForKey("defaultAutoZoom")) {
        // Set before resetZoomFactor, which reads it to choose between fitting the width and the
        // fixed zoom.
        autoZoom_ = true;
        resetZoomFactor();
    } else {
        // The setting is a percentage: 150 gives a factor of 1.5. Zero or a negative value takes
        // the fallback zoom.
        scaleBy(defaultZoom > 0 ? defaultZoom / 100 : view_geometry::kFallbackStartZoom);
    }
    setTypewriterMode(defaults_.boolForKey("typewriterMode"));
    typewriterHeight_ = defaults_.doubleForKey("typewriterHeight");
    // A height of 0 counts as not set and puts the caret line halfway down.
    if (typewriterHeight_ == 0) typewriterHeight_ = 0.5;
    setDebugLogLevel(static_cast<int16_t>(defaults_.integerForKey("GWDebugLevel")));
    addObservers();
    // Connected last, so cursor changes during the setup above do not reach these handlers. A move
    // that also changes the selection comes through both connections, so receivers of
    // selectionDidChange must cope with being told twice.
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &KLBCustomTextView::onCursorPositionChanged);
    connect(this, &QPlainTextEdit::selectionChanged, this, &KLBCustomTextView::selectionDidChange);
}

// Each callback captures `this`, so none may run once the view is gone; observations_ holds what
// observe returns. The callbacks read the setting again or call a method that does, so they act on
// the stored value.
void KLBCustomTextView::addObservers() {
    observations_.push_back(defaults_.observe("lineLength", [this](const std::string&) {
        calculateIdealWidth();
        adjustHorizontalMargins();
    }));
    observations_.push_back(defaults_.observe("typewriterHeight", [this](const std::string&) {
        typewriterHeight_ = defaults_.doubleForKey("typewriterHeight");
        adjustForOverscroll();
    }));
    observations_.push_back(defaults_.observe("GWEnableOverscrolling", [this](const std::string&) {
        if (defaults_.boolForKey("GWEnableOverscrolling"))
            enableOverscrolling();
        else
            disableOverscrolling();
    }));
}

// MARK: zoom

void KLBCustomTextView::zoomText(double zoom) { document()->setDefaultFont(scaledFont(defaultFont_, zoom)); }

// `s` is relative to the present zoom: at 1.5, a scale of 1.2 leads to 1.8. The factor is updated
// first because the font, margin and overscroll steps below all read it. A negligible scale
// changes nothing and emits no signal.
void KLBCustomTextView::scaleBy(double s) {
    if (view_geometry::scaleIsNegligible(s)) return;
    if (debugLogLevel_ & 4) fprintf(stderr, "Scale by %f to %f\n", s, zoomFactor_ * s);
    zoomFactor_ *= s;
    // Scaled from defaultFont_ by the total factor, not from the font now in the document, so the
    // whole-pixel rounding in scaledFont does not add up over repeated zoom steps.
    zoomText(zoomFactor_);
    needsResizing_ = true;
    // The ruler keeps a zoom of its own and is given the relative step, not the total.
    if (ruler_) ruler_->scaleUnitSquareToSize(s);
    adjustHorizontalMargins();
    adjustForOverscroll();
    scrollRangeToVisible(selectedRange());
    viewport()->update();
    emit zoomFactorChanged(zoomFactor_);
}

// Turns an absolute zoom into the relative step scaleBy wants: from 1.5 to 1.2 is a step of 0.8. A
// target of zero or less becomes 1.0, so a defaultZoom of 0 means 100 percent for the callers that
// divide it by 100.
void KLBCustomTextView::setZoomFactorTo(double target) { scaleBy((target > 0 ? target : 1.0) / zoomFactor_); }

void KLBCustomTextView::zoomIn() {
    scaleBy(view_geometry::kZoomInStep);
    // A zoom chosen by hand has to end auto zoom, or the next change of width would replace it.
    // Only the view's flag changes here; the defaultAutoZoom setting keeps its value.
    autoZoom_ = false;
}

void KLBCustomTextView::zoomOut() {
    scaleBy(view_geometry::kZoomOutStep);
    autoZoom_ = false;
}

void KLBCustomTextView::zoomDefault() {
    setZoomFactorTo(defaults_.doubleForKey("defaultZoom") / 100);
    autoZoom_ = false;
}

void KLBCustomTextView::resetZoomFactor() {
    if (autoZoom_) {
        setZoomToOptimalForWidth(textFrameWidth());
        return;
    }
    // Goes by way of 1.0 so that the ruler, which scaleBy can only multiply, is set to exactly 1.0
    // at the same point and then scaled together with the text. Listeners to zoomFactorChanged may
    // therefore see 1.0 before the final zoom.
    setZoomFactorTo(1.0);
    if (ruler_) {
        ruler_->setZoomFactor(1.0);
        ruler_->clientTextStorageDidProcessEditing();
    }
    setZoomFactorTo(defaults_.doubleForKey("defaultZoom") / 100);
}

void KLBCustomTextView::setZoomToOptimalForWidth(double width) {
    // A line length of 0 means that no length is set, so there is no ideal width to fit and the
    // fixed default zoom applies.
    if (defaults_.doubleForKey("lineLength") == 0) {
        setZoomFactorTo(defaults_.doubleForKey("defaultZoom") / 100);
        return;
    }
    const double t = rulersVisible() ? ruler_->ruleThickness() : 0;
    setZoomFactorTo(view_geometry::optimalZoom(width, rawHorizontalPadding_, zoomFactor_, t, idealWidth_));
}

// Switching auto zoom off does not keep the fitted zoom: resetZoomFactor then goes back to
// defaultZoom.
void KLBCustomTextView::toggleAutoZoom() {
    autoZoom_ = !autoZoom_;
    defaults_.setBool("defaultAutoZoom", autoZoom_);
    resetZoomFactor();
}

// MARK: horizontal geometry

void KLBCustomTextView::calculateIdealWidth() {
    QFont font = defaultFont_;
    if (font.family().isEmpty()) {
        font = QFont(QStringLiteral("Palatino"));
        font.setPixelSize(14);
    }
    // Measured with the unzoomed font, so idealWidth_ is in unzoomed units and zooming does not
    // require a new measurement. A change of font or of lineLength does, and the margins must be
    // adjusted afterwards to show it.
    const double sample = QFontMetricsF(font).horizontalAdvance(QString::fromLatin1(view_geometry::kIdealWidthSample));
    idealWidth_ = view_geometry::idealWidth(sample, defaults_.doubleForKey("lineLength"));
    if (debugLogLevel_ & 4) fprintf(stderr, "Ideal line width '%f'\n", idealWidth_);
}

void KLBCustomTextView::setTextContainerInset(QSizeF inset) {
    // Both paddings are kept unzoomed; applyTextMargins multiplies by the zoom when it uses them.
    rawHorizontalPadding_ = inset.width();
    rawVerticalPadding_ = inset.height();
    // Replaces the old overscroll before adjustForOverscroll compares it with the new one, so that
    // the new value is stored afresh for the changed padding.
    overscroll_ = view_geometry::kOverscrollReapplyMarker;
    adjustHorizontalMargins();
    adjustForOverscroll();
}

void KLBCustomTextView::adjustHorizontalMargins() {
    // Divided by the zoom to match idealWidth_: a frame of 900 pixels at zoom 1.5 is 600 units
    // wide. The padding that results is unzoomed too, and applyTextMargins turns it back into
    // pixels.
    const double bounds = textFrameWidth() / zoomFactor_;
    lineFragmentPadding_ = view_geometry::horizontalPadding(bounds, rawHorizontalPadding_, zoomFactor_, idealWidth_);
    applyTextMargins();
}

// The document's one margin is the vertical inset (it also pads the sides); the rest of
// the side padding, and the ruler, are viewport margins. Overscrolling is the plain
// view's room to scroll the last line up to the middle.
void KLBCustomTextView::applyTextMargins() {
    const double vertical = rawVerticalPadding_ * zoomFactor_;
    if (std::abs(document()->documentMargin() - vertical) >= kMarginTolerance) document()->setDocumentMargin(vertical);
    // The document margin already pads the sides, so it is taken off here. With a padding of 40, a
    // vertical inset of 10 and zoom 1.5, the sides need 60 pixels, the document gives 15 and the
    // viewport margin adds 45. An inset larger than the padding leaves 0, not a negative margin.
    const int side = std::max(0, int(std::lround(lineFragmentPadding_ * zoomFactor_ - vertical)));
    const QMargins margins(rulerWidth_ + side, 0, side, 0);
    // New margins resize the viewport, and resizeEvent comes back to this method through
    // setRulerVisible when there is a ruler. Setting them only when they differ lets that second
    // pass end quietly.
    if (viewportMargins() != margins) setViewportMargins(margins);
    setCenterOnScroll(enableOverscrolling_ || typewriterMode_);
    // The ruler lies over the left margin reserved above, so its width has to be the same
    // rulerWidth_.
    if (ruler_) {
        const QRect area = contentsRect();
        ruler_->setGeometry(area.left(), area.top(), rulerWidth_, area.height());
    }
}

// MARK: vertical geometry

void KLBCustomTextView::setLineHeightMultiple(double multiple) {
    // Measured with (the caret line's height, the overscroll); the plain layout lays
    // lines out at the font's own height.
    lineHeightMultiple_ = multiple > 0 ? multiple : 1.0;
    adjustForOverscroll();
}

double KLBCustomTextView::lineHeight() const {
    const double m = lineHeightMultiple_ == 0 ? 1.0 : lineHeightMultiple_;
    // The product is narrowed to float before the floor, so a result a hair under a whole number,
    // such as 17.9999999999, counts as 18 and not 17. The height is for the unzoomed font.
    return std::floor(float(QFontMetricsF(defaultFont_).lineSpacing() * m));
}

void KLBCustomTextView::enableOverscrolling() {
    enableOverscrolling_ = true;
    adjustForOverscroll();
}

void KLBCustomTextView::disableOverscrolling() {
    enableOverscrolling_ = false;
    adjustForOverscroll();
}

void KLBCustomTextView::adjustForOverscroll() {
    const double value = view_geometry::overscroll(typewriterMode_, enableOverscrolling_, rawVerticalPadding_, viewHeight(),
                                                   lineHeight(), zoomFactor_);
    if (value != overscroll_) {
        if (debugLogLevel_ & 4) fprintf(stderr, "Adjust overscroll amount to '%f'\n", value);
        overscroll_ = value;
    }
    // Runs even when the overscroll is unchanged, because callers may just have switched
    // overscrolling or typewriter mode, and applyTextMargins is what passes that on to
    // setCenterOnScroll.
    applyTextMargins();
}

double KLBCustomTextView::textContainerOriginY() const {
    return view_geometry::topInset(typewriterMode_, enableOverscrolling_, overscroll_, typewriterHeight_, rawVerticalPadding_);
}

void KLBCustomTextView::setTypewriterMode(bool on) {
    if (on == typewriterMode_) return;
    // Set before adjustForOverscroll, which reads it. The scroll that follows brings the caret
    // line to its typewriter position at once instead of at the next cursor move.
    typewriterMode_ = on;
    defaults_.setBool("typewriterMode", on);
    adjustForOverscroll();
    if (on) scrollRangeToVisible(selectedRange());
}

double KLBCustomTextView::viewHeight() const {
    // Widgets may be read only on their own thread. This test must also come first because a
    // blocking queued call made from the view's own thread would wait for itself forever.
    if (QThread::currentThread() == thread()) return viewport()->height();
    double height = 0;
    // The caller sleeps until the view's thread has run the lambda, which is why capturing the
    // local by reference works. A caller must not hold anything the view's thread is waiting for,
    // or both stop.
    QMetaObject::invokeMethod(
        const_cast<KLBCustomTextView*>(this), [this, &height] { height = viewport()->height(); },
        Qt::BlockingQueuedConnection);
    return height;
}

// MARK: resizing

void KLBCustomTextView::resizeEvent(QResizeEvent* event) {
    const QSize old = event->oldSize();
    QPlainTextEdit::resizeEvent(event);
    const bool lineLength = defaults_.doubleForKey("lineLength") != 0;
    // A new width matters only when the zoom or the side margins depend on it, and a new height
    // only when there is overscroll to compute. Other resizes need no work beyond the base class
    // and the ruler.
    if ((old.width() != event->size().width() && (autoZoom_ || lineLength)) ||
        (old.height() != event->size().height() && (enableOverscrolling_ || typewriterMode_))) {
        // Queued so that the zoom and margins change after this resize has been handled, not
        // inside it. While needsResizing_ is set no further call is queued, so a burst of resize
        // events shares one.
        if (!needsResizing_) QMetaObject::invokeMethod(this, &KLBCustomTextView::layoutIfNeeded, Qt::QueuedConnection);
        needsResizing_ = true;
    }
    // Keeps the ruler shown or hidden as it is; the call is made to fit its geometry to the new
    // height.
    if (ruler_) setRulerVisible(!ruler_->isHidden());
    emit frameDidChange();
}

// May be called directly or from the queue. Whichever comes first does the work, and a call that
// finds the flag clear does nothing.
void KLBCustomTextView::layoutIfNeeded() {
    if (needsResizing_) resizeForFrame();
}

void KLBCustomTextView::resizeForFrame() {
    needsResizing_ = false;
    if (autoZoom_)
        setZoomToOptimalForWidth(textFrameWidth());
    else
        adjustHorizontalMargins();
    adjustForOverscroll();
}

void KLBCustomTextView::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    // setPalette below sends another PaletteChange. By then the two colours are equal, so this
    // test stops the recursion.
    if (event->type() == QEvent::PaletteChange && palette().color(QPalette::Window) != palette().color(QPalette::Base)) {
        // The side margins lie outside the viewport: they show the text's background.
        QPalette p = palette();
        p.setColor(QPalette::Window, p.color(QPalette::Base));
        setPalette(p);
    }
    // The widget's own font is the unzoomed one; zoomText puts the scaled font on the document
    // alone. So font() can be taken as the new base, and it must be stored before the steps that
    // measure and scale it.
    if (event->type() == QEvent::FontChange) {
        // The platform gave the document the widget's font; the zoom scales it again.
        defaultFont_ = font();
        calculateIdealWidth();
        zoomText(zoomFactor_);
        adjustForOverscroll();
    }
}

// MARK: scrolling

void KLBCustomTextView::scrollRangeToVisible(CharRange r) {
    if (r.location == CharRange::kNotFound) return;
    // While this is set, onCursorPositionChanged does not queue another typewriter scroll.
    isScrolling_ = true;
    const uint64_t at = std::min<uint64_t>(r.location, textLength());
    QTextCursor cursor(document());
    cursor.setPosition(int(at));
    const QRect caret = cursorRect(cursor);
    const double H = viewport()->height();
    // Only a bare caret is held at the typewriter height; a selection is scrolled just far enough
    // to be seen. With a view 600 high, a caret 20 high and typewriterHeight_ 0.5, the target is
    // 0.5 * 580 = 290.
    if (typewriterMode_ && r.length == 0) {
        // The caret line sits at typewriterHeight of the room above the last line.
        scrollIndexToY(at, std::floor(typewriterHeight_ * (H - caret.height())));
    } else if (caret.top() < 0) {
        scrollIndexToY(at, 0);
    } else if (caret.bottom() > H) {
        scrollIndexToY(at, H - caret.height());
    }
    isScrolling_ = false;
}

// The plain view scrolls by lines: the line of `index` becomes the first line shown, less
// as many lines of the text's height as fit in `y`.
void KLBCustomTextView::scrollIndexToY(uint64_t index, double y) {
    const QTextBlock block = document()->findBlock(int(std::min(index, textLength())));
    if (!block.isValid()) return;
    // The scroll bar of a plain text edit counts laid-out lines, not pixels, so the target is a
    // line number. For a wrapped paragraph the line within the block is added to it.
    int line = block.firstLineNumber();
    if (const QTextLayout* layout = block.layout(); layout && layout->lineCount() > 0) {
        const QTextLine textLine = layout->lineForTextPosition(int(index) - block.position());
        if (textLine.isValid()) line += textLine.lineNumber();
    }
    const double lineHeight = std::max(1.0, QFontMetricsF(document()->defaultFont()).lineSpacing());
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(std::clamp(line - int(std::max(0.0, y) / lineHeight), bar->minimum(), bar->maximum()));
}

void KLBCustomTextView::centerRange(CharRange r) {
    // A range that runs past the text is ignored here, whereas scrollRangeToVisible clamps it.
    if (r.location == CharRange::kNotFound || r.end() > textLength()) return;
    QTextCursor start(document());
    start.setPosition(int(r.location));
    QTextCursor end(document());
    end.setPosition(int(r.end()));
    // QRect::bottom() is the last pixel row inside the rectangle, hence the 1. Three lines of 20
    // starting at 100 end at row 159, which gives 60; in a view 600 high the top then goes to 270.
    const double height = cursorRect(end).bottom() + 1 - cursorRect(start).top();
    const double H = viewHeight();
    // A range taller than the view shows its top, a little below the view's top edge.
    const double top = height > H ? 5 : std::floor((H - height) * 0.5);
    scrollIndexToY(r.location, top);
}

// The counterpart of scrollCharacterIndexToTop. Since it is a text position and not a scroll
// value, it still finds its line after a zoom or a new width has changed the wrapping.
uint64_t KLBCustomTextView::characterIndexAtTop() const { return uint64_t(cursorForPosition(QPoint(0, 0)).position()); }

void KLBCustomTextView::scrollCharacterIndexToTop(uint64_t index) { scrollIndexToY(index, 0); }

// blockBoundingGeometry is relative to the scrolled contents; adding contentOffset gives the
// coordinates used for painting on the viewport.
QRectF KLBCustomTextView::blockRectInViewport(const QTextBlock& block) const {
    return blockBoundingGeometry(block).translated(contentOffset());
}

// MARK: ruler

void KLBCustomTextView::addRulerViewToEnclosingScrollView() {
    if (!ruler_) {
        ruler_ = new LineNumbersRulerView(this);
        // A wider or narrower ruler needs a new left margin, and setRulerVisible reads the
        // thickness again. A hidden ruler takes no room, so its changes can wait until it is
        // shown.
        connect(ruler_, &LineNumbersRulerView::thicknessChanged, this, [this] {
            if (!ruler_->isHidden()) setRulerVisible(true);
        });
    }
    ruler_->setCountParasNotLines(defaults_.boolForKey("countParasNotLines"));
    ruler_->setZoomFactor(ruler_->zoomFactor() * zoomFactor_);
    ruler_->updateLineInformation();
    setRulerVisible(defaults_.boolForKey("showLineNumbers"));
    // Set by hand so that layoutIfNeeded does the work now, without waiting for a resize event.
    needsResizing_ = true;
    layoutIfNeeded();
}

// Taken from the frame and not from the viewport: the viewport is already narrowed by the side
// margins, and those are computed from this width, so using it would feed the result back into
// itself.
int KLBCustomTextView::textFrameWidth() const { return contentsRect().width() - rulerWidth_; }

bool KLBCustomTextView::rulersVisible() const { return ruler_ && !ruler_->isHidden(); }

void KLBCustomTextView::setRulerVisible(bool visible) {
    if (!ruler_) return;
    // Stored before applyTextMargins, which builds the left margin and the ruler's geometry from
    // it. The setting is not written here; the methods that act for the user do that.
    rulerWidth_ = visible ? int(ruler_->ruleThickness()) : 0;
    ruler_->setVisible(visible);
    applyTextMargins();
}

void KLBCustomTextView::setShowLineNumbers(bool show) {
    if (!ruler_) addRulerViewToEnclosingScrollView();
    // The index is dropped only when the kind of counting changes, so this has to be tested before
    // the next line overwrites the old kind.
    if (show && ruler_->countParasNotLines()) ruler_->resetIndex();
    ruler_->setCountParasNotLines(false);
    defaults_.setBool("countParasNotLines", false);
    ruler_->updateLineInformation();
    setRulerVisible(show);
    needsResizing_ = true;
    layoutIfNeeded();
    defaults_.setBool("showLineNumbers", show);
}

void KLBCustomTextView::setShowParagraphNumbers(bool show) {
    if (!ruler_) addRulerViewToEnclosingScrollView();
    if (show && !ruler_->countParasNotLines()) ruler_->resetIndex();
    ruler_->setCountParasNotLines(true);
    defaults_.setBool("countParasNotLines", true);
    ruler_->updateLineInformation();
    setRulerVisible(show);
    needsResizing_ = true;
    layoutIfNeeded();
    // Both kinds of numbering share one ruler and two settings: showLineNumbers says whether the
    // ruler is shown, countParasNotLines says what it counts.
    defaults_.setBool("showLineNumbers", show);
}

void KLBCustomTextView::toggleShowLineNumbers() {
    // Hidden, it shows line numbers; showing paragraph numbers, it switches to line numbers;
    // showing line numbers, it hides the ruler. ruler_ is read only when rulersVisible() is true,
    // so it is not null there.
    setShowLineNumbers(!rulersVisible() || ruler_->countParasNotLines());
}

void KLBCustomTextView::toggleShowParagraphNumbers() {
    setShowParagraphNumbers(!rulersVisible() || !ruler_->countParasNotLines());
}

// MARK: invisibles

void KLBCustomTextView::setShowInvisibles(bool show) {
    showInvisibles_ = show;
    // The symbols are painted over the text and take no room in the layout, so a repaint is
    // enough. Only the toggle stores the setting.
    viewport()->update();
}

void KLBCustomTextView::toggleShowInvisibles() {
    setShowInvisibles(!showInvisibles_);
    defaults_.setBool("showInvisibles", showInvisibles_);
}

void KLBCustomTextView::setShowLineBreaks(bool show) {
    showLineBreaks_ = show;
    viewport()->update();
}

void KLBCustomTextView::toggleShowLineBreaks() {
    setShowLineBreaks(!showLineBreaks_);
    defaults_.setBool("showLineBreaks", showLineBreaks_);
}

void KLBCustomTextView::paintEvent(QPaintEvent* event) {
    // Scrolled, resized or laid out again since the extra selections were made: the ranges
    // now shown get theirs before the text edit paints them.
    if (!extraRanges_.empty() && shownText(*this) != extraSelectionsSpan_) rebuildExtraSelections();
    // The text is painted first, so the symbols and extra carets below land on top of it.
    QPlainTextEdit::paintEvent(event);
    if (!showInvisibles_ && !showLineBreaks_ && extraRanges_.empty()) return;
    QPainter painter(viewport());
    if (showInvisibles_ || showLineBreaks_) drawInvisibles(painter, event->rect());
    drawExtraCarets(painter);
}

// Symbols over spaces, tabs and line ends of the blocks in `area` (viewport coordinates).
// Spaces and tabs only with invisibles on; a line end with invisibles on, or when it is a
// line break the highlighter marked and marked line breaks are shown.
void KLBCustomTextView::drawInvisibles(QPainter& painter, const QRect& area) {
    const QTextBlock first = firstVisibleBlock();
    const QColor fallback = palette().color(QPalette::Text);
    // Takes the document's default font, which carries the zoom, as the base and lets the format's
    // own attributes override it, so a symbol has the size of the text around it.
    const auto symbolFormat = [&](const QTextBlock& block, int offset, QFont& font, QColor& color) {
        const QTextCharFormat format = shownFormat(block, offset);
        font = document()->defaultFont();
        font = format.font().resolve(font);
        // Text without a colour of its own shows the view's text colour.
        color = format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color() : fallback;
    };
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        const QRectF box = blockRectInViewport(block);
        // Blocks run downwards, so the first one below the area ends the loop, while those above
        // it or hidden are merely skipped.
        if (box.top() > area.bottom()) break;
        if (box.bottom() < area.top() || !block.isVisible()) continue;
        QTextLayout* text = block.layout();
        if (!text || text->lineCount() == 0) continue;
        const QPointF origin = box.topLeft();
        const QString chars = block.text();
        for (int i = 0; i < chars.size() && showInvisibles_; ++i) {
            const char16_t c = chars.at(i).unicode();
            if (c != u' ' && c != u'\t') continue;
            const QTextLine line = text->lineForTextPosition(i);
            if (!line.isValid()) continue;
            QFont font;
            QColor color;
            symbolFormat(block, i, font, color);
            const QChar symbol(c == u' ' ? kSpaceSymbol : kTabSymbol);
            if (!QFontMetricsF(font).inFont(symbol)) continue; // keep the blank as it is
            const double x0 = line.cursorToX(i);
            const double x1 = line.cursorToX(i + 1);
            const double width = QFontMetricsF(font).horizontalAdvance(symbol);
            // A space's dot is centred in its gap: from 10 to 14 with a dot 3 wide, it starts at
            // 10.5. A tab's arrow stands at the start of its gap, whatever the gap's width.
            const double x = c == u' ' ? (x0 + x1 - width) / 2 : x0;
            painter.setFont(font);
            painter.setPen(color);
            // drawText takes the baseline, so the line's ascent is added to its top.
            painter.drawText(QPointF(origin.x() + x, origin.y() + line.y() + line.ascent()), QString(symbol));
        }
        if (!block.next().isValid()) continue; // the last line has no line end
        bool marked = false;
        // With invisibles on, every line end is drawn and no mark is needed. Otherwise a marked
        // range has to reach the end of the block's text: in a line of 10 characters, one at 8
        // with length 2 does.
        if (!showInvisibles_)
            for (const QTextLayout::FormatRange& range : text->formats())
                if (range.start + range.length >= chars.size() && range.format.hasProperty(GWTextStorage::LineBreakAttributeName))
                    marked = true;
        if (!showInvisibles_ && !marked) continue;
        const QTextLine last = text->lineAt(text->lineCount() - 1);
        QFont font;
        QColor color;
        // The line end borrows the look of the last character. An empty block asks for offset 0
        // and gets the block's own format.
        symbolFormat(block, std::max(0, int(chars.size()) - 1), font, color);
        const QChar symbol(kLineBreakSymbol);
        if (!QFontMetricsF(font).inFont(symbol)) continue;
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(QPointF(origin.x() + last.naturalTextWidth() + last.x(), origin.y() + last.y() + last.ascent()),
                         QString(symbol));
    }
}

// MARK: selections

uint64_t KLBCustomTextView::textLength() const { return uint64_t(std::max(0, document()->characterCount() - 1)); }

QString KLBCustomTextView::string() const { return toPlainText(); }

CharRange KLBCustomTextView::selectedRange() const {
    const QTextCursor c = textCursor();
    // Always from the lower to the higher position; which end the user dragged is lost.
    return {uint64_t(c.selectionStart()), uint64_t(c.selectionEnd() - c.selectionStart())};
}

void KLBCustomTextView::setSelectedRange(CharRange r) {
    // Sets a single selection, so the extra ranges go first. setSelectedRanges relies on this and
    // fills them in afterwards.
    clearExtraRanges();
    const uint64_t length = textLength();
    const uint64_t start = std::min(r.location, length);
    QTextCursor c(document());
    c.setPosition(int(start));
    // The length is limited to what is left after `start` before the two are added, so a huge
    // length cannot wrap around. In a text of 100, the range at 90 with length 50 ends at 100.
    c.setPosition(int(std::min(start + std::min(r.length, length - start), length)), QTextCursor::KeepAnchor);
    setTextCursor(c);
}

// Holds at least the main selection, if only as a caret. After sorting, nothing tells the main one
// from the extras.
std::vector<CharRange> KLBCustomTextView::selectedRanges() const {
    std::vector<CharRange> ranges{selectedRange()};
    ranges.insert(ranges.end(), extraRanges_.begin(), extraRanges_.end());
    std::sort(ranges.begin(), ranges.end(), [](CharRange a, CharRange b) { return a.location < b.location; });
    return ranges;
}

void KLBCustomTextView::setSelectedRanges(std::vector<CharRange> ranges) {
    const uint64_t length = textLength();
    for (CharRange& r : ranges) {
        // The location is clamped first, so that the subtraction in the next line cannot go below
        // zero.
        r.location = std::min(r.location, length);
        r.length = std::min(r.length, length - r.location);
    }
    std::sort(ranges.begin(), ranges.end(), [](CharRange a, CharRange b) { return a.location < b.location; });
    // Overlapping or touching-at-a-caret ranges merge into one.
    std::vector<CharRange> merged;
    for (CharRange r : ranges) {
        // {0,5} and {3,4} become {0,7}. {0,5} and {5,3} only touch and stay apart, but {0,5} and a
        // caret at 5 become {0,5}, and two carets at one place become one. Comparing with the last
        // merged range alone is enough because the input is sorted.
        if (!merged.empty() && r.location <= merged.back().end() &&
            (r.location < merged.back().end() || r.length == 0 || merged.back().length == 0)) {
            const uint64_t end = std::max(merged.back().end(), r.end());
            merged.back().length = end - merged.back().location;
        } else {
            merged.push_back(r);
        }
    }
    // An empty list becomes a caret at the start of the text, since the view needs a main
    // selection.
    if (merged.empty()) merged.push_back({0, 0});
    setSelectedRange(merged.front());
    extraRanges_.assign(merged.begin() + 1, merged.end());
    refreshExtraSelections();
    // The signals from setSelectedRange go out while the extra ranges are still empty; this one
    // tells receivers when the whole set is in place.
    emit selectionDidChange();
}

void KLBCustomTextView::clearExtraRanges() {
    if (extraRanges_.empty()) return;
    extraRanges_.clear();
    refreshExtraSelections();
}

// For an edit replacing {10,4} with 6 characters, a range at 20 moves to 22, {12,5} shrinks to a
// caret at 16 and {2,3} stays. A caret right at an insertion moves behind it. The document must
// already hold the new text, because the selections are rebuilt on it at the end.
void KLBCustomTextView::adjustExtraRanges(CharRange replaced, uint64_t newLength) {
    for (CharRange& r : extraRanges_) {
        if (r.location >= replaced.end()) {
            r.location = r.location - replaced.length + newLength;
        } else if (r.end() > replaced.location) {
            // Touched by the edit: keep it as a caret after the new text.
            r = {replaced.location + newLength, 0};
        }
    }
    refreshExtraSelections();
}

void KLBCustomTextView::rebuildExtraSelections() {
    const CharRange shown = extraRanges_.empty() ? CharRange{} : shownText(*this);
    // Remembered so that paintEvent can tell when the shown text has moved on, and drawExtraCarets
    // knows which carets to draw.
    extraSelectionsSpan_ = shown;
    QList<QTextEdit::ExtraSelection> selections;
    for (CharRange r : extraRanges_) {
        if (r.length == 0) continue; // carets are drawn over the text
        // Ranges out of view get no selection object, which keeps the list short however many
        // ranges there are; paintEvent rebuilds it when they scroll in.
        if (r.end() < shown.location || r.location > shown.end()) continue;
        QTextEdit::ExtraSelection selection;
        selection.cursor = QTextCursor(document());
        selection.cursor.setPosition(int(r.location));
        selection.cursor.setPosition(int(r.end()), QTextCursor::KeepAnchor);
        selection.format.setBackground(palette().brush(QPalette::Highlight));
        selection.format.setForeground(palette().brush(QPalette::HighlightedText));
        selections.push_back(selection);
    }
    setExtraSelections(selections);
}

void KLBCustomTextView::refreshExtraSelections() {
    rebuildExtraSelections();
    viewport()->update();
}

void KLBCustomTextView::drawExtraCarets(QPainter& painter) {
    // Without a pen drawRect fills just the caret's rectangle; an outline would make it a pixel
    // wider and taller.
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Text));
    const CharRange shown = extraSelectionsSpan_;
    for (CharRange r : extraRanges_) {
        if (r.length != 0 || r.location < shown.location || r.location > shown.end()) continue;
        QTextCursor c(document());
        c.setPosition(int(std::min(r.location, textLength())));
        QRect caret = cursorRect(c);
        caret.setWidth(std::max(1, cursorWidth()));
        painter.drawRect(caret);
    }
}

void KLBCustomTextView::onCursorPositionChanged() {
    // Queued so that the scroll runs after the edit or key press that moved the cursor is
    // finished, and uses the selection as it is then.
    if (typewriterMode_ && !isScrolling_)
        QMetaObject::invokeMethod(this, [this] { scrollRangeToVisible(selectedRange()); }, Qt::QueuedConnection);
    emit selectionDidChange();
}

void KLBCustomTextView::mousePressEvent(QMouseEvent* event) {
    // Ctrl-click (Command-click) adds an insertion point and keeps the other selections.
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier)) {
        std::vector<CharRange> ranges = selectedRanges();
        // Left to setSelectedRanges to sort and merge: a click inside a selection is absorbed by
        // it. The main selection is then the first in the text, not the newest.
        ranges.push_back({uint64_t(cursorForPosition(event->position().toPoint()).position()), 0});
        setSelectedRanges(std::move(ranges));
        return;
    }
    // Any other press, the right button included, leaves only the main selection.
    clearExtraRanges();
    QPlainTextEdit::mousePressEvent(event);
}

// MARK: keys

void KLBCustomTextView::keyPressEvent(QKeyEvent* event) { keyDown(keyInputFromEvent(*event), event); }

void KLBCustomTextView::keyDown(const KeyInput& key, QKeyEvent* event) {
    const char16_t c = key.character;
    if (c == key_char::Enter || c == key_char::LineFeed || c == key_char::Return) {
        // The mask drops Caps Lock and the keypad bit, so the exact comparisons below also hold
        // for the keypad's Enter or with Caps Lock on.
        const uint64_t mods = key.modifierFlags & kDeviceIndependentShortcutMask;
        if (mods == kCommandKeyMask) {
            QTextCursor cursor = textCursor();
            // The end of the paragraph, not of the wrapped line, so a new paragraph opens below
            // and the present one is not split. Moving without keeping the anchor also drops the
            // selection, so the newline does not replace it.
            cursor.movePosition(QTextCursor::EndOfBlock);
            setTextCursor(cursor);
            insertNewline();
            return;
        }
        if (mods == (kCommandKeyMask | kShiftKeyMask)) {
            QTextCursor cursor = textCursor();
            cursor.movePosition(QTextCursor::StartOfBlock);
            setTextCursor(cursor);
            insertNewline();
            cursor = textCursor();
            // The newline pushed the paragraph down and left the caret at its start; one step back
            // is the new empty line. For a paragraph at 20, the caret goes to 21 and back to 20.
            cursor.movePosition(QTextCursor::PreviousCharacter);
            setTextCursor(cursor);
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

void KLBCustomTextView::insertNewline() {
    textCursor().insertText(QStringLiteral("\n"));
    didChangeText();
}

void KLBCustomTextView::didChangeText() { emit textDidChange(); }

// MARK: menu validation

bool KLBCustomTextView::validateUserInterfaceItem(QAction* item) {
    // The return value says whether the action is enabled; check marks are set on the way. Actions
    // are known by their object name, and a name not handled here stays enabled.
    if (!item) return false;
    const QString action = item->objectName();
    const auto check = [item](bool on) {
        item->setCheckable(true);
        item->setChecked(on);
    };
    const bool counting = ruler_ && ruler_->countParasNotLines();
    if (action == u"toggleAutoZoom") {
        check(autoZoom_);
        // Without a line length auto zoom has no width to fit, so the action is disabled though
        // its check mark still shows the flag.
        return defaults_.doubleForKey("lineLength") != 0;
    }
    if (action == u"toggleShowInvisibles") check(showInvisibles_);
    else if (action == u"toggleShowLineBreaks") check(showLineBreaks_);
    else if (action == u"toggleShowLineNumbers") check(rulersVisible() && !counting);
    else if (action == u"toggleShowParagraphNumbers") check(rulersVisible() && counting);
    else if (action == u"toggleTypewriterMode") check(typewriterMode_);
    // What the text edit itself allows.
    const bool selected = textCursor().hasSelection();
    if (action == u"cut" || action == u"delete") return selected && !isReadOnly();
    if (action == u"copy") return selected;
    if (action == u"paste" || action == u"pasteAsPlainText") {
        const QClipboard* clipboard = QGuiApplication::clipboard();
        // Both the clipboard and its data are tested for null before use.
        const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
        return !isReadOnly() && data && (data->hasText() || data->hasUrls());
    }
    return true;
}
