// SPDX-License-Identifier: MIT
// The plain document layout with the theme's line-height multiple: every line of text
// takes floor(multiple × its natural height), the extra shared 40 % above the glyphs and
// 60 % below (the baseline lifted, as the editor has always set it). The plain layout
// lays blocks out lazily and only where they change; this keeps that, spacing a block's
// lines when its rectangle is asked for.
//
// The plain layout lays every block out with the document's one text option and no
// paragraph indents; a block whose format carries tab positions or a head indent (the
// elastic tabstops) is laid out again here with them, at the same width.
#pragma once

#include <QPlainTextDocumentLayout>

class LineSpacingLayout : public QPlainTextDocumentLayout {
    Q_OBJECT
public:
    explicit LineSpacingLayout(QTextDocument* document);

    double lineHeightMultiple() const { return multiple_; }
    // Takes effect for blocks laid out from now on; the caller marks the text dirty.
    void setLineHeightMultiple(double multiple) { multiple_ = multiple > 0 ? multiple : 1.0; }

    QRectF blockBoundingRect(const QTextBlock& block) const override;

    // While held (holds nest), the blocks each change marks are still cleared at once, but
    // the views hear of it when the last hold ends: one repaint, and one size change when
    // the document's size moved. A command over a thousand ranges marks its runs one by
    // one, and each mark had every view repaint the whole of it and re-measure.
    void holdRepaints();
    void releaseRepaints();

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    // Lays the block out with its format's tab stops and indents unless that is done, in
    // lines of `width` less the indents; true when it laid the block out.
    bool applyParagraphFormat(const QTextBlock& block, double width) const;
    // While held: clears the blocks whose text or format a change over several of them
    // touched, finding its first block once and walking to its last (the plain layout
    // searches the document's blocks for each end, a thousand times for a command over a
    // thousand ranges, and clears the span again past the change's end), or the one block
    // a change inside it touched (which the plain layout would lay out at once). False
    // when the plain layout must see the change: one that moved the count of blocks it
    // keeps.
    bool clearWhileHeld(int from, int charsRemoved, int charsAdded);
    // Whether the block's lines, if it has any, end at its text's end.
    static bool coversItsText(const QTextBlock& block);

    double multiple_ = 1.0;
    // The width of the plain layout's lines (its own is private), learnt from the blocks it
    // lays out; unknown (-1) after it lays everything out again.
    mutable double lineWidth_ = -1;
    int holds_ = 0;
    int blocksSeen_ = -1; // the document's blocks when the plain layout last saw a change
    bool repaintOwed_ = false; // a change came while held
    QSizeF sizeWhenHeld_;
};

// Holds a document's repaints for a scope, when its layout is ours (else does nothing).
class HeldRepaints {
public:
    explicit HeldRepaints(QAbstractTextDocumentLayout* layout)
        : layout_(qobject_cast<LineSpacingLayout*>(layout)) {
        if (layout_) layout_->holdRepaints();
    }
    ~HeldRepaints() {
        if (layout_) layout_->releaseRepaints();
    }
    HeldRepaints(const HeldRepaints&) = delete;
    HeldRepaints& operator=(const HeldRepaints&) = delete;

private:
    LineSpacingLayout* layout_;
};
