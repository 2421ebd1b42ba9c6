// SPDX-License-Identifier: MIT
#include "app/note_key_text.h"

#include <cstdint>

namespace {

// Byte 0xE9 becomes the unit 0xDCE9, a low surrogate. Valid UTF-8 never decodes to a surrogate, so
// an escape cannot be mistaken for a decoded character.
constexpr char16_t kEscapedByte = 0xDC00;  // + the byte, 0x80..0xFF

// The length of the valid UTF-8 sequence at `at` and its code point; 0 when there is none.
int validSequence(std::string_view bytes, size_t at, char32_t& point) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    point = lead;
    return 1;
  }
  int length;
  // The smallest point that needs this length: C0 80 decodes to 0, below 0x80, and is refused as
  // overlong.
  char32_t least;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, point = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, point = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, point = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the key counts as invalid, which also keeps the loop below
  // within bounds.
  if (at + static_cast<size_t>(length) > bytes.size()) return 0;
  for (int i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    point = (point << 6) | (byte(at + i) & 0x3F);
  }
  // Overlong forms, surrogates and points past Unicode's last are not UTF-8.
  if (point < least || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) return 0;
  return length;
}

// The point must be a valid one, as nothing is checked here. U+00E9 takes the second branch and
// gives C3 A9.
void appendUtf8(std::string& out, char32_t point) {
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | (point >> 6));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    out += static_cast<char>(0xE0 | (point >> 12));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (point >> 18));
    out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

// Units 0xDC00 to 0xDC7F are no escapes, since bytes below 0x80 always decode as themselves.
bool isEscapedByte(char16_t unit) { return unit >= kEscapedByte + 0x80 && unit <= kEscapedByte + 0xFF; }

}  // namespace

QString keyText(std::string_view key) {
  QString out;
  out.reserve(static_cast<qsizetype>(key.size()));
  for (size_t at = 0; at < key.size();) {
    char32_t point = 0;
    const int length = validSequence(key, at, point);
    if (length == 0) {
      // Only one byte is escaped before decoding resumes, so in E9 74 the E9 becomes 0xDCE9 and
      // the "t" is still read as text.
      out.append(QChar(static_cast<char16_t>(kEscapedByte + static_cast<unsigned char>(key[at]))));
      ++at;
      continue;
    }
    const char32_t one[1] = {point};
    out.append(QString::fromUcs4(one, 1));
    at += static_cast<size_t>(length);
  }
  return out;
}

std::string keyBytes(const QString& text) {
  std::string out;
  out.reserve(static_cast<size_t>(text.size()));
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t unit = text.at(i).unicode();
    // Pairs must be tested before escapes: U+1F480 is D83D DC80, and its second half alone would
    // look like the escaped byte 0x80.
    if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
      appendUtf8(out, QChar::surrogateToUcs4(unit, text.at(i + 1).unicode()));
      ++i;
    } else if (isEscapedByte(unit)) {
      out += static_cast<char>(unit - kEscapedByte);
    } else if (QChar::isSurrogate(unit)) {
      appendUtf8(out, 0xFFFD);  // a lone surrogate of no key: not a byte of one
    } else {
      appendUtf8(out, unit);
    }
  }
  return out;
}

// For display only: escaped bytes become U+FFFD and cannot be recovered by keyBytes. One unit
// replaces one unit, so length and positions stay the same.
QString displayedKey(const QString& keyText) {
  QString shown = keyText;
  for (qsizetype i = 0; i < shown.size(); ++i) {
    const char16_t unit = shown.at(i).unicode();
    if (QChar::isHighSurrogate(unit) && i + 1 < shown.size() && QChar::isLowSurrogate(shown.at(i + 1).unicode()))
      ++i;
    else if (QChar::isSurrogate(unit))
      shown[i] = QChar(QChar::ReplacementCharacter);
  }
  return shown;
}
