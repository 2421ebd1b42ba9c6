// SPDX-License-Identifier: MIT
// Expansion files: a JSON object whose "expansions" array holds one object per trigger
// or key binding.
#include "textengine/expansion.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace {

using nlohmann::json;

// Words are searched for as substrings of the lower-cased text, so their order and whatever stands
// between them do not matter: "Cmd+Shift" gives 2 | 1 = 3 and "^~" gives 8 | 4 = 12. Unknown words
// add no bit.
uint8_t modifiers_from_text(std::string text) {
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which bytes above 127 can be as plain char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto has = [&text](const char* word) { return text.find(word) != std::string::npos; };
    uint8_t bits = 0;
    if (has("command") || has("cmd") || has("@")) bits |= GW_MODIFIER_COMMAND;
    if (has("control") || has("ctrl") || has("^")) bits |= GW_MODIFIER_CONTROL;
    if (has("function") || has("fn")) bits |= GW_MODIFIER_FUNCTION;
    if (has("option") || has("opt") || has("~")) bits |= GW_MODIFIER_OPTION;
    if (has("shift") || has("$")) bits |= GW_MODIFIER_SHIFT;
    return bits;
}

// Unites two spellings: a "modifiers" string and one boolean member per modifier. {"modifiers":
// "cmd", "shift": true} gives 2 | 1 = 3; a member set to false does not clear a bit the string has
// set.
uint8_t modifiers_of(const json& entry) {
    uint8_t bits = 0;
    auto modifiers = entry.find("modifiers");
    if (modifiers != entry.end() && modifiers->is_string())
        bits |= modifiers_from_text(modifiers->get<std::string>());
    const std::pair<const char*, uint8_t> flags[] = {{"command", GW_MODIFIER_COMMAND},
                                                     {"control", GW_MODIFIER_CONTROL},
                                                     {"function", GW_MODIFIER_FUNCTION},
                                                     {"option", GW_MODIFIER_OPTION},
                                                     {"shift", GW_MODIFIER_SHIFT}};
    for (const auto& [name, bit] : flags) {
        auto flag = entry.find(name);
        // The type is tested first because get<bool>() throws on a value that is not a boolean.
        if (flag != entry.end() && flag->is_boolean() && flag->get<bool>()) bits |= bit;
    }
    return bits;
}

// One entry may carry both "key" and "binding" and is then registered twice. An entry without a
// string "expansion" is skipped, and the rest of the list still loads.
void load_entry(_Glyphwork* gw, const json& entry) {
    if (!entry.is_object()) return;
    auto expansion = entry.find("expansion");
    if (expansion == entry.end() || !expansion->is_string()) return;
    const std::string text = expansion->get<std::string>();
    // Each registration owns its own copy; a refused one is freed here.
    auto key = entry.find("key");
    if (key != entry.end() && key->is_string()) {
        char* copy = strdup(text.c_str());
        if (!gw_add_trigger_expansion(gw, key->get<std::string>().c_str(), copy)) free(copy);
    }
    auto binding = entry.find("binding");
    if (binding != entry.end() && binding->is_string()) {
        char* copy = strdup(text.c_str());
        if (!gw_add_key_binding_expansion(gw, binding->get<std::string>().c_str(),
                                          modifiers_of(entry), copy))
            free(copy);
    }
}

} // namespace

void gw_load_expansions_from_string(_Glyphwork* gw, const char* text) {
    if (!gw || !text) return;
    // With exceptions turned off by the last argument, malformed text comes back as a discarded
    // value, which has to be tested for before the document is used.
    const json document = json::parse(text, nullptr, false);
    if (document.is_discarded()) {
        fprintf(stderr, "Invalid JSON...\n");
        return;
    }
    if (!document.is_object()) return;
    auto list = document.find("expansions");
    if (list == document.end() || !list->is_array()) return;
    for (const json& entry : *list)
        load_entry(gw, entry);
}

// A file that can't be opened is passed over silently, while an empty one reaches the parser as ""
// and is reported as invalid JSON.
void gw_load_expansions_from_file(_Glyphwork* gw, const char* path) {
    if (!gw || !path) return;
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::ostringstream content;
    content << in.rdbuf();
    gw_load_expansions_from_string(gw, content.str().c_str());
}
