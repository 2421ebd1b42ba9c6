// SPDX-License-Identifier: MIT
#include "appcore/shell/view_theme.h"

#include "textengine/color.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using nlohmann::json;

// Turns theme text into one zeroed record: slot 0 gets the defaults and the top-level keys, most
// other slots start as its copy, and each section then overwrites what it gives. The order is part
// of the format: section i fills slot i + 1.
constexpr const char* kSections[] = {"window", "tableView", "tableViewHighlighted", "tableViewInactive",
                                     "textView", "searchField"};

// Takes whole numbers as well as fractions. A missing key or another type leaves the target alone,
// so an inherited value survives.
bool readFloat(const json& object, const char* key, float* out) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return false;
    *out = static_cast<float>(it->get<double>());
    return true;
}

// Any string counts as given, even one that reads as the fallback black or has alpha 0.
bool readColor(const json& object, const char* key, view_color* out) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return false;
    *out = view_color_from_hex(it->get_ref<const std::string&>().c_str());
    return true;
}

// Returns nothing, so booleans never raise a slot's flag. A number such as 1 is ignored.
void readBool(const json& object, const char* key, bool* out) {
    auto it = object.find(key);
    if (it != object.end() && it->is_boolean()) *out = it->get<bool>();
}

} // namespace

view_color view_color_from_hex(const char* text) {
    const color c = color_unpack(color_from_hex(text));
    return {c.red, c.green, c.blue, c.alpha};
}

// Overwrites only the keys it finds, so the slot must already hold its defaults. A null slot or a
// value that is not an object changes nothing.
bool view_theme_parse_attributes(attributes* slot, const json& object) {
    if (!slot || !object.is_object()) return false;
    bool given = false;
    if (auto it = object.find("fontName"); it != object.end() && it->is_string()) {
        const std::string& name = it->get_ref<const std::string&>();
        // Longer names are cut, never overrun.
        const size_t n = std::min(name.size(), size_t(kViewThemeFontNameSize - 1));
        std::memcpy(slot->fontName, name.data(), n);
        // The slot may hold a longer inherited name, so the new end must be written.
        slot->fontName[n] = '\0';
        given = true;
    }
    // The |= always evaluates its right side; || would skip the remaining reads after the first
    // hit.
    given |= readFloat(object, "fontSize", &slot->fontSize);
    given |= readFloat(object, "fontScale", &slot->fontScale);
    given |= readColor(object, "foregroundColor", &slot->foregroundColor);
    given |= readColor(object, "backgroundColor", &slot->backgroundColor);
    given |= readColor(object, "selectionForegroundColor", &slot->selectionForegroundColor);
    given |= readColor(object, "selectionBackgroundColor", &slot->selectionBackgroundColor);
    given |= readColor(object, "caretColor", &slot->caretColor);
    given |= readFloat(object, "horizontalPadding", &slot->horizontalPadding);
    given |= readFloat(object, "verticalPadding", &slot->verticalPadding);
    given |= readFloat(object, "rowHeight", &slot->rowHeight);
    readBool(object, "drawBorder", &slot->drawBorder);
    readBool(object, "drawFocusRing", &slot->drawFocusRing);
    return given;
}

view_theme* view_theme_from_string(const char* text) {
    if (!text) return nullptr;
    // The false turns exceptions off; bad text gives a discarded value instead.
    const json root = json::parse(text, nullptr, false);
    if (root.is_discarded()) return nullptr;
    // Zeroed memory is a valid empty record: colours unset, flags 0.
    auto* theme = static_cast<view_theme*>(std::calloc(1, sizeof(view_theme)));
    if (!theme) return nullptr;
    attributes& base = theme->slot[VIEW_THEME_DEFAULT];
    base.foregroundColor = {0, 0, 0, 255};
    base.backgroundColor = {255, 255, 255, 255};
    theme->flags[0] = view_theme_parse_attributes(&base, root);
    if (root.is_object()) {
        readBool(root, "lightWindow", &theme->lightWindow);
        readBool(root, "darkWindow", &theme->darkWindow);
        readBool(root, "transparentTitlebar", &theme->transparentTitlebar);
    }
    // The file's booleans win over these defaults.
    base.drawBorder = true;
    base.drawFocusRing = true;
    theme->flags[0] = view_theme_parse_attributes(&base, root);
    // Copy only once slot 0 is complete and before the sections are read, or their values would be
    // lost.
    for (int slot = 1; slot < kViewThemeSlots; ++slot)
        if (slot != VIEW_THEME_TABLE_HIGHLIGHTED && slot != VIEW_THEME_TABLE_INACTIVE) theme->slot[slot] = base;
    if (root.is_object())
        for (int i = 0; i < 6; ++i) {
            auto it = root.find(kSections[i]);
            theme->flags[i + 1] = it != root.end() && it->is_object() &&
                                  view_theme_parse_attributes(&theme->slot[i + 1], *it);
        }
    return theme;
}

// Pairs with calloc, so delete must not be used on a record.
void view_theme_free(view_theme* theme) { std::free(theme); }

void ViewThemeDeleter::operator()(view_theme* theme) const { view_theme_free(theme); }
