// SPDX-License-Identifier: MIT
// Test helper: an engine record filled by hand (source, extensions, stacks),
// so that export preparation can be tested on hand-built trees. It frees what
// an engine owns: note, link and metadata records, assets and the source.
#pragma once

#include "processor/asset.h"
#include "processor/engine_state.h"
#include "processor/links.h"
#include "processor/meta.h"
#include "processor/notes.h"
#include "processor/orvelle.h"
#include "processor/tests/tree_builder.h"

#include <array>
#include <cstring>
#include <string>

struct HandEngine : TreeBuilder {
    orv_engine_state state;
    orv_engine e{};
    TokenPtr tree; // the blocks of the note, as one chain

    explicit HandEngine(std::string text, uint64_t extensions = EXT_NOTES)
        : TreeBuilder(std::move(text)) {
        e.source = d_string_new(src.c_str());
        e.extensions = extensions;
        e.state = &state;
        for (stack** s : stacks())
            *s = stack_new(0);
    }

    ~HandEngine() {
        for (stack* s :
             {e.abbreviation_stack, e.citation_stack, e.footnote_stack, e.glossary_stack})
            while (s->size)
                footnote_free(static_cast<footnote*>(stack_pop(s)));
        while (e.link_stack->size)
            link_free(static_cast<struct link*>(stack_pop(e.link_stack)));
        while (e.metadata_stack->size)
            meta_free(static_cast<meta*>(stack_pop(e.metadata_stack)));
        for (stack** s : stacks())
            stack_free(*s);
        asset_list_free(e.asset_hash);
        d_string_free(e.source, true);
    }

    std::array<stack**, 10> stacks() {
        return {&e.abbreviation_stack, &e.citation_stack, &e.critic_stack, &e.definition_stack,
                &e.footnote_stack,     &e.glossary_stack, &e.header_stack, &e.link_stack,
                &e.metadata_stack,     &e.table_stack};
    }

    // Adds blocks to the note under a DOCUMENT root.
    void blocks(std::initializer_list<token*> chain) {
        token* root = token_new(DOCUMENT, 0, src.size());
        for (token* t : chain)
            token_append_child(root, t);
        root->len = src.size();
        tree.reset(root);
        e.root = root;
    }

    void add_meta(const char* key, const char* value) {
        meta* m = meta_new(key, 0, strlen(key));
        meta_set_value(m, value);
        stack_push(e.metadata_stack, m);
    }

    // A pair with one-byte markers over the n-th occurrence of a piece.
    token* pair1(unsigned short type, std::string_view piece, unsigned short open,
                 unsigned short close, std::initializer_list<token*> inner = {}, int n = 0) const {
        return pair(type, at(piece, n), piece.size(), open, 1, close, 1, inner);
    }
};
