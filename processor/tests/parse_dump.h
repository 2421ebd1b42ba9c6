// SPDX-License-Identifier: MIT
// Test helper: parses a text and dumps its tree one token per line as
// "<indent>NAME 'text'", with line ends in the text written as \n.
#pragma once

#include "processor/orvelle.h"
#include "processor/tests/token_dump.h"
#include "processor/token.h"

#include <string>
#include <utility>
#include <vector>

// One row of a tree table: a note, its extensions and the dump its parse must give.
struct TreeCase {
    const char* name;
    const char* text;
    uint64_t extensions;
    const char* tree;
};

// "<indent>NAME 'text'" per token, line ends in the text written as \n.
inline std::string tree_dump(const token* t, const char* source) {
    return dump_tree(t, true, [source](const token* cur) {
        return token_type_label(cur->type) + " '" +
               visible(std::string_view(source + cur->start, cur->len)) + "'";
    });
}

// The children of the parsed root (the blocks of the text).
inline std::string parse_dump(const std::string& text, uint64_t extensions = 0) {
    OrvEnginePtr e(orv_engine_create_with_string(text.c_str(), extensions));
    orv_engine_parse_string(e.get());
    std::string out = e->root ? tree_dump(e->root->child, e->source->text) : "(no tree)\n";
    d_string_free(e->source, true);
    return out;
}
