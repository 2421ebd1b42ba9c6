// SPDX-License-Identifier: MIT
// The plain document layout with the theme's line-height multiple: every line of text
// takes floor(multiple × its natural height), the extra shared 40 % above the glyphs and
// 60 % below (the baseline lifted, as the editor has always set it). The plain layout
// lays blocks out lazily and only where they change; this keeps that, spacing a block's
// lines when its rectangle is asked for.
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
    double multiple_ = 1.0;
};
