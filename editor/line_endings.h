// SPDX-License-Identifier: MIT
// Line endings. Editor text always breaks lines with a single line feed: reading a
// note turns every carriage return that ends a line into one, and saving turns the
// line feeds into the endings the user chose.
#pragma once

#include <string>
#include <string_view>

// The values of the "saveTextLineEndings" setting.
enum class LineEndings : int {
    LineFeed = 0,               // Unix and macOS
    CarriageReturnLineFeed = 1, // Windows
    CarriageReturn = 2,         // classic Mac OS
};

// The setting's value as line endings; any value but 1 and 2 writes line feeds.
LineEndings lineEndingsFromSetting(long long value);

namespace KLBTextEngine {

// Every "\r\n" becomes "\n", then every remaining "\r" becomes "\n".
std::string normalizeLineEndings(std::string_view text);

// Every "\n" becomes "\r\n" / "\r"; carriage returns already there are left alone.
std::string convertStringToWindowsLineEndings(std::string_view text);
std::string convertStringToOldMacLineEndings(std::string_view text);

// Editor text in the chosen endings (a copy when they are line feeds).
std::string convertLineEndings(std::string_view text, LineEndings endings);

} // namespace KLBTextEngine
