// SPDX-License-Identifier: MIT
#include "editor/text_decoding.h"

#include "editor/charset_conversion.h"
#include "editor/line_endings.h"

#include <unicode/utf8.h>

#include <array>
#include <utility>
#include <vector>

namespace KLBTextEngine {

namespace {

// A guess of the statistical detector below this confidence (of 100) counts as unsure
// unless the second detector names the same character set: alone, each mixes up short
// texts in neighbouring Latin character sets, and each misses some the other finds.
constexpr int kSureConfidence = 50;

struct ByteOrderMark {
    std::string_view bytes;
    const char* encoding;
};
// The UTF-32 marks first: the little-endian one begins with the UTF-16 one.
constexpr std::array<ByteOrderMark, 5> kByteOrderMarks{{
    {{"\xFF\xFE\0\0", 4}, "UTF-32LE"},
    {{"\0\0\xFE\xFF", 4}, "UTF-32BE"},
    {"\xEF\xBB\xBF", "UTF-8"},
    {"\xFF\xFE", "UTF-16LE"},
    {"\xFE\xFF", "UTF-16BE"},
}};

struct Attempt {
    std::string text;
    std::string encoding;
};

std::optional<Attempt> tryEncoding(std::string_view bytes, const char* encoding) {
    auto text = charset::toUtf8(bytes, encoding);
    if (!text) return std::nullopt;
    return Attempt{std::move(*text), encoding};
}

// Text in a wide form has zero bytes where the high bytes of its ASCII characters
// sit: at even offsets in big-endian data, at odd ones in little-endian data.
bool looksBigEndian(std::string_view bytes) {
    size_t evenZeros = 0, oddZeros = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\0') continue;
        if (i % 2 == 0)
            ++evenZeros;
        else
            ++oddZeros;
    }
    return evenZeros >= oddZeros;
}

std::optional<Attempt> tryWide(std::string_view bytes, const char* bigEndian,
                               const char* littleEndian) {
    const bool big = looksBigEndian(bytes);
    if (auto a = tryEncoding(bytes, big ? bigEndian : littleEndian)) return a;
    return tryEncoding(bytes, big ? littleEndian : bigEndian);
}

// A note in UTF-8 holding a few bytes that are not (its last character cut short, a
// line appended by a program that writes Windows-1252) is read as UTF-8, each stray
// byte as the Windows-1252 character it stands for. Read whole in a legacy encoding
// instead, every other non-ASCII character of the note would turn into two or three
// symbols, and the next save would write them so. It is taken for UTF-8 only when it
// holds at least twice as many well-formed multibyte characters as stray bytes: text
// in a legacy encoding forms one only by chance (a Latin or Cyrillic letter followed
// by a symbol, a fifth of the characters of Chinese or Japanese text at the most).
constexpr size_t kMultibytePerStrayByte = 2;
std::optional<Attempt> tryUtf8WithStrayBytes(std::string_view bytes) {
    constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
    if (bytes.starts_with(kUtf8Mark)) bytes.remove_prefix(kUtf8Mark.size());
    if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int64_t>(bytes.size());
    size_t multibyte = 0, stray = 0;
    std::string text, strayRun;
    text.reserve(bytes.size() + bytes.size() / 8);
    const auto flushStray = [&]() -> bool {
        if (strayRun.empty()) return true;
        auto run = charset::toUtf8(strayRun, "windows-1252");
        if (!run) run = charset::toUtf8(strayRun, "ISO-8859-1");
        if (!run) return false;
        text += *run;
        strayRun.clear();
        return true;
    };
    for (int64_t i = 0; i < length;) {
        const int64_t start = i;
        UChar32 c;
        U8_NEXT(data, i, length, c);
        if (c < 0) {
            // One byte at a time: the next may start a well-formed character.
            i = start + 1;
            strayRun += bytes[static_cast<size_t>(start)];
            ++stray;
            continue;
        }
        if (!flushStray()) return std::nullopt;
        if (c >= 0x80) ++multibyte;
        text.append(bytes.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
    }
    if (!flushStray()) return std::nullopt;
    if (stray == 0 || multibyte < kMultibytePerStrayByte * stray) return std::nullopt;
    return Attempt{std::move(text), "UTF-8 with Windows-1252 bytes"};
}

std::optional<Attempt> detectorDecode(std::string_view bytes) {
    for (const auto& mark : kByteOrderMarks) {
        if (!bytes.starts_with(mark.bytes)) continue;
        if (auto a = tryEncoding(bytes.substr(mark.bytes.size()), mark.encoding)) return a;
    }
    const std::string_view suggested = suggestedEncoding(bytes);
    if (suggested == "UTF-16") {
        if (auto a = tryWide(bytes, "UTF-16BE", "UTF-16LE")) return a;
    } else if (auto a = tryEncoding(bytes, "UTF-8")) {
        return a;
    } else if (auto mixed = tryUtf8WithStrayBytes(bytes)) {
        return mixed;
    }
    const std::vector<charset::Guess> guesses = charset::detect(bytes, suggested.data());
    std::string secondOpinion;
    bool askedSecond = false;
    for (const auto& guess : guesses) {
        if (guess.confidence < kSureConfidence) {
            if (!askedSecond) secondOpinion = charset::secondOpinion(bytes), askedSecond = true;
            if (!charset::sameCharset(guess.charsetName, secondOpinion)) continue;
        }
        if (auto a = tryEncoding(bytes, guess.charsetName.c_str())) return a;
    }
    return std::nullopt;
}

std::optional<Attempt> fallbackDecode(std::string_view bytes) {
    // The wide forms need zero bytes as evidence: read as UTF-16, almost any text of
    // even length "decodes" into a run of unrelated ideographs.
    if (bytes.find('\0') != std::string_view::npos) {
        if (auto a = tryWide(bytes, "UTF-32BE", "UTF-32LE")) return a;
        if (auto a = tryWide(bytes, "UTF-16BE", "UTF-16LE")) return a;
    }
    if (auto a = tryEncoding(bytes, "UTF-8")) return a;
    // Windows-1252 differs from ISO 8859-1 only where the latter has control
    // characters (0x80 to 0x9F), which no note means; ISO 8859-1 reads every byte,
    // so no encoding after it could ever be reached.
    if (auto a = tryEncoding(bytes, "windows-1252")) return a;
    return tryEncoding(bytes, "ISO-8859-1");
}

} // namespace

std::string_view suggestedEncoding(std::string_view bytes) {
    return !bytes.empty() && bytes.front() == '\0' ? "UTF-16" : "UTF-8";
}

std::optional<DecodedText> decodeText(std::string_view bytes) {
    if (bytes.empty()) return DecodedText{"", "UTF-8", DecodeRoute::Detector};
    DecodeRoute route = DecodeRoute::Detector;
    auto attempt = detectorDecode(bytes);
    if (!attempt) {
        route = DecodeRoute::Fallback;
        attempt = fallbackDecode(bytes);
    }
    if (!attempt) return std::nullopt;
    return DecodedText{normalizeLineEndings(attempt->text), std::move(attempt->encoding), route};
}

std::optional<std::string> textFromData(std::string_view bytes) {
    auto decoded = decodeText(bytes);
    if (!decoded) return std::nullopt;
    return std::move(decoded->text);
}

} // namespace KLBTextEngine
