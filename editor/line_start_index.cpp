// SPDX-License-Identifier: MIT
#include "editor/line_start_index.h"

#include <algorithm>
#include <cmath>

namespace {

// Length of the line end at `i` (0 when none); `paragraphs` leaves out U+2028.
qsizetype lineEndLength(QStringView text, qsizetype i, bool paragraphs) {
    const char16_t c = text[i].unicode();
    if (c == u'\r') return i + 1 < text.size() && text[i + 1] == u'\n' ? 2 : 1;
    if (c == u'\n' || c == 0x2029) return 1;
    if ((c == 0x2028 || c == 0x85) && !paragraphs) return 1;
    return 0;
}

} // namespace

std::vector<uint64_t> lineStartIndexes(QStringView text, bool paragraphs) {
    std::vector<uint64_t> starts;
    qsizetype lineStart = 0;
    qsizetype expected = 0; // paragraphs: where a numbered paragraph may start
    const qsizetype n = text.size();
    while (lineStart < n) {
        qsizetype end = lineStart;
        qsizetype endLength = 0;
        for (; end < n; ++end)
            if ((endLength = lineEndLength(text, end, paragraphs)) > 0) break;
        if (!paragraphs) {
            starts.push_back(uint64_t(lineStart));
        } else if (end == lineStart) {
            // Empty: the paragraph after its line end may be numbered (after the whole
            // CR LF, or no text after a blank line of such a note would ever be).
            expected = end + endLength;
        } else if (lineStart == expected) {
            starts.push_back(uint64_t(lineStart));
        }
        if (endLength == 0) break;
        lineStart = end + endLength;
    }
    return starts;
}

int64_t lineIndexForCharacterIndex(const std::vector<uint64_t>& starts, uint64_t index) {
    const auto it = std::lower_bound(starts.begin(), starts.end(), index);
    if (it == starts.end() || *it != index) return -1;
    return int64_t(it - starts.begin());
}

int rulerDigits(uint64_t count) {
    return count == 0 ? 1 : int(std::ceil(std::log10(double(count) + 1)));
}

double rulerThickness(uint64_t count, double zeroWidth, double zoom) {
    return std::ceil(float(std::ceil(rulerDigits(count) * zeroWidth + 8) * zoom));
}
