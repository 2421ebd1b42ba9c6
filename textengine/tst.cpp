// SPDX-License-Identifier: MIT
// Building, freeing and looking up keys in a ternary search tree.
#include "textengine/tst.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The node of byte c on the level that starts at `link`, or the empty link where it
// would go.
tst_node** find_in_level(tst_node** link, signed char c) {
    while (*link) {
        signed char here = (*link)->splitchar;
        if (c == here) break;
        link = c < here ? &(*link)->lo : &(*link)->hi;
    }
    return link;
}

const tst_node* find_in_level(const tst_node* node, signed char c) {
    while (node && node->splitchar != c)
        node = c < node->splitchar ? node->lo : node->hi;
    return node;
}

// Frees every node of a tree with an explicit stack, calling `release` on each payload.
template <typename Release> void free_tree(tst_node* root, Release release) {
    std::vector<tst_node*> pending;
    if (root) pending.push_back(root);
    while (!pending.empty()) {
        tst_node* node = pending.back();
        pending.pop_back();
        if (node->lo) pending.push_back(node->lo);
        if (node->eq) pending.push_back(node->eq);
        if (node->hi) pending.push_back(node->hi);
        release(node->payload);
        free(node);
    }
}

} // namespace

tst_node* tst_node_new(signed char splitchar, void* payload) {
    auto* node = static_cast<tst_node*>(calloc(1, sizeof(tst_node)));
    if (!node) abort();
    node->splitchar = splitchar;
    node->payload = payload;
    return node;
}

tst_node* tst_insert(tst_node** root, const char* key, void* payload) {
    if (!root || !key || !key[0]) return nullptr;
    const size_t length = strnlen(key, TST_MAX_KEY_LENGTH + 1);
    if (length > TST_MAX_KEY_LENGTH) return nullptr;
    tst_node** link = root;
    for (size_t i = 0;; ++i) {
        const auto c = static_cast<signed char>(key[i]);
        link = find_in_level(link, c);
        if (!*link) *link = tst_node_new(c, nullptr);
        if (i + 1 == length) {
            (*link)->payload = payload;
            return *link;
        }
        link = &(*link)->eq;
    }
}

void core_add_completion_wordlist(tst_node** root, const char* list, void* payload) {
    if (!root || !list || !payload) return;
    std::string entry;
    const char* p = list;
    while (*p) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
            ++p;
        const char* start = p;
        while (*p && *p != '\n' && *p != '\r')
            ++p;
        if (p > start) {
            entry.assign(start, p);
            tst_insert(root, entry.c_str(), payload);
        }
    }
}

void tst_node_free(tst_node* root) {
    free_tree(root, [](void*) {});
}

void tst_node_destroy(tst_node* root) {
    free_tree(root, [](void* payload) { free(payload); });
}

bool node_is_free(const tst_node* node) {
    return node && !node->lo && !node->eq && !node->hi;
}

tst_node* tst_node_for_query(tst_node* root, const char* key) {
    if (!key || !key[0]) return nullptr;
    tst_node* node = root;
    for (const char* p = key;; ++p) {
        node = const_cast<tst_node*>(find_in_level(node, static_cast<signed char>(*p)));
        if (!node || !p[1]) return node;
        node = node->eq;
    }
}

void* tst_search(const tst_node* root, const char* key) {
    const tst_node* node = tst_node_for_query(const_cast<tst_node*>(root), key);
    return node ? node->payload : nullptr;
}

void* tst_longest_match(const tst_node* root, const char* text, uint64_t* length) {
    // The deepest node with a payload on the text's path: a loop, so a long text costs
    // no stack.
    void* best = nullptr;
    uint64_t best_length = 0;
    if (text) {
        const tst_node* level = root;
        for (uint64_t i = 0; text[i]; ++i) {
            const tst_node* node = find_in_level(level, static_cast<signed char>(text[i]));
            if (!node) break;
            if (node->payload) {
                best = node->payload;
                best_length = i + 1;
            }
            level = node->eq;
        }
    }
    if (length) *length = best ? best_length : 0;
    return best;
}

bool tst_delete_node(tst_node** level, const char* key, uint64_t depth, void** result) {
    // Only the node that `level` holds is the level's first node: a node found through
    // lo/hi links is never freed here.
    tst_node** link = find_in_level(level, static_cast<signed char>(key[depth]));
    tst_node* node = *link;
    if (!node) return false;
    const bool first = link == level;
    if (!key[depth + 1]) {
        *result = node->payload;
        node->payload = nullptr;
        return first && node_is_free(node);
    }
    if (tst_delete_node(&node->eq, key, depth + 1, result)) {
        free(node->eq);
        node->eq = nullptr;
    }
    return first && node_is_free(node) && !node->payload;
}

void* tst_remove(tst_node** root, const char* key) {
    if (!root || !*root || !key || !key[0]) return nullptr;
    // A longer key cannot be stored; stopping here also bounds the recursion's depth.
    if (strnlen(key, TST_MAX_KEY_LENGTH + 1) > TST_MAX_KEY_LENGTH) return nullptr;
    void* result = nullptr;
    tst_delete_node(root, key, 0, &result); // the root itself stays
    return result;
}
