// SPDX-License-Identifier: MIT
// The user-defaults keys the text storage turns into text-engine option bits and
// processor extension bits.
#pragma once

#include <cstdint>

struct OptionKey {
    const char* key;
    uint64_t bit;
};

// The boolean defaults that each add one option bit to the text object.
extern const OptionKey kGlyphOptionKeys[24];
// The boolean defaults that each add one extension bit to the highlighting engine.
extern const OptionKey kExtensionKeys[11];
// The string of default smart pairs: opening then closing character of each pair.
inline constexpr const char* kDefaultSmartPairs = "<>\"\"{}[]()**``";
