// SPDX-License-Identifier: MIT
// Test helper: a readable dump of a token tree, one token per line,
// "<indent>NAME start:len" (plus " 'text'" when a source is given).
#pragma once

#include "processor/token.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

inline std::string token_type_label(unsigned type) {
    const char* name = token_type_name(type);
    return name ? name : "#" + std::to_string(type);
}

// Line ends and tabs written as \n, \r and \t, so a dump stays one line per token.
inline std::string visible(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}

// Walks a tree depth-first without recursion (trees of any depth can be dumped),
// writing "<indent>" plus describe(token) per token, one line each.
template <class Describe> std::string dump_tree(const token* t, bool siblings, Describe describe) {
    std::string out;
    std::vector<std::pair<const token*, int>> pending;
    auto push_chain = [&pending](const token* first, int depth, bool whole) {
        std::vector<const token*> chain;
        for (const token* c = first; c; c = whole ? c->next : nullptr)
            chain.push_back(c);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            pending.emplace_back(*it, depth);
    };
    push_chain(t, 0, siblings);
    while (!pending.empty()) {
        auto [cur, depth] = pending.back();
        pending.pop_back();
        out.append(static_cast<size_t>(depth) * 2, ' ');
        out += describe(cur);
        out += "\n";
        push_chain(cur->child, depth + 1, true);
    }
    return out;
}

// "<indent>NAME start:len" (plus " 'text'" when a source is given).
inline std::string token_dump(const token* t, const char* source = nullptr, bool siblings = true) {
    return dump_tree(t, siblings, [source](const token* cur) {
        std::string line = token_type_label(cur->type) + " " + std::to_string(cur->start) + ":" +
                           std::to_string(cur->len);
        if (source) line += " '" + std::string(source + cur->start, cur->len) + "'";
        return line;
    });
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
