// SPDX-License-Identifier: MIT
// The editor's syntax-highlighting theme: one style slot per processor token type (slot
// 0 is the base text style), window colours and metrics, and a "set" flag per slot.
// Read from a JSON theme file, optionally over a base theme whose base style and window
// values it inherits; then styles cascade from general token types to specific ones, so
// that a theme file names only what it changes.
#pragma once

#include "textengine/color.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

inline constexpr int kThemeSlotCount = 256;
// Bytes of a font name kept, with room for the terminating NUL.
inline constexpr int kThemeFontNameSize = 40;

struct style {
    float fontSize;
    float fontScale;
    char fontName[kThemeFontNameSize];
    uint32_t foregroundColor;
    uint32_t backgroundColor;
    uint32_t markupForegroundColor;
    uint32_t markupBackgroundColor;
    bool italic;
    bool bold;
    int16_t superscript;
    int16_t underline;
    float leftIndent;
    float leftFirstIndent;
    float rightIndent;
    float paraSpace;
    float paraSpaceBefore;
    int16_t textAlignment;
    int16_t writingDirection;
};

struct theme {
    uint8_t set[kThemeSlotCount];
    style styles[kThemeSlotCount];
    bool lightWindow;
    bool darkWindow;
    uint32_t caretColor;
    uint32_t selectionColor;
    uint32_t lineNumberColor;
    uint32_t sidebarBackgroundColor;
    uint32_t sidebarTextColor;
    uint32_t sidebarTextColorHighlighted;
    uint32_t sidebarTextColorHighlightedInactive;
    uint32_t sidebarHighlightColor;
    uint32_t sidebarHighlightColorInactive;
    uint32_t sidebarEditHighlightColor;
    uint32_t sidebarEditInsertionPointColor;
    uint32_t windowBackgroundColor;
    uint32_t searchfieldBackgroundColor;
    uint32_t searchfieldTextColor;
    uint32_t searchfieldHighlightColor;
    uint32_t searchfieldInsertionPointColor;
    float lineHeight;
    float kerning;
    float horizontalPadding;
    float verticalPadding;
};

// Themes are heap records freed with free().
struct ThemeDeleter {
    void operator()(theme* t) const { free(t); }
};
using ThemePtr = std::unique_ptr<theme, ThemeDeleter>;

// Style names by token type: 256 heap strings, NULL where a type has no style.
char** orv_highlighting_names();
int orv_highlighting_count();
void cleanup_names(char** names);

// A new theme: all zeros, slot 0's foreground and markup foreground opaque black, its
// background and markup background opaque white.
theme* theme_new();
// Fills the slot from the object's style members (a JSON value handed over as opaque
// pointer by the reader); true when any member was read.
bool parse_highlighting(style* slot, const void* json_object);
void theme_apply_defaults(theme* t, const theme* base);
void theme_cascade_tokens(theme* t, int parent, int child);
void markup_cascade_token(theme* t, int parent, int child);
void configure_orv_theme(theme* t);

// NULL after "Invalid JSON...\n" on standard error when the text does not parse.
theme* theme_from_string(const char* json, char** names, int count, const theme* base);
// NULL when the file cannot be opened.
theme* theme_from_file(const char* path, char** names, int count, const theme* base);
// The same with the processor's style names and the token-type cascade; NULL after
// "Error loading theme\n" on standard error.
theme* orv_theme_from_string(const char* json, const theme* base);
theme* orv_theme_from_file(const char* path, const theme* base);

// Per-slot accessors (slot 0 to 255; the theme must not be NULL).
bool theme_modified(const theme* t, int slot);
const char* theme_fontName(const theme* t, int slot);
float theme_fontSize(const theme* t, int slot);
float theme_fontScale(const theme* t, int slot);
uint32_t theme_foregroundColor(const theme* t, int slot);
uint32_t theme_backgroundColor(const theme* t, int slot);
bool theme_bold(const theme* t, int slot);
bool theme_italic(const theme* t, int slot);
int16_t theme_superscript(const theme* t, int slot);
int16_t theme_underline(const theme* t, int slot);
int16_t theme_textAlignment(const theme* t, int slot);
int16_t theme_writingDirection(const theme* t, int slot);
float theme_leftIndent(const theme* t, int slot);
float theme_leftFirstIndent(const theme* t, int slot);
float theme_rightIndent(const theme* t, int slot);
float theme_paraSpace(const theme* t, int slot);
float theme_paraSpaceBefore(const theme* t, int slot);

// Theme-wide accessors.
bool theme_lightWindow(const theme* t);
bool theme_darkWindow(const theme* t);
uint32_t theme_caretColor(const theme* t);
uint32_t theme_selectionColor(const theme* t);
uint32_t theme_lineNumberColor(const theme* t);
uint32_t theme_sidebarBackgroundColor(const theme* t);
uint32_t theme_sidebarTextColor(const theme* t);
uint32_t theme_sidebarTextColorHighlighted(const theme* t);
uint32_t theme_sidebarTextColorHighlightedInactive(const theme* t);
uint32_t theme_sidebarHighlightColor(const theme* t);
uint32_t theme_sidebarHighlightColorInactive(const theme* t);
uint32_t theme_sidebarEditHighlightColor(const theme* t);
uint32_t theme_sidebarEditInsertionPointColor(const theme* t);
uint32_t theme_windowBackgroundColor(const theme* t);
uint32_t theme_searchfieldBackgroundColor(const theme* t);
uint32_t theme_searchfieldTextColor(const theme* t);
uint32_t theme_searchfieldHighlightColor(const theme* t);
uint32_t theme_searchfieldInsertionPointColor(const theme* t);
float theme_line_height(const theme* t);
float theme_kerning(const theme* t);
float theme_horizontalPadding(const theme* t);
float theme_verticalPadding(const theme* t);
