// SPDX-License-Identifier: MIT
#include "textengine/metadata_reach.h"

#include "processor/token.h"

// Walks back over prev links, remembering the earliest block with bytes, then tests that block for
// metadata and answers with the chain's head, even an empty one.
bool opens_metadata(const token* block) {
    return block->type == BLOCK_META || (block->child && block->child->type == LINE_META_DASHES);
}

token* leading_metadata_over(token* block) {
    token* opener = nullptr;
    token* head = block;
    for (token* t = block; t; t = t->prev()) {
        head = t;
        if (t->len == 0) continue;
        if (t->type == BLOCK_EMPTY) return nullptr;
        opener = t;
    }
    return opener && opens_metadata(opener) ? head : nullptr;
}
