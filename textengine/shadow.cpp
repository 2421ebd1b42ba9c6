// SPDX-License-Identifier: MIT
#include "textengine/shadow.h"

#include "textengine/fence_marks.h"
#include "textengine/glyphwork.h"
#include "textengine/shadow_loan.h"
#include "textengine/splice.h"

#include <cstring>
#include <string>

namespace {
// Keeps a second string beside the text in which one byte stands for one UTF-16 unit, so that unit
// offsets index it directly. ASCII bytes stand for themselves, and a wider byte becomes as many
// 'x' as utf16_width_table gives for it. An edit is first worked out by nstring_edit, which
// changes nothing in the shadow, and then spliced in by replace_nstring; reset_nstring rebuilds
// the whole from the stored text.
std::string shadow_form(const unsigned char* bytes, uint64_t n) {
    // The ASCII before the first wider byte is its own shadow: copied whole. An edit's
    // text is mostly all ASCII, and then nothing is left to go byte by byte.
    uint64_t ascii = 0;
    while (ascii < n && bytes[ascii] < 0x80)
        ++ascii;
    std::string form(reinterpret_cast<const char*>(bytes), ascii);
    if (ascii == n) return form;
    form.reserve(n);
    for (uint64_t i = ascii; i < n; ++i) {
        unsigned char b = bytes[i];
        if (b < 0x80)
            form.push_back(static_cast<char>(b));
        else
            form.append(utf16_width_table[b], 'x');
    }
    return form;
}
} // namespace

// Adds to what `out` already holds, so a rebuild must empty it first.
void append_shadow_form(DString* out, const unsigned char* bytes, uint64_t n) {
    std::string form = shadow_form(bytes, n);
    d_string_append_c_array(out, form.data(), form.size());
}

// `form` is written only on success, but `units` may already be set when the result is false.
bool nstring_edit(_Glyphwork* gw, uint64_t location, uint64_t length, const DString* text, range* units,
                  std::string* form) {
    if (!gw || !gw->nstring) return false;
    gw_char_range_from_byte_range(gw, units, location, length);
    if (range_is_not_found(*units)) return false;
    const DString* shadow = gw->nstring;
    // A location equal to the length passes, which lets an edit append. The length is then cut to
    // what remains: {8, 5} in a shadow of 10 becomes {8, 2}.
    if (units->location > shadow->length) return false;
    if (units->length > shadow->length - units->location) units->length = shadow->length - units->location;
    *form = text && text->length ? shadow_form(reinterpret_cast<const unsigned char*>(text->text), text->length)
                                 : std::string();
    return true;
}

void replace_nstring(_Glyphwork* gw, uint64_t location, uint64_t length, const DString* text,
                     range* replaced) {
    range units;
    std::string form;
    if (replaced) *replaced = RANGE_NOT_FOUND;
    if (!nstring_edit(gw, location, length, text, &units, &form)) return;
    if (replaced) *replaced = units;
    // Announced before the first byte changes, and only once the edit is known to go ahead.
    gw_shadow_will_change(gw);
    // One splice: the tail after the edit moves once (not at all for a same-length change).
    d_string_splice(gw->nstring, units.location, units.length, form.data(), form.size());
    // Records the units taken out and the units put in, and is handed on with the shadow as it
    // reads after the splice.
    const ShadowSplice splice{units.location, units.length, form.size()};
    gw_fence_marks_after_splices(gw, &splice, 1, d_string_view(gw->nstring));
}

void reset_nstring(_Glyphwork* gw) {
    if (!gw || !gw->nstring) return;
    gw_shadow_will_change(gw);
    // A rebuild has no single splice by which the marks could be carried over, so they are
    // dropped.
    gw_drop_fence_marks(gw);
    gw->nstring->length = 0;
    gw->nstring->text[0] = '\0';
    const DString* text = gw->storage->text;
    append_shadow_form(gw->nstring, reinterpret_cast<const unsigned char*>(text->text),
                       text->length);
}

// Reads up to the first NUL. The caller owns the result, which is null for null text.
DString* non_continuation_string(const char* text) {
    if (!text) return nullptr;
    DString* shadow = d_string_new("");
    if (shadow)
        append_shadow_form(shadow, reinterpret_cast<const unsigned char*>(text), strlen(text));
    return shadow;
}

// Hands out the object's own shadow, not a copy, so later edits show through the pointer.
DString* gw_nstring(const _Glyphwork* gw) {
    return gw ? gw->nstring : nullptr;
}

// The shadow's byte length is the count of UTF-16 units. An empty text gives 0, which stays
// distinct from the not-found value returned without a shadow.
uint64_t gw_char_length(const _Glyphwork* gw) {
    if (!gw || !gw->nstring || !(gw->options & GLYPH_UTF16_SHADOW)) return RANGE_NOT_FOUND_VALUE;
    return gw->nstring->length;
}
