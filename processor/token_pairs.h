// Table-driven pairing of opening and closing delimiter tokens across a token
// tree: which types open, which close, which opener and closer make which pair
// type, and how each pair type is treated.
#pragma once

#include "processor/stack.h"
#include "processor/token.h"
#include "processor/token_types.h"

#include <cstdint>
#include <memory>

enum token_pair_option : unsigned short {
    PAIRING_ALLOW_EMPTY = 1,  // an opener directly followed by its closer may pair
    PAIRING_MATCH_LENGTH = 2, // opener and closer must be equally long
    PAIRING_PRUNE_MATCH = 4,  // a pair and its content become a container token
};

struct token_pair_engine {
    uint16_t can_open_pair[TOKEN_TYPE_COUNT];
    uint16_t can_close_pair[TOKEN_TYPE_COUNT];
    uint16_t pair_type[TOKEN_TYPE_COUNT][TOKEN_TYPE_COUNT]; // [opener][closer]
    uint16_t empty_allowed[TOKEN_TYPE_COUNT];               // by pair type
    uint16_t match_len[TOKEN_TYPE_COUNT];                   // by pair type
    uint16_t should_prune[TOKEN_TYPE_COUNT];                // by pair type
};

token_pair_engine* token_pair_engine_new();
void token_pair_engine_free(token_pair_engine* e);
void token_pair_engine_add_pairing(token_pair_engine* e, unsigned short opener,
                                   unsigned short closer, unsigned short pair_type, int options);

// Pairs the parent's children and, below them, every descendant's children.
// Call with depth 0; levels from 1000 down are left alone.
void token_pairs_match_pairs_inside_token(token* parent, token_pair_engine* e, stack* s,
                                          unsigned short depth);

inline constexpr unsigned short kMaxPairingDepth = 1000;

struct TokenPairEngineDeleter {
    void operator()(token_pair_engine* e) const { token_pair_engine_free(e); }
};
using TokenPairEnginePtr = std::unique_ptr<token_pair_engine, TokenPairEngineDeleter>;
