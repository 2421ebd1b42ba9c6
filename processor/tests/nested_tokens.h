// SPDX-License-Identifier: MIT
// A chain of parents nested in one another, for the tests of walks that go down levels.
#pragma once

#include "processor/token.h"

// `levels` parents, each the only child of the one before, holding "*x*" at the bottom;
// `*deepest` is the parent that holds it.
inline token* nested(int levels, token** deepest) {
    token* top = token_new(BLOCK_PARA, 0, 3);
    token* at = top;
    for (int i = 0; i < levels; ++i) {
        token* child = token_new(BLOCK_PARA, 0, 3);
        token_append_child(at, child);
        at = child;
    }
    token_append_child(at, token_new(STAR, 0, 1));
    token_append_child(at, token_new(TEXT, 1, 1));
    token_append_child(at, token_new(STAR, 2, 1));
    *deepest = at;
    return top;
}
