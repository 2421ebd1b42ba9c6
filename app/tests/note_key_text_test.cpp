// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "app/note_key_text.h"

// Every key comes back out of its text byte for byte; valid UTF-8 reads as itself, and
// each byte that is not part of it shows as U+FFFD.
TEST(NoteKeyText, KeysRoundTripThroughTextByteForByte) {
  struct Case {
    std::string key;
    QString shown;
  };
  const Case cases[] = {
      {"Plan.md", "Plan.md"},
      {"Caf\xc3\xa9.md", QString::fromUtf8("Caf\xc3\xa9.md")},
      {"Re\xcc\x81sume\xcc\x81.md", QString::fromUtf8("Re\xcc\x81sume\xcc\x81.md")},
      {"\xf0\x9f\x93\x9d notes.md", QString::fromUtf8("\xf0\x9f\x93\x9d notes.md")},  // past the BMP
      {"Cr\xe8me.md", QString::fromUtf8("Cr\xef\xbf\xbdme.md")},                      // Latin-1
      {"a\xc3", QString::fromUtf8("a\xef\xbf\xbd")},                                   // cut short
      {"\xc0\xaf", QString::fromUtf8("\xef\xbf\xbd\xef\xbf\xbd")},                     // overlong "/"
      {"\xed\xa0\x80", QString::fromUtf8("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd")},     // a surrogate
      {"\xff\xfe", QString::fromUtf8("\xef\xbf\xbd\xef\xbf\xbd")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const QString text = keyText(c.key);
    EXPECT_EQ(keyBytes(text), c.key);
    EXPECT_EQ(displayedKey(text), c.shown);
  }
}
