// SPDX-License-Identifier: MIT
// A note's key is its file's path under the notebook as bytes, which Linux does not require
// to be UTF-8; the notes list and the search field hold text as QString. A key goes into a
// QString and back out unchanged: its UTF-8 as text, and each byte that is not part of valid
// UTF-8 as a lone low surrogate U+DC80..U+DCFF, which no valid text holds. Shown, such a
// byte reads as U+FFFD (displayedKey).
#pragma once

#include <QString>

#include <string>
#include <string_view>

QString keyText(std::string_view key);
std::string keyBytes(const QString& text);
// The key as the list shows it: bytes that are not UTF-8 as U+FFFD.
QString displayedKey(const QString& keyText);
