// SPDX-License-Identifier: MIT
// The view theme: the colours, fonts and spacing of the application's chrome (windows,
// lists, text views, search fields), read from the JSON of a ".theme" file. The same
// file carries the editor theme, which the text engine reads; each reader takes the
// keys it knows.
//
// Slot 0 holds the top-level keys and is the default of the others; slots 1 to 6 hold
// the sections "window", "tableView", "tableViewHighlighted", "tableViewInactive",
// "textView" and "searchField". The two selection sections start empty and inherit
// nothing.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>

// Red, green, blue and alpha bytes; a colour is given exactly when its alpha is not 0.
struct view_color {
    uint8_t red, green, blue, alpha;
    bool isSet() const { return alpha != 0; }
};

inline constexpr int kViewThemeSlots = 256;
inline constexpr int kViewThemeFontNameSize = 150; // 149 bytes and the NUL

enum view_theme_slot : int {
    VIEW_THEME_DEFAULT = 0,
    VIEW_THEME_WINDOW = 1,
    VIEW_THEME_TABLE = 2,
    VIEW_THEME_TABLE_HIGHLIGHTED = 3,
    VIEW_THEME_TABLE_INACTIVE = 4,
    VIEW_THEME_TEXT = 5,
    VIEW_THEME_SEARCH_FIELD = 6,
};

struct attributes {
    float fontSize;
    float fontScale;
    char fontName[kViewThemeFontNameSize];
    view_color foregroundColor;
    view_color backgroundColor;
    view_color caretColor;
    view_color selectionForegroundColor;
    view_color selectionBackgroundColor;
    float horizontalPadding;
    float verticalPadding;
    float rowHeight;
    bool drawBorder;
    bool drawFocusRing;
};

struct view_theme {
    uint8_t flags[kViewThemeSlots];
    attributes slot[kViewThemeSlots];
    bool lightWindow;
    bool darkWindow;
    bool transparentTitlebar;
};

struct ViewThemeDeleter {
    void operator()(view_theme* theme) const;
};
using ViewThemePtr = std::unique_ptr<view_theme, ViewThemeDeleter>;

// A new record, or null when the text is null or not JSON.
view_theme* view_theme_from_string(const char* text);
void view_theme_free(view_theme* theme);
// Fills a slot from an object's keys; true when any value before the booleans was given.
bool view_theme_parse_attributes(attributes* slot, const nlohmann::json& object);

// The text engine's colour texts: "#" characters, then 3, 4, 6 or 8 hexadecimal digits
// (RGB, RGBA, RRGGBB, RRGGBBAA); any other text reads as opaque black.
view_color view_color_from_hex(const char* text);
