// SPDX-License-Identifier: MIT
#include "editor/selection_anchors.h"

#include "textengine/diff.h"
#include "textengine/match.h"

#include <algorithm>

namespace {

// UTF-16 units a byte of UTF-8 stands for: a character's lead byte carries them all.
uint64_t unitsOfByte(unsigned char b) {
    if (b < 0x80) return 1;
    if (b < 0xC0) return 0; // continuation byte
    if (b < 0xF0) return 1;
    if (b < 0xF8) return 2; // a character outside the Basic Multilingual Plane
    return 0;
}

// The byte at which the character `units` UTF-16 units after byte `from` starts: the
// first byte after which the running count exceeds `units`; the text's end when it is
// too short. A position inside a surrogate pair gives the pair's first byte.
size_t bytePosition(std::string_view text, size_t from, uint64_t units) {
    uint64_t count = 0;
    for (size_t i = from; i < text.size(); ++i) {
        count += unitsOfByte(static_cast<unsigned char>(text[i]));
        if (count > units) return i;
    }
    return text.size();
}

uint64_t unitPosition(std::string_view text, size_t byte) {
    uint64_t count = 0;
    for (size_t i = 0; i < byte && i < text.size(); ++i)
        count += unitsOfByte(static_cast<unsigned char>(text[i]));
    return count;
}

uint64_t unitLength(std::string_view text) {
    return unitPosition(text, text.size());
}

std::string suffixAt(std::string_view text, size_t byte) {
    const size_t end = bytePosition(text, byte, kSelectionSuffixUnits);
    return std::string(text.substr(byte, end - byte));
}

int64_t find(std::string_view text, std::string_view pattern, int64_t expected,
             const dmp_settings& settings) {
    if (text.empty()) return pattern.empty() ? 0 : -1;
    return dmp_match_pattern_in_string(text.data(), text.size(), pattern.data(), pattern.size(),
                                       expected, &settings);
}

} // namespace

SelectionAnchors saveRange(std::string_view text, range selection) {
    const uint64_t length = unitLength(text);
    SelectionAnchors anchors;
    anchors.startOffset = std::min(selection.location, length);
    anchors.stopOffset =
        anchors.startOffset + std::min(selection.length, length - anchors.startOffset);
    const size_t start = bytePosition(text, 0, anchors.startOffset);
    anchors.startSuffix = suffixAt(text, start);
    anchors.stopSuffix = anchors.stopOffset == anchors.startOffset
                             ? anchors.startSuffix
                             : suffixAt(text, bytePosition(text, 0, anchors.stopOffset));
    return anchors;
}

range restoreRange(std::string_view text, const SelectionAnchors& anchors) {
    const auto L = static_cast<int64_t>(text.size());
    if (anchors.startSuffix.empty() && anchors.stopSuffix.empty()) {
        const uint64_t end = unitLength(text);
        return range_make(end, 0);
    }
    const uint64_t selectedUnits =
        anchors.stopOffset > anchors.startOffset ? anchors.stopOffset - anchors.startOffset : 0;
    const size_t p = bytePosition(text, 0, anchors.startOffset);
    const auto P = static_cast<int64_t>(p);
    const auto J = static_cast<int64_t>(bytePosition(text, p, selectedUnits) - p);

    SettingsPtr settings(dmp_default_settings());
    if (!settings) return range_make(unitPosition(text, p), 0);
    const int64_t S = find(text, anchors.startSuffix, P, *settings);

    int64_t start = 0, end = 0;
    if (selectedUnits == 0 && S >= 0) {
        start = end = S;
    } else {
        const bool fullStopSuffix = unitLength(anchors.stopSuffix) == kSelectionSuffixUnits;
        const int64_t stopLength = static_cast<int64_t>(anchors.stopSuffix.size());
        const int64_t expected = fullStopSuffix ? P + J : std::max<int64_t>(L - stopLength, 0);
        const int64_t E = find(text, anchors.stopSuffix, expected, *settings);
        if (S >= 0) {
            start = S;
            end = E >= 0 ? E : std::min(S + J, L);
        } else {
            end = E >= 0 ? E : (P + static_cast<int64_t>(kSelectionSuffixUnits) > L ? L : P);
            start = std::max<int64_t>(end - J, 0);
        }
        // A stop suffix shorter than its full length (the selection ended near the
        // text's end) is looked for near the new text's end, and found there after
        // text another program appended: a selection never grows over text the user
        // did not select, as the next keystroke would replace that text.
        if (end > start && end - start > J) end = start + J;
    }
    const uint64_t a = unitPosition(text, static_cast<size_t>(start));
    const uint64_t b = unitPosition(text, static_cast<size_t>(end));
    return range_make(std::min(a, b), a > b ? a - b : b - a);
}
