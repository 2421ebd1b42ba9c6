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

private:
    // Lays the block out with its format's tab stops and indents unless that is done, in
    // lines of `width` less the indents; true when it laid the block out.
    bool applyParagraphFormat(const QTextBlock& block, double width) const;

    double multiple_ = 1.0;
    // The width of the plain layout's lines (its own is private), learnt from the blocks it
    // lays out; unknown (-1) after it lays everything out again.
    mutable double lineWidth_ = -1;
};
