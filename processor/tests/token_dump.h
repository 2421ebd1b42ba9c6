// Test helper: a readable dump of a token tree, one token per line,
// "<indent>NAME start:len" (plus " 'text'" when a source is given).
#pragma once

#include "processor/token.h"

#include <string>
#include <utility>
#include <vector>

inline std::string token_type_label(unsigned type) {
    const char* name = token_type_name(type);
    return name ? name : "#" + std::to_string(type);
}

inline std::string token_dump(const token* t, const char* source = nullptr, bool siblings = true) {
    std::string out;
    std::vector<std::pair<const token*, int>> pending;
    std::vector<std::pair<const token*, int>> roots;
    for (const token* r = t; r; r = siblings ? r->next : nullptr)
        roots.emplace_back(r, 0);
    for (auto it = roots.rbegin(); it != roots.rend(); ++it)
        pending.push_back(*it);
    while (!pending.empty()) {
        auto [cur, depth] = pending.back();
        pending.pop_back();
        out.append(static_cast<size_t>(depth) * 2, ' ');
        out += token_type_label(cur->type) + " " + std::to_string(cur->start) + ":" +
               std::to_string(cur->len);
        if (source) out += " '" + std::string(source + cur->start, cur->len) + "'";
        out += "\n";
        std::vector<const token*> kids;
        for (const token* c = cur->child; c; c = c->next)
            kids.push_back(c);
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            pending.emplace_back(*it, depth + 1);
    }
    return out;
}

// Types of a chain, space-separated: "TEXT NEWLINE".
inline std::string token_chain_types(const token* t) {
    std::string out;
    for (; t; t = t->next) {
        if (!out.empty()) out += ' ';
        out += token_type_label(t->type);
    }
    return out;
}
