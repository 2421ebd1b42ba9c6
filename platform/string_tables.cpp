// SPDX-License-Identifier: MIT
#include "platform/string_tables.h"

#include <fstream>

namespace platform {

// Finds text in JSON tables that are read once and then kept. localizedString holds the mutex for
// the whole lookup, gets its table here, tries the key as a whole and then walks it part by part.
// A file that is missing, does not parse or is not an object is kept as an empty table, so it is
// not read again.
const nlohmann::json& StringTables::table(std::string_view name) const {
    if (auto it = tables_.find(name); it != tables_.end()) return it->second;
    nlohmann::json loaded = nlohmann::json::object();
    // Table names are ours, never a path from outside.
    if (name.find('/') == std::string_view::npos) {
        std::ifstream in(folder_ / (std::string(name) + ".json"));
        if (in) {
            auto parsed = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
            if (parsed.is_object()) loaded = std::move(parsed);
        }
    }
    // The reference stays valid when later tables are added, because map nodes do not move.
    return tables_.emplace(std::string(name), std::move(loaded)).first->second;
}

std::string StringTables::localizedString(std::string_view key, std::string_view tableName,
                                          std::optional<std::string_view> fallback) const {
    std::lock_guard lock(mutex_);
    const nlohmann::json& strings = table(tableName);
    if (auto it = strings.find(key); it != strings.end() && it->is_string()) return it->get<std::string>();
    // Nested form: follow the key's dotted parts.
    const nlohmann::json* node = &strings;
    std::string_view rest = key;
    while (node->is_object()) {
        size_t dot = rest.find('.');
        // "menu.item.Bold" looks up "menu", then "item"; at the last part dot is npos, so substr
        // takes all of "Bold".
        auto it = node->find(rest.substr(0, dot));
        if (it == node->end()) break;
        node = &*it;
        if (dot == std::string_view::npos) {
            if (node->is_string()) return node->get<std::string>();
            break;
        }
        rest.remove_prefix(dot + 1);
    }
    return std::string(fallback.value_or(key));
}

} // namespace platform
