// SPDX-License-Identifier: MIT
// Turning the bytes of a note file into editor text: UTF-8 with line feeds only.
//
// A byte-order mark, or data that is valid UTF-8, decides the encoding for certain:
// valid UTF-8 is read as UTF-8 whatever it holds. Everything else is a guess: UTF-16 or
// UTF-32 without a mark (only when the data has their pattern of zero bytes), UTF-8
// holding a few stray bytes (each read as Windows-1252), a statistical character-set
// detector that answers only when it is sure, and at last a fixed list of encodings
// where the first that reads the data wins. Data with zero bytes that is neither valid
// UTF-8 nor wide text (binary files) is not text.
//
// A guess is marked as one: the editor shows such a note read-only until the user
// confirms it reads right, so a wrong guess is never saved over the note. So is valid
// UTF-8 holding NUL characters, which the editor cannot keep: each is shown as U+2400.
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
    // The encoding was guessed, or the text is not exactly what the file holds: saved
    // back unchecked, it could differ from the file where the user changed nothing.
    bool guessed = false;
};

// What stands in the editor for each NUL character of a UTF-8 note.
inline constexpr std::string_view kNulStandIn = "\xE2\x90\x80"; // U+2400 SYMBOL FOR NULL

// "UTF-16" when the data starts with a zero byte, else "UTF-8" (also for no data).
std::string_view suggestedEncoding(std::string_view bytes);

// The decoded text with how it was found, or nothing when the data is not text.
std::optional<DecodedText> decodeText(std::string_view bytes);

// Just the text; nothing when the data is not text (log kUnreadableDataMessage).
std::optional<std::string> textFromData(std::string_view bytes);

} // namespace KLBTextEngine
