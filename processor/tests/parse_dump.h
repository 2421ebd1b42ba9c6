// Test helper: parses a text and dumps its tree one token per line as
// "<indent>NAME 'text'", with line ends in the text written as \n.
#pragma once

#include "processor/orvelle.h"
#include "processor/tests/token_dump.h"
#include "processor/token.h"

#include <string>
#include <utility>
#include <vector>

inline std::string escaped(const char* s, size_t len) {
    std::string out;
    for (size_t i = 0; i < len; ++i) {
        if (s[i] == '\n')
            out += "\\n";
        else if (s[i] == '\t')
            out += "\\t";
        else
            out += s[i];
    }
    return out;
}

// Iterative, so that trees of any depth can be dumped.
inline std::string tree_dump(const token* t, const char* source) {
    std::string out;
    std::vector<std::pair<const token*, int>> pending;
    std::vector<const token*> level;
    for (const token* r = t; r; r = r->next)
        level.push_back(r);
    for (auto it = level.rbegin(); it != level.rend(); ++it)
        pending.emplace_back(*it, 0);
    while (!pending.empty()) {
        auto [cur, depth] = pending.back();
        pending.pop_back();
        out.append(static_cast<size_t>(depth) * 2, ' ');
        out += token_type_label(cur->type) + " '" + escaped(source + cur->start, cur->len) + "'\n";
        std::vector<const token*> kids;
        for (const token* c = cur->child; c; c = c->next)
            kids.push_back(c);
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            pending.emplace_back(*it, depth + 1);
    }
    return out;
}

// The children of the parsed root (the blocks of the text).
inline std::string parse_dump(const std::string& text, uint64_t extensions = 0) {
    OrvEnginePtr e(orv_engine_create_with_string(text.c_str(), extensions));
    orv_engine_parse_string(e.get());
    std::string out = e->root ? tree_dump(e->root->child, e->source->text) : "(no tree)\n";
    d_string_free(e->source, true);
    return out;
}
