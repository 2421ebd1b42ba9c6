// SPDX-License-Identifier: MIT
// A key press as the editor's key tables read it: one character (the function keys have
// the private-use codes U+F700... they have always had in those tables) and modifier
// bits. The tables were written for a keyboard with Command, Control and Option; here
// Command is the Ctrl key, Control is the Meta key and Option is Alt.
#pragma once

#include <QString>

#include <cstdint>

class QKeyEvent;

// Modifier bits, at the positions the key tables test.
constexpr uint64_t kAlphaShiftKeyMask = 1ull << 16; // Caps Lock
constexpr uint64_t kShiftKeyMask = 1ull << 17;
constexpr uint64_t kControlKeyMask = 1ull << 18;   // Qt's Meta
constexpr uint64_t kAlternateKeyMask = 1ull << 19; // Qt's Alt
constexpr uint64_t kCommandKeyMask = 1ull << 20;   // Qt's Ctrl
constexpr uint64_t kNumericPadKeyMask = 1ull << 21;
constexpr uint64_t kFunctionKeyMask = 1ull << 23;
// The modifiers a shortcut is told apart by (Caps Lock and the keypad do not count).
constexpr uint64_t kDeviceIndependentShortcutMask =
    kShiftKeyMask | kControlKeyMask | kAlternateKeyMask | kCommandKeyMask | kFunctionKeyMask;

// Characters of the keys that have no printable text.
namespace key_char {
constexpr char16_t Enter = 0x03;
constexpr char16_t Backspace = 0x08;
constexpr char16_t Tab = 0x09;
constexpr char16_t LineFeed = 0x0A;
constexpr char16_t Return = 0x0D;
constexpr char16_t Backtab = 0x19;
constexpr char16_t Escape = 0x1B;
constexpr char16_t Delete = 0x7F; // the key labelled Backspace on this keyboard
constexpr char16_t UpArrow = 0xF700;
constexpr char16_t DownArrow = 0xF701;
constexpr char16_t LeftArrow = 0xF702;
constexpr char16_t RightArrow = 0xF703;
constexpr char16_t F1 = 0xF704;
constexpr char16_t Insert = 0xF727;
constexpr char16_t DeleteForward = 0xF728;
constexpr char16_t Home = 0xF729;
constexpr char16_t End = 0xF72B;
constexpr char16_t PageUp = 0xF72C;
constexpr char16_t PageDown = 0xF72D;
constexpr char16_t DeleteCharacter = 0xF73E;
} // namespace key_char

struct KeyInput {
    // The first character ignoring modifiers other than Shift; 0 when the key has none
    // (a lone modifier, a dead key that starts a composed character).
    char16_t character = 0;
    // The text the key types, with every modifier applied (empty for function keys).
    QString characters;
    uint64_t modifierFlags = 0;

    bool has(uint64_t mask) const { return (modifierFlags & mask) == mask; }
    // Only these modifiers (among the shortcut modifiers) are held.
    bool only(uint64_t mask) const { return (modifierFlags & kDeviceIndependentShortcutMask) == mask; }
};

KeyInput keyInputFromEvent(const QKeyEvent& event);
