// SPDX-License-Identifier: MIT
// Reading a theme file: the root's own members are the base style and the window
// values; each member named after a style fills every slot of that name.
#include "textengine/json_reader.h"
#include "textengine/theme.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace {

using nlohmann::json;

// Returns a pointer into the object, not a copy, so it is good only as long as the object is. A
// member that holds JSON null still gives a non-null pointer, which is why callers test the type
// as well.
const json* member(const json& object, const char* name) {
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

// On failure *out is left untouched. The other readers keep the same rule, so a missing or wrongly
// typed member leaves a default or inherited value in place.
bool read_number(const json& object, const char* name, double* out) {
    const json* v = member(object, name);
    if (!v || !v->is_number()) return false;
    *out = v->get<double>();
    return true;
}

// Numbers outside the field's range are clamped rather than wrapped.
int16_t to_int16(double v) {
    // NaN compares false with both bounds and would reach the cast, where converting it to an
    // integer is undefined.
    if (std::isnan(v)) return 0;
    // The bounds are tested while the value is still a double, because casting one out of range is
    // undefined: 40000 gives 32767, while 2.9 passes through and is truncated to 2.
    if (v <= std::numeric_limits<int16_t>::min()) return std::numeric_limits<int16_t>::min();
    if (v >= std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
    return static_cast<int16_t>(v);
}

bool read_float(const json& object, const char* name, float* out) {
    double v;
    if (!read_number(object, name, &v)) return false;
    *out = static_cast<float>(v);
    return true;
}

bool read_int16(const json& object, const char* name, int16_t* out) {
    double v;
    if (!read_number(object, name, &v)) return false;
    *out = to_int16(v);
    return true;
}

bool read_flag(const json& object, const char* name, bool* out) {
    double v;
    if (!read_number(object, name, &v)) return false; // a JSON boolean is not read
    *out = v != 0;
    return true;
}

bool read_color(const json& object, const char* name, uint32_t* out) {
    const json* v = member(object, name);
    // Only the JSON type decides success: any string counts as read, even one that color_from_hex
    // turns into an unset colour. The window background below depends on that difference.
    if (!v || !v->is_string()) return false;
    *out = color_from_hex(v->get_ref<const std::string&>().c_str());
    return true;
}

bool read_boolean(const json& object, const char* name, bool* out) {
    const json* v = member(object, name);
    if (!v || !v->is_boolean()) return false;
    *out = v->get<bool>();
    return true;
}

// Overlays the members found on what the slot already holds, and returns true if at least one was
// read.
bool read_style(style* slot, const json& object) {
    if (!object.is_object()) return false;
    bool any = false;
    // The |= form runs every read; a short-circuiting || would stop at the first member found and
    // skip the rest.
    any |= read_float(object, "fontSize", &slot->fontSize);
    any |= read_float(object, "fontScale", &slot->fontScale);
    if (const json* name = member(object, "fontName"); name && name->is_string()) {
        const std::string& text = name->get_ref<const std::string&>();
        // Keeps one byte free for the terminator, so a longer name is cut: a 64-byte array would
        // take at most 63 bytes of it.
        const size_t kept = std::min(text.size(), sizeof slot->fontName - 1);
        memcpy(slot->fontName, text.data(), kept);
        slot->fontName[kept] = '\0';
        any = true;
    }
    any |= read_color(object, "foregroundColor", &slot->foregroundColor);
    any |= read_color(object, "backgroundColor", &slot->backgroundColor);
    any |= read_color(object, "markupForegroundColor", &slot->markupForegroundColor);
    any |= read_color(object, "markupBackgroundColor", &slot->markupBackgroundColor);
    any |= read_flag(object, "italic", &slot->italic);
    any |= read_flag(object, "bold", &slot->bold);
    any |= read_int16(object, "superscript", &slot->superscript);
    any |= read_int16(object, "underline", &slot->underline);
    any |= read_float(object, "leftIndent", &slot->leftIndent);
    // Has to follow the leftIndent read, since it falls back on that result: leftIndent 20 alone
    // gives a first-line indent of 20. The fallback replaces an inherited first indent too, and
    // does not count as a member read.
    if (!read_float(object, "leftFirstIndent", &slot->leftFirstIndent))
        slot->leftFirstIndent = slot->leftIndent;
    else
        any = true;
    any |= read_float(object, "rightIndent", &slot->rightIndent);
    any |= read_float(object, "paraSpace", &slot->paraSpace);
    any |= read_float(object, "paraSpaceBefore", &slot->paraSpaceBefore);
    any |= read_int16(object, "textAlignment", &slot->textAlignment);
    any |= read_int16(object, "writingDirection", &slot->writingDirection);
    return any;
}

// Layers are applied from weakest to strongest: the base theme, the root's members, then textView
// for the base style, and the named slots last. The caller owns the result.
theme* theme_from_json(const json& root, char** names, int count, const theme* base) {
    theme* t = theme_new();
    if (!t) return nullptr;
    if (base) theme_apply_defaults(t, base);
    if (!root.is_object()) return t; // an array or a scalar: nothing to read

    t->set[0] = read_style(&t->styles[0], root);
    read_boolean(root, "lightWindow", &t->lightWindow);
    read_boolean(root, "darkWindow", &t->darkWindow);
    read_color(root, "selectionColor", &t->selectionColor);
    read_color(root, "caretColor", &t->caretColor);
    read_float(root, "lineHeight", &t->lineHeight);
    read_float(root, "kerning", &t->kerning);
    read_float(root, "horizontalPadding", &t->horizontalPadding);
    read_float(root, "verticalPadding", &t->verticalPadding);
    read_color(root, "sidebarBackgroundColor", &t->sidebarBackgroundColor);
    read_color(root, "sidebarTextColor", &t->sidebarTextColor);
    read_color(root, "sidebarTextColorHighlighted", &t->sidebarTextColorHighlighted);
    read_color(root, "sidebarTextColorHighlightedInactive", &t->sidebarTextColorHighlightedInactive);
    read_color(root, "sidebarHighlightColor", &t->sidebarHighlightColor);
    read_color(root, "sidebarHighlightColorInactive", &t->sidebarHighlightColorInactive);
    read_color(root, "sidebarEditHighlightColor", &t->sidebarEditHighlightColor);
    read_color(root, "sidebarEditInsertionPointColor", &t->sidebarEditInsertionPointColor);

    // A usable colour from the file wins, then an inherited one if the file has no such member;
    // otherwise the base style's background is taken. This runs before textView is read, so a
    // backgroundColor there does not change the window.
    if (read_color(root, "windowBackgroundColor", &t->windowBackgroundColor)) {
        if (!color_is_set(t->windowBackgroundColor)) t->windowBackgroundColor = t->styles[0].backgroundColor;
    } else if (!color_is_set(t->windowBackgroundColor)) {
        t->windowBackgroundColor = t->styles[0].backgroundColor;
    }
    read_color(root, "searchfieldBackgroundColor", &t->searchfieldBackgroundColor);
    read_color(root, "searchfieldTextColor", &t->searchfieldTextColor);
    read_color(root, "searchfieldHighlightColor", &t->searchfieldHighlightColor);
    read_color(root, "searchfieldInsertionPointColor", &t->searchfieldInsertionPointColor);

    if (const json* view = member(root, "textView"); view && view->is_object()) {
        read_style(&t->styles[0], *view); // the set flag stays as the root made it
        read_color(*view, "caretColor", &t->caretColor);
        read_color(*view, "selectionColor", &t->selectionColor);
    }
    // Placed after textView so that the fallback sees the final text colour. Without the member,
    // an inherited line number colour is replaced as well.
    if (!read_color(root, "lineNumberColor", &t->lineNumberColor))
        t->lineNumberColor = t->styles[0].foregroundColor;

    if (names) {
        // Slot 0 is the base style filled above, so names[0] is not looked up. The index stays
        // below both the caller's count and the slot array's size. A slot whose name is absent
        // from the file keeps its inherited style and flag.
        for (int k = 1; k < count && k < kThemeSlotCount; ++k) {
            if (!names[k]) continue;
            const json* object = member(root, names[k]);
            if (object && object->is_object()) t->set[k] = read_style(&t->styles[k], *object);
        }
    }
    return t;
}

// ok reports whether the file could be opened, so an empty file gives an empty string with ok
// true.
std::string read_file(const char* path, bool* ok) {
    std::ifstream in(path, std::ios::binary);
    *ok = static_cast<bool>(in);
    if (!in) return {};
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

theme* with_processor_names(const char* json_text, const theme* base) {
    char** names = orv_highlighting_names();
    theme* t = theme_from_string(json_text, names, orv_highlighting_count(), base);
    // The names serve only to match members to slots during the parse, so they can be released as
    // soon as it returns.
    cleanup_names(names);
    configure_orv_theme(t);
    return t;
}

} // namespace

// json_object must point to an nlohmann::json value, as the cast cannot check it. A value that is
// not an object returns false and leaves the slot unchanged.
bool parse_highlighting(style* slot, const void* json_object) {
    if (!slot || !json_object) return false;
    return read_style(slot, *static_cast<const json*>(json_object));
}

theme* theme_from_string(const char* json_text, char** names, int count, const theme* base) {
    // Null text and text that cannot be parsed both end as an empty optional and share one failure
    // path.
    std::optional<json> root = json_text ? read_json_leniently(json_text) : std::nullopt;
    if (!root) {
        fprintf(stderr, "Invalid JSON...\n");
        return nullptr;
    }
    return theme_from_json(*root, names, count, base);
}

theme* theme_from_file(const char* path, char** names, int count, const theme* base) {
    bool ok = false;
    // A null path leaves ok false, so it fails just like a file that cannot be opened: null is
    // returned and nothing is printed.
    const std::string text = path ? read_file(path, &ok) : std::string();
    if (!ok) return nullptr;
    return theme_from_string(text.c_str(), names, count, base);
}

theme* orv_theme_from_string(const char* json_text, const theme* base) {
    theme* t = with_processor_names(json_text, base);
    // Text that does not parse prints two lines, the parser's message and then this one.
    if (!t) fprintf(stderr, "Error loading theme\n");
    return t;
}

theme* orv_theme_from_file(const char* path, const theme* base) {
    bool ok = false;
    const std::string text = path ? read_file(path, &ok) : std::string();
    // If the file cannot be opened, the style names are not fetched at all and only the message
    // below is printed.
    theme* t = ok ? with_processor_names(text.c_str(), base) : nullptr;
    if (!t) fprintf(stderr, "Error loading theme\n");
    return t;
}
