// SPDX-License-Identifier: MIT
// Text expansions of a text object: typed triggers (found at the caret inside the
// central replace) and key bindings, replaced by their expansion text with its
// placeholders filled in; an expansion that begins with "%script:" is a Lua snippet.
#pragma once

#include "processor/d_string.h"
#include "textengine/glyphwork.h"

#include <cstdint>

// Modifier bits of a key binding.
enum gw_modifier : uint8_t {
    GW_MODIFIER_SHIFT = 1,
    GW_MODIFIER_COMMAND = 2,
    GW_MODIFIER_OPTION = 4,
    GW_MODIFIER_CONTROL = 8,
    GW_MODIFIER_FUNCTION = 16,
};

// Loading and adding. An add takes over the heap expansion text when it succeeds; when
// it fails the text stays the caller's.
void gw_load_expansions_from_string(_Glyphwork* gw, const char* json);
void gw_load_expansions_from_file(_Glyphwork* gw, const char* path);
bool gw_add_trigger_expansion(_Glyphwork* gw, const char* trigger, char* expansion);
bool gw_add_key_binding_expansion(_Glyphwork* gw, const char* key, uint8_t modifiers,
                                  char* expansion);
char* combined_key(const char* text, uint8_t modifiers);

// A key press: replaces the range by the expansion bound to the key, if any.
bool gw_handle_key_binding(_Glyphwork* gw, uint64_t location, uint64_t length, const char* key,
                           uint8_t modifiers);

// The typing hook and its steps (see replace_expansion in hooks.h).
range search_for_trigger(_Glyphwork* gw, range* r, DString* text);
range replace_trigger(_Glyphwork* gw, range* r, DString* text);

// Fills in the placeholders of an expansion in place.
void expand_tokens(_Glyphwork* gw, DString* text);
char* save_replaced_text(_Glyphwork* gw, uint64_t location, uint64_t length);
void clear_replaced_text(_Glyphwork* gw);

// Host clipboard callbacks.
void gw_assign_get_clipboard(_Glyphwork* gw, gw_get_clipboard_callback callback);
void gw_assign_set_clipboard(_Glyphwork* gw, gw_set_clipboard_callback callback);
bool ext_allow_edit_clipboard();
