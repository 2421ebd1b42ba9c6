// SPDX-License-Identifier: MIT
#include "preview/sync_scroller.h"

#include "editor/gw_text_storage.h"
#include "editor/orv_engine.h"
#include "preview/gw_web_view.h"
#include "preview/preview_view_controller.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QChildEvent>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QWebEngineScript>
#include <QWheelEvent>

#include <cmath>
#include <cstdio>

namespace {

// Answers with the page height, the scroll position and the rectangles as JSON text. The order
// matters to buildScrollMap: the body comes first and the footnotes' division last, which is how a
// final DIV is recognised. Elements are grouped by selector rather than by page position, which
// suits pairing kind by kind.
constexpr const char* kScrollMapScript =
    "var body = document.body, html = document.documentElement; var height = Math.max( body.scrollHeight, "
    "body.offsetHeight, html.clientHeight, html.scrollHeight, html.offsetHeight ); var obj = [ "
    "'h1','h2','h3','h4','h5','h6', 'hr', 'p', 'ul', 'ol', 'table', 'div.footnotes']; var data = []; "
    "data.push({ ['BODY'] : body.getBoundingClientRect() }); obj.forEach (o => { var x = "
    "document.querySelectorAll('body > ' + o); x.forEach(y => { var n = y.tagName; data.push({ [n] : "
    "y.getBoundingClientRect() });});}); [height, window.scrollY, JSON.stringify(data)];";

// Scrolls by the difference to the target: from 200 to a target of 500 the delta is 300. The flag
// lowered here stays down until scrollWebToMatchEdit raises it in a second script.
constexpr const char* kScrollPageScript =
    "window.listenForScroll = false; offset = window.scrollY; delta = %1 - offset; window.scrollBy(0, delta); "
    "delta;";

// Gives null for any other kind of scroll area, and blockFraction then answers with zeros.
QTextDocument* documentOf(QAbstractScrollArea* view) {
    if (auto* plain = qobject_cast<QPlainTextEdit*>(view))
        return plain->document();
    if (auto* rich = qobject_cast<QTextEdit*>(view))
        return rich->document();
    return nullptr;
}

// On macOS Qt reports the Command key as ControlModifier and the Control key as MetaModifier,
// hence the apparent swap. Any value outside 1 to 3, such as an unset preference read as 0,
// selects ControlModifier.
Qt::KeyboardModifier syncModifier(int64_t choice) {
    switch (choice) {
    case 1: return Qt::AltModifier;     // Option
    case 2: return Qt::MetaModifier;    // Control
    case 3: return Qt::ShiftModifier;   // Shift
    default: return Qt::ControlModifier; // Command
    }
}

} // namespace

SyncScroller::SyncScroller(platform::UserDefaults& defaults, platform::NotificationCenter& notifications,
                           QObject* parent)
    : QObject(parent), defaults_(defaults), notifications_(notifications) {}

// Answers from the page may arrive after the scroller is gone. Their callbacks hold a share of the
// flag and stop on it before they touch any member.
SyncScroller::~SyncScroller() {
    *alive_ = false;
    callbackObservation_.reset();
}

// No map is built here. Changes only mark it out of date, and the next synchronised scroll asks
// for a new one.
void SyncScroller::linkToTextView(QAbstractScrollArea* textView, GWTextStorage* storage) {
    textView_ = textView;
    storage_ = storage;
    if (!textView)
        return;
    // The bar reports movement from any cause, including typing and the scroller's own setValue;
    // editorChangedBounds picks out the wheel.
    connect(textView->verticalScrollBar(), &QScrollBar::valueChanged, this, &SyncScroller::editorChangedBounds);
    // The editor's width sets its line breaks; its text, the blocks. (Not the scroll
    // range: a plain text edit lays lines out while it scrolls, which would make every
    // other scroll a rebuild.)
    textView->viewport()->installEventFilter(this);
    if (storage)
        connect(storage, &GWTextStorage::didProcessEditing, this, &SyncScroller::invalidateScrollMap);
}

void SyncScroller::linkToWebViewController(PreviewViewController* controller) {
    webViewController_ = controller;
    // The old observation goes first, so that after relinking only the new controller's messages
    // are handled.
    callbackObservation_.reset();
    if (!controller)
        return;
    // Posted on the main thread, where the page's messages arrive.
    callbackObservation_ = notifications_.addObserver(
        kPreviewWebViewCallback, controller,
        [this, alive = alive_](const platform::Notification& notification) {
            if (*alive)
                webCallback(notification);
        });
}

void SyncScroller::linkToWebView(GWWebView* webView) {
    webView_ = webView;
    if (!webView)
        return;
    webView->installEventFilter(this);
    // The page takes its input in a child widget the view makes (now or later).
    if (QWidget* input = webView->focusProxy()) {
        // Covers a view that already has its input widget; otherwise eventFilter picks it up from
        // the ChildAdded event.
        webInput_ = input;
        input->installEventFilter(this);
    }
}

bool SyncScroller::eventFilter(QObject* watched, QEvent* event) {
    const bool onEditor = textView_ && watched == textView_->viewport();
    const bool onWeb = webView_ && watched == webView_.data();
    const bool onWebInput = webInput_ && watched == webInput_.data();
    switch (event->type()) {
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (onEditor) {
            // This is the copy sent by wheelWithoutModifier passing through the same filter. It
            // must go on to the editor, or it would be handled as a new wheel turn.
            if (resending_)
                return false;
            // The copy without Ctrl has been delivered by now, so the original is swallowed to
            // avoid a second scroll or a zoom.
            if (wheelWithoutModifier(watched, wheel))
                return true;
            // Handled now: the scroll bar moves while the flag stands.
            inEditorWheel_ = true;
            editorWheelModifiers_ = wheel->modifiers();
            // The editor handles the wheel only after this filter returns, so the flag cannot be
            // lowered here directly. The queued call runs once control is back in the event loop.
            QMetaObject::invokeMethod(this, [this] { inEditorWheel_ = false; }, Qt::QueuedConnection);
        } else if (onWebInput && !resending_) {
            // The page reports its scroll later by message, when a flag would already be down, so
            // the time of the wheel is kept and webCallback measures from it.
            lastWebWheel_.start();
            webWheelModifiers_ = wheel->modifiers();
            if (wheelWithoutModifier(watched, wheel))
                return true;
        }
        break;
    }
    case QEvent::Resize:
        // A new size can change the line breaks on either side and with them every block's
        // fraction.
        if (onEditor || onWeb)
            invalidateScrollMap();
        break;
    case QEvent::ChildAdded:
        // Only the first child widget is taken; children added while it exists are ignored.
        if (onWeb && !webInput_)
            if (QObject* child = static_cast<QChildEvent*>(event)->child(); child && child->isWidgetType()) {
                webInput_ = static_cast<QWidget*>(child);
                child->installEventFilter(this);
            }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// Returns true when it has taken the event over by delivering a copy without Ctrl, and false when
// the original should go its normal way. Only the Ctrl choice needs this, because the other sync
// keys do not trigger zoom.
bool SyncScroller::wheelWithoutModifier(QObject* target, QWheelEvent* wheel) {
    const Qt::KeyboardModifier modifier = syncModifier(defaults_.integerForKey("syncScrollModifierKey"));
    // Only Ctrl makes the editor and the page zoom.
    if (modifier != Qt::ControlModifier || !(wheel->modifiers() & Qt::ControlModifier))
        return false;
    // Everything but the Ctrl bit is carried over, so pixel deltas and scroll phases reach the
    // target as the device sent them.
    QWheelEvent plain(wheel->position(), wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                      wheel->buttons(), wheel->modifiers() & ~Qt::ControlModifier, wheel->phase(), wheel->inverted(),
                      wheel->source());
    if (textView_ && target == textView_->viewport()) {
        inEditorWheel_ = true;
        // The original modifiers are stored, Ctrl included; with those of the copy,
        // isValidScrollAction would find the sync key not held.
        editorWheelModifiers_ = wheel->modifiers();
    }
    resending_ = true;
    // sendEvent returns only after the target has handled the copy, so both flags can be lowered
    // right after it, with no queued call.
    QCoreApplication::sendEvent(target, &plain);
    resending_ = false;
    inEditorWheel_ = false;
    return true;
}

// The preference turns the key's meaning round. With GWAlwaysSyncScroll off, a wheel turn
// synchronises only while the key is held; with it on, holding the key suspends synchronising.
bool SyncScroller::isValidScrollAction(Qt::KeyboardModifiers modifiers) const {
    const bool held = modifiers & syncModifier(defaults_.integerForKey("syncScrollModifierKey"));
    return defaults_.boolForKey("GWAlwaysSyncScroll") ? !held : held;
}

// Without an editor all three values are 0, which relativeScrollForOffset turns into position 0
// rather than a division by zero.
SyncScroller::EditorGeometry SyncScroller::editorGeometry() const {
    EditorGeometry g;
    if (!textView_)
        return g;
    const QScrollBar* bar = textView_->verticalScrollBar();
    // A plain text edit scrolls by lines, a rich one by pixels: the bar's range is the
    // document less one view, in the view's own unit.
    g.view = bar->pageStep();
    // A bar running from 0 to 80 with a page step of 20 gives a total of 100, so total less view
    // is again the 80 the bar can travel.
    g.total = bar->maximum() - bar->minimum() + bar->pageStep();
    g.scroll = bar->value() - bar->minimum();
    return g;
}

// Turns a token's byte range into character positions, finds the text blocks at its two ends and
// measures them against the document. A range that cannot be placed gives zeros. In a plain text
// edit of 100 lines, a block of 5 lines starting at line number 10 gives {0.1, 0.05}.
std::pair<double, double> SyncScroller::blockFraction(size_t byteStart, size_t byteLength) const {
    QTextDocument* document = textView_ ? documentOf(textView_) : nullptr;
    if (!document || !storage_)
        return {0, 0};
    const CharRange chars = storage_->NSRange_from_byte_range(range{byteStart, byteLength});
    if (chars.location == CharRange::kNotFound)
        return {0, 0};
    const QTextBlock first = document->findBlock(int(chars.location));
    // Takes the block of the last character inside the range. The end position itself may already
    // belong to the next block when the range closes with a line break.
    const QTextBlock last = document->findBlock(int(chars.length > 0 ? chars.end() - 1 : chars.location));
    if (!first.isValid() || !last.isValid())
        return {0, 0};
    double top = 0, bottom = 0, total = 0;
    if (qobject_cast<QPlainTextDocumentLayout*>(document->documentLayout())) {
        // In lines, as the plain text edit scrolls.
        top = first.firstLineNumber();
        // A block that reports no lines still counts as one, so its bottom lies below its top.
        bottom = last.firstLineNumber() + std::max(1, last.lineCount());
        total = std::max(1, document->lastBlock().firstLineNumber() + document->lastBlock().lineCount());
    } else {
        QAbstractTextDocumentLayout* layout = document->documentLayout();
        top = layout->blockBoundingRect(first).top();
        bottom = layout->blockBoundingRect(last).bottom();
        total = std::max(1.0, layout->documentSize().height());
    }
    return {top / total, (bottom - top) / total};
}

// Works asynchronously: the page is asked for its layout and the map is built when the answer
// arrives. While a request is out, further calls do nothing. A failed attempt leaves the previous
// map and its out-of-date mark in place, so a later scroll tries again.
void SyncScroller::updateScrollMap() {
    if (isUpdating_ || !webViewController_ || !webViewController_->page() || !textView_)
        return;
    isUpdating_ = true;
    webViewController_->page()->runJavaScript(
        QString::fromLatin1(kScrollMapScript), QWebEngineScript::ApplicationWorld,
        [this, alive = alive_](const QVariant& answer) {
            if (!*alive)
                return;
            const QVariantList report = answer.toList();
            // A script that fails gives an empty answer, which is caught here along with an editor
            // or storage that has gone since the request.
            if (report.size() != 3 || !textView_ || !storage_) {
                std::fprintf(stderr, "javascript error updating scroll map: %s\n",
                             answer.toString().toUtf8().constData());
                isUpdating_ = false;
                return;
            }
            webTotalHeight_ = report[0].toDouble();
            const double scrollY = report[1].toDouble();
            const auto elements = preview::pageElementsFromJSON(report[2].toString().toStdString());
            // The note is parsed and measured when the answer arrives, not when the page was
            // asked. Without an engine the parse runs with no extensions.
            const auto note = preview::noteBlocks(
                storage_->string().toStdString(), engine_ ? engine_->extensions() : 0,
                [this](size_t start, size_t length) { return blockFraction(start, length); });
            if (!elements || !note) {
                isUpdating_ = false;
                return;
            }
            ends_ = {};
            scrollMap_ = preview::buildScrollMap(note->blocks, note->document, *elements, scrollY, webTotalHeight_,
                                                 webViewController_ ? webViewController_->zoomFactor() : 1);
            scrollMapIsUpToDate_ = true;
            // Lowered before the signal, so a slot connected to it may request another update.
            isUpdating_ = false;
            emit scrollMapUpdated();
        });
}

// Goes from an editor offset to a fraction of its scroll range, through the map, to an offset in
// the page's range. With total 100 and view 20, y = 40 is 0.5; the map (0, 0), (0.25, 0.2), (1, 1)
// gives about 0.467, and a page of 2000 in a view of 500 scrolls to about 700.
double SyncScroller::webAbsoluteFromEditorAbsolute(double y) const {
    const EditorGeometry g = editorGeometry();
    const double r = preview::relativeScrollForOffset(y, g.total, g.view);
    const double webHeight = webView_ ? webView_->height() : 0;
    return preview::scrollOffsetForRelativeScroll(preview::webOffsetFromEditorOffset(scrollMap_, r, ends_),
                                                  webTotalHeight_, webHeight);
}

// The same steps in reverse: in that example a page offset of 700 leads back to 40 in the editor,
// in lines or pixels as its scroll bar counts.
double SyncScroller::editorAbsoluteFromWebAbsolute(double y) const {
    const EditorGeometry g = editorGeometry();
    const double webHeight = webView_ ? webView_->height() : 0;
    const double r = preview::relativeScrollForOffset(y, webTotalHeight_, webHeight);
    return preview::scrollOffsetForRelativeScroll(preview::editorOffsetFromWebOffset(scrollMap_, r, ends_), g.total,
                                                  g.view);
}

void SyncScroller::editorChangedBounds() {
    // Only a wheel turn with the right modifiers moves the page. Scrolling by caret, by dragging
    // the bar or by scrollEditToMatchWebOffset changes the same bar but comes without the flag.
    if (inEditorWheel_ && isValidScrollAction(editorWheelModifiers_)) {
        // The wheel turned over the editor, so the pointer is in it.
        if (webView_ && webView_->isVisible() && webView_->width() > 0)
            scrollWebToMatchEdit();
        return;
    }
    // A different view height changes the scroll range the map is applied to, so the map is marked
    // for rebuilding.
    if (textView_ && textView_->viewport()->height() != editorHeight_) {
        editorHeight_ = textView_->viewport()->height();
        invalidateScrollMap();
    }
}

void SyncScroller::scrollWebToMatchEdit() {
    if (!scrollMapIsUpToDate_)
        updateScrollMap();
    // Not a repeat of the test above: the update normally finishes later, so the scroll that
    // started it ends here and a following one finds the map ready.
    if (!scrollMapIsUpToDate_ || !webViewController_ || !webViewController_->page())
        return;
    const double y = std::max(0.0, editorGeometry().scroll);
    const double target = webAbsoluteFromEditorAbsolute(y);
    // Converting NaN to an integer is undefined, so it must not reach the cast below.
    if (std::isnan(target))
        return;
    // Stores the end of the pause, not the moment of the scroll; scrollEditToMatchWebOffset
    // ignores the page's reports until then.
    lastEditScrollDate_ = QDateTime::currentDateTime().addMSecs(kEchoPause.count());
    QWebEnginePage* page = webViewController_->page();
    // Runs in the page's main world, unlike the map script, and so does the script that raises the
    // flag again, because both must set the same window.listenForScroll. The cast drops the
    // fraction of the target.
    page->runJavaScript(QString::fromLatin1(kScrollPageScript).arg(static_cast<long long>(target)),
                        QWebEngineScript::MainWorld, [this, alive = alive_, page = QPointer(page)](const QVariant&) {
                            if (!*alive || !page)
                                return;
                            page->runJavaScript(QStringLiteral("window.listenForScroll = true;"),
                                                QWebEngineScript::MainWorld);
                            emit scrolledWeb();
                        });
}

void SyncScroller::webCallback(const platform::Notification& notification) {
    if (!notification.userInfo.is_object())
        return;
    for (const auto& [key, value] : notification.userInfo.items()) {
        if (key == "scrollY" && value.is_number()) {
            // A page also scrolls without a wheel, for instance when a script moves it. Only a
            // report that closely follows a wheel turn over the page may move the editor.
            const bool byWheel = lastWebWheel_.isValid() && lastWebWheel_.elapsed() <= kWheelWindow.count();
            if (byWheel && isValidScrollAction(webWheelModifiers_))
                scrollEditToMatchWebOffset(value.get<double>());
        } else if (key == "zoomChanged") {
            // Zooming wraps the page's text anew, so blocks grow by different amounts and the old
            // fractions no longer fit.
            invalidateScrollMap();
        }
    }
}

// As in the other direction, a report that finds the map out of date only starts the update and is
// dropped.
void SyncScroller::scrollEditToMatchWebOffset(double y) {
    if (!scrollMapIsUpToDate_)
        updateScrollMap();
    if (!scrollMapIsUpToDate_ || !textView_)
        return;
    if (lastEditScrollDate_.isValid() && QDateTime::currentDateTime() < lastEditScrollDate_)
        return; // the echo of the scroller's own scroll of the page
    // A negative offset, as when the page is pulled past its top, counts as the top.
    const double target = editorAbsoluteFromWebAbsolute(std::max(y, 0.0));
    if (std::isnan(target))
        return;
    QScrollBar* bar = textView_->verticalScrollBar();
    // Rounds to the bar's whole units, so 12.6 lines become 13. The bar limits the value to its
    // range, and its change signal does not scroll the page back, since no editor wheel is under
    // way.
    bar->setValue(bar->minimum() + int(std::lround(target)));
    emit scrolledEditor();
}
