// SPDX-License-Identifier: MIT
// Ternary search trees whose keys are stored last byte first: the expansion triggers,
// so that the trigger that ends the typed text is found by walking the text backwards
// from the caret.
#include "textengine/tst.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Keeps keys in a ternary search tree by reading them from last byte to first, so a match can be
// sought backwards from a position in a text. Insertion and the searches pick a node within a
// level through find_in_level, then follow eq to the level of the preceding byte. The payload sits
// on the node of a key's first byte; a node without one is just part of a longer key. The string
// helpers at the end touch no tree.
tst_node** find_in_level(tst_node** link, signed char c) {
    // Bytes compare as signed, so those from 0x80 up sort below ASCII; insertion and lookup must
    // agree on this. The result is the link to the match, or the empty slot where a new node
    // belongs.
    while (*link && (*link)->splitchar != c)
        link = c < (*link)->splitchar ? &(*link)->lo : &(*link)->hi;
    return link;
}

const tst_node* find_in_level(const tst_node* node, signed char c) {
    while (node && node->splitchar != c)
        node = c < node->splitchar ? node->lo : node->hi;
    return node;
}

} // namespace

bool tst_reverse_node_insert(tst_node** root, const char* key, void* payload, uint64_t last) {
    if (!root || !key || !key[0] || last >= TST_MAX_KEY_LENGTH) return false;
    tst_node** link = root;
    for (uint64_t i = last;; --i) {
        const auto c = static_cast<signed char>(key[i]);
        link = find_in_level(link, c);
        if (!*link) *link = tst_node_new(c, nullptr);
        // The index is unsigned, so the loop must leave at 0 before the decrement wraps it.
        if (i == 0) break;
        link = &(*link)->eq;
    }
    if ((*link)->payload) {
        fprintf(stderr, "Payload already set for TST node\n");
        return false;
    }
    (*link)->payload = payload;
    return true;
}

bool tst_reverse_insert(tst_node** root, const char* key, void* payload) {
    if (!key || !key[0]) return false;
    // Counting one byte past the limit tells a key of exactly the maximum length from one that is
    // too long.
    const size_t length = strnlen(key, TST_MAX_KEY_LENGTH + 1);
    if (length > TST_MAX_KEY_LENGTH) return false;
    return tst_reverse_node_insert(root, key, payload, length - 1);
}

void* tst_reverse_node_search(const tst_node* root, const char* key, uint64_t last) {
    if (!key || !key[0]) return nullptr;
    const tst_node* level = root;
    for (uint64_t i = last;; --i) {
        const tst_node* node = find_in_level(level, static_cast<signed char>(key[i]));
        if (!node) return nullptr;
        // With "abc" stored, a search for "bc" ends on the b node and returns its null payload: a
        // mere tail is no match.
        if (i == 0) return node->payload;
        level = node->eq;
    }
}

void* tst_reverse_search(const tst_node* root, const char* key) {
    if (!key || !key[0]) return nullptr;
    return tst_reverse_node_search(root, key, strlen(key) - 1);
}

void* tst_reverse_node_longest_match(const tst_node* root, const char* text, uint64_t index,
                                     uint64_t* start) {
    // The deepest node with a payload on the backward path: a loop, so a long text costs
    // no stack.
    void* best = nullptr;
    uint64_t best_start = 0;
    if (text) {
        const tst_node* level = root;
        for (uint64_t i = index;; --i) {
            const tst_node* node = find_in_level(level, static_cast<signed char>(text[i]));
            if (!node) break;
            // With "b" and "ab" stored, "xab" from index 2 records start 2, then start 1, and
            // stops at x.
            if (node->payload) {
                best = node->payload;
                best_start = i;
            }
            if (i == 0) break;
            level = node->eq;
        }
    }
    if (start && best) *start = best_start;
    return best;
}

void* tst_reverse_longest_match(const tst_node* root, const char* text, uint64_t* start) {
    if (!text || !text[0]) return nullptr;
    return tst_reverse_node_longest_match(root, text, strlen(text) - 1, start);
}

char* string_reverse(const char* text) {
    if (!text) return nullptr;
    const size_t length = strlen(text);
    auto* copy = static_cast<char*>(malloc(length + 1));
    if (!copy) return nullptr;
    for (size_t i = 0; i < length; ++i)
        copy[i] = text[length - 1 - i];
    copy[length] = '\0';
    return copy;
}

void prep_match_buffer(char** buffer, const char* text, uint64_t index) {
    if (!buffer) return;
    free(*buffer);
    *buffer = nullptr;
    if (!text) return;
    const size_t length = strlen(text);
    // For "hello" and index 2 this gives 3 zeroed bytes and a terminator; an index past the end
    // gives an empty string.
    const size_t bytes = index > length ? 0 : length - index;
    *buffer = static_cast<char*>(calloc(bytes + 1, 1));
}

// The buffer must come from prep_match_buffer with an index at most `index`.
void add_char_to_match_buffer(char** buffer, const char* text, uint64_t index, char byte) {
    if (!buffer || !*buffer || !text) return;
    const size_t length = strlen(text);
    // Slots run backwards from the end of the text: in "hello", index 4 goes to slot 0 and index 2
    // to slot 2.
    if (index >= length) return;
    (*buffer)[length - 1 - index] = byte;
}
