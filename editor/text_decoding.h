// SPDX-License-Identifier: MIT
// Turning the bytes of a note file into editor text: UTF-8 with line feeds only.
//
// The encoding is found in two rounds. The detector first honours a byte-order mark,
// then the one encoding suggested by the data's first byte (UTF-16 when it is zero,
// UTF-8 otherwise), then asks a statistical character-set detector, and answers only
// when it is sure (it names no encoding otherwise). When it is unsure the whole data is
// tried in a fixed list of encodings and the first that reads it wins. Data that no
// encoding reads, and data holding NUL characters (binary files), is not text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace KLBTextEngine {

// What the caller logs when `textFromData` gives nothing.
inline constexpr std::string_view kUnreadableDataMessage = "Unable to read data into string";

enum class DecodeRoute {
    Detector, // the byte-order mark, the suggested encoding or the detector was sure
    Fallback, // the detector was unsure and the fixed list found the encoding
};

struct DecodedText {
    std::string text;     // UTF-8, lines broken by single line feeds
    std::string encoding; // the encoding that was read ("UTF-8", "UTF-16BE", "windows-1252", …)
    DecodeRoute route;
};

// "UTF-16" when the data starts with a zero byte, else "UTF-8" (also for no data).
std::string_view suggestedEncoding(std::string_view bytes);

// The decoded text with how it was found, or nothing when the data is not text.
std::optional<DecodedText> decodeText(std::string_view bytes);

// Just the text; nothing when the data is not text (log kUnreadableDataMessage).
std::optional<std::string> textFromData(std::string_view bytes);

} // namespace KLBTextEngine
