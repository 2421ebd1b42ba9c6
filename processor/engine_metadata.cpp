// SPDX-License-Identifier: MIT
// Metadata queries and updates over an engine, a DString or a string.
#include "processor/orvelle.h"

#include "processor/block_hooks.h"
#include "processor/label.h"
#include "processor/meta.h"
#include "processor/scanners.h"
#include "processor/token.h"
#include "processor/tokenizer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct metadata_block {
    bool found = false;
    size_t end = 0;         // offset where the block ends
    size_t content_end = 0; // where its entries end: before a closing "---" line
};

// Reads the text's metadata block, from the engine's tree when it covers the whole
// source, else from a partial parse up to the first blank line. A partial parse
// leaves the entries it read on an empty metadata stack and nothing else behind.
metadata_block find_metadata(orv_engine* e) {
    metadata_block b;
    if (!e || !e->source || !scan_meta_line(e->source->text)) return b;

    token* tree = nullptr;
    bool partial = false;
    stack* kept[] = {e->abbreviation_stack, e->citation_stack, e->definition_stack,
                     e->footnote_stack,     e->glossary_stack, e->header_stack,
                     e->link_stack,         e->table_stack};
    size_t sizes[std::size(kept)];
    const size_t meta_before = e->metadata_stack->size;

    if (e->root && e->root->type == DOCUMENT && e->root->len == e->source->length) {
        tree = e->root;
    } else {
        for (size_t i = 0; i < std::size(kept); ++i)
            sizes[i] = kept[i]->size;
        tree = orv_tokenize_string(e, 0, e->source->length, true);
        orv_parse_token_chain(e, tree);
        partial = true;
    }

    const token* block = tree ? tree->child : nullptr;
    if (block && block->type == BLOCK_META) {
        b.found = true;
        b.end = block->start + block->len;
        b.content_end = b.end;
        const token* last = block->child ? block->child->tail() : nullptr;
        if (last && last != block->child && last->type == LINE_SETEXT_2)
            b.content_end = last->start;
    }

    if (partial) {
        token_tree_free(tree);
        for (size_t i = 0; i < std::size(kept); ++i)
            kept[i]->size = sizes[i];
        if (meta_before != 0)
            while (e->metadata_stack->size > meta_before)
                meta_free(static_cast<meta*>(stack_pop(e->metadata_stack)));
    }
    return b;
}

void ensure_entries(orv_engine* e) {
    if (e->metadata_stack->size == 0) find_metadata(e);
}

meta* entry_for_key(orv_engine* e, const char* key, size_t* index) {
    CStringPtr label(label_from_string(key));
    if (!label) return nullptr;
    for (size_t i = 0; i < e->metadata_stack->size; ++i) {
        auto* m = static_cast<meta*>(e->metadata_stack->item[i]);
        if (m->key && strcmp(m->key, label.get()) == 0) {
            if (index) *index = i;
            return m;
        }
    }
    return nullptr;
}

// Runs `f` with a temporary engine over `d` (extensions 0), leaving `d` alive.
template <typename F> auto with_engine(DString* d, F f) {
    OrvEnginePtr e(orv_engine_create_with_dstring(d, 0));
    return f(e.get());
}

char* copy_or_null(const char* s) {
    return s ? strdup(s) : nullptr;
}

} // namespace

bool orv_engine_has_metadata(orv_engine* e, size_t* end) {
    const metadata_block b = find_metadata(e);
    if (end) *end = b.found ? b.end : 0;
    return b.found;
}

bool orv_d_string_has_metadata(DString* d, size_t* end) {
    if (!d) {
        if (end) *end = 0;
        return false;
    }
    return with_engine(d, [&](orv_engine* e) { return orv_engine_has_metadata(e, end); });
}

bool orv_string_has_metadata(const char* text, size_t* end) {
    DStringPtr d(d_string_new(text));
    return orv_d_string_has_metadata(d.get(), end);
}

char* orv_engine_metadata_keys(orv_engine* e) {
    if (!e) return nullptr;
    ensure_entries(e);
    if (e->metadata_stack->size == 0) return nullptr;
    std::string keys;
    for (size_t i = 0; i < e->metadata_stack->size; ++i) {
        auto* m = static_cast<meta*>(e->metadata_stack->item[i]);
        keys += m->key ? m->key : "";
        keys += '\n';
    }
    return strdup(keys.c_str());
}

char* orv_d_string_metadata_keys(DString* d) {
    if (!d) return nullptr;
    return with_engine(d, [](orv_engine* e) { return orv_engine_metadata_keys(e); });
}

char* orv_string_metadata_keys(const char* text) {
    DStringPtr d(d_string_new(text));
    return orv_d_string_metadata_keys(d.get());
}

char* orv_engine_metavalue_for_key(orv_engine* e, const char* key) {
    if (!e || !key) return nullptr;
    ensure_entries(e);
    meta* m = entry_for_key(e, key, nullptr);
    return m ? m->value : nullptr;
}

char* orv_d_string_metavalue_for_key(DString* d, const char* key) {
    if (!d) return nullptr;
    return with_engine(
        d, [&](orv_engine* e) { return copy_or_null(orv_engine_metavalue_for_key(e, key)); });
}

char* orv_string_metavalue_for_key(const char* text, const char* key) {
    DStringPtr d(d_string_new(text));
    return orv_d_string_metavalue_for_key(d.get(), key);
}

void orv_engine_update_metavalue_for_key(orv_engine* e, const char* key, const char* value) {
    if (!e || !e->source || !key) return;
    const metadata_block b = find_metadata(e);
    ensure_entries(e);
    size_t index = 0;
    const meta* found = b.found ? entry_for_key(e, key, &index) : nullptr;
    DString* text = e->source;

    if (!found) {
        std::string line = std::string(key) + ":\t" + (value ? value : "") + "\n";
        if (b.found) {
            // A last line without its line end must not run into the new one.
            size_t at = b.content_end;
            if (at > 0 && at == text->length && text->text[at - 1] != '\n' &&
                text->text[at - 1] != '\r')
                line = "\n" + line;
            d_string_insert(text, at, line.c_str());
        } else {
            line += "\n";
            d_string_insert(text, 0, line.c_str());
        }
    } else {
        size_t limit = b.content_end;
        if (index + 1 < e->metadata_stack->size)
            limit = static_cast<meta*>(e->metadata_stack->item[index + 1])->start;
        if (limit > text->length) limit = text->length;
        size_t pos = found->start;
        while (pos < limit && text->text[pos] != ':')
            ++pos;
        if (pos < limit) ++pos;
        while (pos < limit && (text->text[pos] == ' ' || text->text[pos] == '\t'))
            ++pos;
        d_string_erase(text, pos, limit - pos);
        d_string_insert(text, pos, "\n");
        d_string_insert(text, pos, value ? value : "");
    }

    // The tree and the entries described the text before the change.
    orv_engine_reset(e);
}

void orv_d_string_update_metavalue_for_key(DString* d, const char* key, const char* value) {
    if (!d) return;
    with_engine(d, [&](orv_engine* e) {
        orv_engine_update_metavalue_for_key(e, key, value);
        return 0;
    });
}

char* orv_string_update_metavalue_for_key(const char* text, const char* key, const char* value) {
    DString* d = d_string_new(text);
    if (!d) return nullptr;
    orv_d_string_update_metavalue_for_key(d, key, value);
    return d_string_free(d, false);
}

void metadata_stack_describe(orv_engine* e) {
    if (!e) return;
    for (size_t i = 0; i < e->metadata_stack->size; ++i) {
        auto* m = static_cast<meta*>(e->metadata_stack->item[i]);
        fprintf(stderr, "'%s': '%s'\n", m->key ? m->key : "", m->value ? m->value : "");
    }
}
