// SPDX-License-Identifier: MIT
// The line-number ruler's index: the sorted UTF-16 positions where numbered lines start,
// and the ruler's thickness for that many numbers.
#pragma once

#include <QStringView>

#include <cstdint>
#include <vector>

// Lines: the start of every line (after LF, CR, CR LF, U+0085, U+2028 or U+2029); the
// empty line after a final line end has none. Paragraphs: the first line of each run of
// non-empty lines that begins the text or follows an empty line (a line of spaces is
// not empty); line separators (U+2028) do not end paragraphs.
std::vector<uint64_t> lineStartIndexes(QStringView text, bool paragraphs);

// Entry number of `index`, or -1 when no numbered line starts exactly there.
int64_t lineIndexForCharacterIndex(const std::vector<uint64_t>& starts, uint64_t index);

// Digits for `count` numbers (1 for none), and the ruler's thickness: the digits' width
// plus 8 points, scaled by the zoom.
int rulerDigits(uint64_t count);
double rulerThickness(uint64_t count, double zeroWidth, double zoom);
