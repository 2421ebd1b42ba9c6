// SPDX-License-Identifier: MIT
#include "editor/line_endings.h"

// Converts text between the single line feed the editor works with and the line ends a saved note
// can have. Text comes in through normalizeLineEndings and goes out through convertLineEndings,
// which picks the conversion by the value that lineEndingsFromSetting made of a stored number.
// Converting out expects normalized text: a "\r\n" given to the Windows conversion comes out as
// "\r\r\n".
LineEndings lineEndingsFromSetting(long long value) {
    switch (value) {
    case 1:
        return LineEndings::CarriageReturnLineFeed;
    case 2:
        return LineEndings::CarriageReturn;
    default:
        return LineEndings::LineFeed;
    }
}

namespace KLBTextEngine {

namespace {

std::string replaceLineFeeds(std::string_view text, std::string_view with) {
    std::string out;
    // The extra sixteenth holds the added carriage returns when lines average 16 bytes or more;
    // shorter lines only cost a reallocation.
    out.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n')
            out += with;
        else
            out += c;
    }
    return out;
}

} // namespace

std::string normalizeLineEndings(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // The text between carriage returns is copied whole.
    for (size_t start = 0;;) {
        const size_t cr = text.find('\r', start);
        if (cr == std::string_view::npos) {
            out.append(text.substr(start));
            return out;
        }
        out.append(text.substr(start, cr - start)).push_back('\n');
        start = cr + 1;
        // The line feed of a "\r\n" pair is skipped, so "a\r\nb" gives "a\nb" and not "a\n\nb".
        // The size check covers a carriage return that ends the text.
        if (start < text.size() && text[start] == '\n') ++start;
    }
}

std::string convertStringToWindowsLineEndings(std::string_view text) {
    return replaceLineFeeds(text, "\r\n");
}

std::string convertStringToOldMacLineEndings(std::string_view text) {
    return replaceLineFeeds(text, "\r");
}

std::string convertLineEndings(std::string_view text, LineEndings endings) {
    switch (endings) {
    case LineEndings::CarriageReturnLineFeed:
        return convertStringToWindowsLineEndings(text);
    case LineEndings::CarriageReturn:
        return convertStringToOldMacLineEndings(text);
    case LineEndings::LineFeed:
        break;
    }
    return std::string(text);
}

} // namespace KLBTextEngine
