// SPDX-License-Identifier: MIT
// Keeps the preview page and the editor at corresponding places while the user scrolls
// either of them with the mouse wheel, through the scroll map (scroll_map.h), which is
// rebuilt on demand after anything changed the text, the sizes or the zoom.
//
// Which scrolls are followed: a wheel scroll made while the modifier chosen by
// "syncScrollModifierKey" is held (1 Alt, 2 Meta, 3 Shift, else Ctrl, which stands for
// the platform's Command), or, with "GWAlwaysSyncScroll", while it is not held. Qt
// delivers a wheel event to the editor synchronously but reports the page's scrolling
// later, by message, so a page scroll counts as a wheel scroll when the user turned the
// wheel over the page within kWheelWindow. While the modifier is held the editor and the
// page would zoom instead; the scroller keeps that wheel turn a scroll.
//
// The map goes stale when the text is edited, either side is resized, or the page
// zooms; the first followed scroll after that rebuilds it and the next one moves the
// other side.
//
// Main thread only.
#pragma once

#include "platform/notification_center.h"
#include "platform/user_defaults.h"
#include "preview/scroll_map.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>

class GWTextStorage;
class GWWebView;
class PreviewViewController;
class QAbstractScrollArea;
class QWheelEvent;

namespace editor {
class ORVEngine;
}

class SyncScroller : public QObject {
    Q_OBJECT
  public:
    // How long after the user turned the wheel over the page its scroll reports count
    // as the user's.
    static constexpr std::chrono::milliseconds kWheelWindow{300};
    // After the scroller scrolls the page, the page's reports are its echo for this long.
    static constexpr std::chrono::milliseconds kEchoPause{500};

    // `defaults` and `notifications` must outlive the scroller.
    SyncScroller(platform::UserDefaults& defaults, platform::NotificationCenter& notifications,
                 QObject* parent = nullptr);
    ~SyncScroller() override;

    void linkToTextView(QAbstractScrollArea* textView, GWTextStorage* storage);
    void linkToWebViewController(PreviewViewController* controller);
    void linkToWebView(GWWebView* webView);
    void linkToEngine(editor::ORVEngine* engine) { engine_ = engine; }

    bool isUpdating() const { return isUpdating_; }
    bool scrollMapIsUpToDate() const { return scrollMapIsUpToDate_; }
    const preview::ScrollMap& scrollMap() const { return scrollMap_; }
    double webTotalHeight() const { return webTotalHeight_; }

    void invalidateScrollMap() { scrollMapIsUpToDate_ = false; }
    // Asks the page for its elements; the map is up to date when it answers.
    void updateScrollMap();
    // Whether a scroll made with these modifiers is followed.
    bool isValidScrollAction(Qt::KeyboardModifiers modifiers) const;

    // Scroll positions on either side, through the map.
    double webAbsoluteFromEditorAbsolute(double y) const;
    double editorAbsoluteFromWebAbsolute(double y) const;
    void scrollWebToMatchEdit();
    void scrollEditToMatchWebOffset(double y);

  signals:
    // The map was rebuilt (tests).
    void scrollMapUpdated();
    // The scroller moved the page or the editor (tests).
    void scrolledWeb();
    void scrolledEditor();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void editorChangedBounds();
    void webCallback(const platform::Notification& notification);
    // The editor's geometry in its own units: the document, the view and the scroll.
    struct EditorGeometry {
        double total = 0, view = 0, scroll = 0;
    };
    EditorGeometry editorGeometry() const;
    std::pair<double, double> blockFraction(size_t byteStart, size_t byteLength) const;
    // A wheel turn with the sync modifier held, sent on without it so it scrolls.
    bool wheelWithoutModifier(QObject* target, QWheelEvent* wheel);

    platform::UserDefaults& defaults_;
    platform::NotificationCenter& notifications_;
    QPointer<QAbstractScrollArea> textView_;
    GWTextStorage* storage_ = nullptr;
    QPointer<PreviewViewController> webViewController_;
    QPointer<GWWebView> webView_;
    QPointer<QWidget> webInput_; // the child widget that takes the page's input
    editor::ORVEngine* engine_ = nullptr;
    platform::NotificationCenter::Observation callbackObservation_;

    preview::ScrollMap scrollMap_;
    preview::ScrollMapEnds ends_;
    double webTotalHeight_ = 0;
    bool isUpdating_ = false;
    bool scrollMapIsUpToDate_ = false;
    int editorHeight_ = -1; // the editor's size last seen
    QDateTime lastEditScrollDate_;
    // The wheel turn the editor is handling now, and the last one over the page.
    bool inEditorWheel_ = false;
    Qt::KeyboardModifiers editorWheelModifiers_;
    QElapsedTimer lastWebWheel_;
    Qt::KeyboardModifiers webWheelModifiers_;
    bool resending_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
