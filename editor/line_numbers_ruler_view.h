// SPDX-License-Identifier: MIT
// The vertical ruler beside the editor: the number of every line, or of every paragraph
// (a run of non-empty lines after an empty one). The index of numbered line starts is
// rebuilt lazily, at the first paint after a change, so many edits cost one rebuild; the
// ruler widens to fit the largest number and scales with the view's zoom.
#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

#include <cstdint>
#include <vector>

class KLBCustomTextView;

class LineNumbersRulerView : public QWidget {
    Q_OBJECT
public:
    explicit LineNumbersRulerView(KLBCustomTextView* client);

    KLBCustomTextView* clientView() const { return client_; }
    // The text changed: the index is stale and the ruler repaints.
    void clientTextStorageDidProcessEditing();
    void updateLineInformation();
    void resetIndex();
    bool isLineInformationValid() const { return lineInformationValid_; }
    // Entry number of a position where a numbered line starts, or -1.
    int64_t lineIndexForCharacterIndex(uint64_t index) const;
    const std::vector<uint64_t>& lineStartCharacterIndexes() const { return starts_; }

    bool countParasNotLines() const { return countParasNotLines_; }
    void setCountParasNotLines(bool paragraphs) { countParasNotLines_ = paragraphs; }
    double ruleThickness() const { return thickness_; }
    double zoomFactor() const { return zoomFactor_; }
    void setZoomFactor(double zoom) { zoomFactor_ = zoom; }
    // The view's zoom changed by `s`: the ruler scales with it.
    void scaleUnitSquareToSize(double s);

    QFont font() const { return font_; }
    QColor textColor() const { return textColor_; }
    void setTextColor(const QColor& color);
    QColor backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const QColor& color);

signals:
    // The thickness changed: the view makes room for it.
    void thicknessChanged(double thickness);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KLBCustomTextView* client_;
    std::vector<uint64_t> starts_;
    QFont font_;
    QColor textColor_{Qt::darkGray};
    QColor backgroundColor_{QColor::fromRgbF(0.9f, 0.9f, 0.9f, 1.0f)};
    bool lineInformationValid_ = false;
    bool isProcessing_ = false;
    bool countParasNotLines_ = false;
    double zoomFactor_ = 1.0;
    double thickness_ = 0;
};
