// SPDX-License-Identifier: MIT
#include "editor/text_decoding.h"

#include "editor/charset_conversion.h"
#include "editor/line_endings.h"

#include <unicode/utf8.h>

#include <array>
#include <cstring>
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

// Whether the bytes are well-formed UTF-8 (no surrogates, no overlong forms). Runs of
// ASCII, most of a note, are passed over eight bytes at a time.
bool isValidUtf8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int64_t>(bytes.size());
    constexpr uint64_t kHighBits = 0x8080808080808080ull;
    for (int64_t i = 0; i < length;) {
        if (length - i >= 8) {
            uint64_t eight;
            std::memcpy(&eight, data + i, 8);
            if ((eight & kHighBits) == 0) {
                i += 8;
                continue;
            }
        }
        UChar32 c;
        U8_NEXT(data, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

// Valid UTF-8 is its own text. A U+FFFE first is left to the converter, which takes it
// for a byte-order mark read the wrong way round.
std::optional<Attempt> tryUtf8(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBF\xBE")) return tryEncoding(bytes, "UTF-8");
    if (!isValidUtf8(bytes)) return std::nullopt;
    return Attempt{std::string(bytes), "UTF-8"};
}

// Text in a wide form without a mark shows itself by its zero bytes: the high bytes of
// its Latin characters, all at one place in the unit (the first bytes of big-endian
// units, the last of little-endian ones). Taken for wide text only when more than
// half of the units show it and the other byte order barely does: a note in UTF-8
// holding a NUL, or a binary file, has a few zero bytes in no such order.
enum class WideOrder { None, Big, Little };
constexpr size_t kOtherOrderShare = 4; // the other order's count at most a quarter
WideOrder wideOrder(std::string_view bytes, size_t unit) {
    if (bytes.size() < unit || bytes.size() % unit != 0) return WideOrder::None;
    const size_t half = unit / 2;
    size_t big = 0, little = 0;
    for (size_t at = 0; at < bytes.size(); at += unit) {
        const std::string_view u = bytes.substr(at, unit);
        if (u.substr(0, half).find_first_not_of('\0') == std::string_view::npos) ++big;
        if (u.substr(half).find_first_not_of('\0') == std::string_view::npos) ++little;
    }
    const size_t units = bytes.size() / unit;
    if (big >= little && big * 2 > units && little <= big / kOtherOrderShare) return WideOrder::Big;
    if (little > big && little * 2 > units && big <= little / kOtherOrderShare) return WideOrder::Little;
    return WideOrder::None;
}

std::optional<Attempt> tryWide(std::string_view bytes) {
    struct Form {
        size_t unit;
        const char* big;
        const char* little;
    };
    for (const Form form : {Form{4, "UTF-32BE", "UTF-32LE"}, Form{2, "UTF-16BE", "UTF-16LE"}}) {
        const WideOrder order = wideOrder(bytes, form.unit);
        if (order == WideOrder::None) continue;
        if (auto a = tryEncoding(bytes, order == WideOrder::Big ? form.big : form.little)) return a;
    }
    return std::nullopt;
}

// Valid UTF-8 holding NUL characters: each is shown as its stand-in.
Attempt utf8WithNuls(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size() + 8);
    for (const char c : bytes) {
        if (c == '\0')
            text += kNulStandIn;
        else
            text += c;
    }
    return {std::move(text), "UTF-8 with NUL characters"};
}

// A note in UTF-8 holding a few bytes that are not (its last character cut short, a
// line appended by a program that writes Windows-1252) is read as UTF-8, each stray
// byte as the Windows-1252 character it stands for. Read whole in a legacy encoding
// instead, every other non-ASCII character of the note would turn into two or three
// symbols, and the next save would write them so. It is taken for UTF-8 when it holds
// at least as many well-formed multibyte characters as stray bytes (one accented letter
// beside one curly quote is enough): text in a legacy encoding forms one only by chance
// (a Latin or Cyrillic letter followed by a symbol, a fifth of the characters of
// Chinese or Japanese text at the most). Either way the reading is a guess.
constexpr size_t kMultibytePerStrayByte = 1;
std::optional<Attempt> tryUtf8WithStrayBytes(std::string_view bytes) {
    constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
    if (bytes.starts_with(kUtf8Mark)) bytes.remove_prefix(kUtf8Mark.size());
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
    // Well-formed text is copied in runs, up to each stray byte.
    int64_t runStart = 0;
    const auto flushRun = [&](int64_t end) {
        if (end <= runStart) return;
        text.append(bytes.substr(static_cast<size_t>(runStart), static_cast<size_t>(end - runStart)));
    };
    for (int64_t i = 0; i < length;) {
        if (data[i] < 0x80) {
            ++i;
            continue;
        }
        const int64_t start = i;
        UChar32 c;
        U8_NEXT(data, i, length, c);
        if (c < 0) {
            // One byte at a time: the next may start a well-formed character. Stray
            // bytes in a row are read together, after the text before them.
            i = start + 1;
            if (runStart < start) {
                if (!flushStray()) return std::nullopt;
                flushRun(start);
            }
            strayRun += bytes[static_cast<size_t>(start)];
            runStart = i;
            ++stray;
            continue;
        }
        ++multibyte;
    }
    if (!flushStray()) return std::nullopt;
    flushRun(length);
    if (stray == 0 || multibyte < kMultibytePerStrayByte * stray) return std::nullopt;
    return Attempt{std::move(text), "UTF-8 with Windows-1252 bytes"};
}

// The statistical detector's sure answer, when it has one.
std::optional<Attempt> detectorDecode(std::string_view bytes) {
    const std::string_view suggested = suggestedEncoding(bytes);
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
    const auto decoded = [](Attempt a, DecodeRoute route, bool guessed) {
        if (a.text.find('\r') != std::string::npos) a.text = normalizeLineEndings(a.text);
        return DecodedText{std::move(a.text), std::move(a.encoding), route, guessed};
    };
    for (const auto& mark : kByteOrderMarks) {
        if (!bytes.starts_with(mark.bytes)) continue;
        const std::string_view rest = bytes.substr(mark.bytes.size());
        const bool utf8 = std::string_view(mark.encoding) == "UTF-8" && rest.find('\0') == std::string_view::npos;
        if (auto a = utf8 ? tryUtf8(rest) : tryEncoding(rest, mark.encoding))
            return decoded(std::move(*a), DecodeRoute::Detector, false);
    }
    const bool holdsZeros = bytes.find('\0') != std::string_view::npos;
    if (holdsZeros) {
        if (auto a = tryWide(bytes)) return decoded(std::move(*a), DecodeRoute::Detector, true);
        if (isValidUtf8(bytes)) return decoded(utf8WithNuls(bytes), DecodeRoute::Detector, true);
        return std::nullopt; // binary
    }
    if (auto a = tryUtf8(bytes)) return decoded(std::move(*a), DecodeRoute::Detector, false);
    if (auto a = tryUtf8WithStrayBytes(bytes)) return decoded(std::move(*a), DecodeRoute::Detector, true);
    if (auto a = detectorDecode(bytes)) return decoded(std::move(*a), DecodeRoute::Detector, true);
    if (auto a = fallbackDecode(bytes)) return decoded(std::move(*a), DecodeRoute::Fallback, true);
    return std::nullopt;
}

std::optional<std::string> textFromData(std::string_view bytes) {
    auto decoded = decodeText(bytes);
    if (!decoded) return std::nullopt;
    return std::move(decoded->text);
}

} // namespace KLBTextEngine
