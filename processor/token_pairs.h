// SPDX-License-Identifier: MIT
// Table-driven pairing of opening and closing delimiter tokens across a token
// tree: which types open, which close, which opener and closer make which pair
// type, and how each pair type is treated.
#pragma once

#include "processor/stack.h"
#include "processor/token.h"
#include "processor/token_types.h"

#include <cstdint>
#include <memory>
#include <vector>

enum token_pair_option : unsigned short {
    PAIRING_ALLOW_EMPTY = 1,  // an opener directly followed by its closer may pair
    PAIRING_MATCH_LENGTH = 2, // opener and closer must be equally long
    PAIRING_PRUNE_MATCH = 4,  // a pair and its content become a container token
};

// Pair types by opener and closer (`table[opener][closer]`, 0 for none). Only the
// few types that take part get a row or a column, so a table is small to build
// and stays in cache while a tree is paired.
class token_pair_table {
  public:
    struct row {
        const token_pair_table* table;
        unsigned opener;
        uint16_t operator[](unsigned closer) const { return table->get(opener, closer); }
    };
    row operator[](unsigned opener) const { return {this, opener}; }

    uint16_t get(unsigned opener, unsigned closer) const {
        if (opener >= TOKEN_TYPE_COUNT || closer >= TOKEN_TYPE_COUNT) return 0;
        return cells_[row_of_[opener] * stride_ + column_of_[closer]];
    }
    void set(unsigned opener, unsigned closer, uint16_t pair_type);

    // Row and column numbers; 0 is a row (column) of zeroes for types that take no part.
    unsigned row_of(unsigned opener) const { return row_of_[opener]; }
    unsigned column_of(unsigned closer) const { return column_of_[closer]; }
    unsigned rows() const { return rows_; }
    uint16_t cell(unsigned row, unsigned column) const { return cells_[row * stride_ + column]; }

  private:
    uint8_t row_of_[TOKEN_TYPE_COUNT] = {};
    uint8_t column_of_[TOKEN_TYPE_COUNT] = {};
    unsigned rows_ = 1;
    unsigned columns_ = 1;
    unsigned stride_ = 16; // room for columns in a row
    std::vector<uint16_t> cells_ = std::vector<uint16_t>(16, 0);
};

// A set of token types.
struct token_type_set {
    static_assert(TOKEN_TYPE_COUNT <= 256);
    uint64_t bits[4] = {};
    void add(unsigned type) { bits[type >> 6] |= uint64_t{1} << (type & 63); }
    bool has(unsigned type) const { return type < 256 && (bits[type >> 6] >> (type & 63) & 1); }
    bool intersects(const token_type_set& o) const {
        return (bits[0] & o.bits[0]) | (bits[1] & o.bits[1]) | (bits[2] & o.bits[2]) |
               (bits[3] & o.bits[3]);
    }
};

struct token_pair_engine {
    uint16_t can_open_pair[TOKEN_TYPE_COUNT] = {};
    uint16_t can_close_pair[TOKEN_TYPE_COUNT] = {};
    token_pair_table pair_type;                    // [opener][closer]
    uint16_t empty_allowed[TOKEN_TYPE_COUNT] = {}; // by pair type
    uint16_t match_len[TOKEN_TYPE_COUNT] = {};     // by pair type
    uint16_t should_prune[TOKEN_TYPE_COUNT] = {};  // by pair type
    size_t pairings = 0;                           // pairings added
    token_type_set openers;                        // the types that can_open_pair marks
    token_type_set closers;                        // the types that can_close_pair marks
    uint8_t takes_part[TOKEN_TYPE_COUNT] = {};     // can_open_pair or can_close_pair
};

token_pair_engine* token_pair_engine_new();
void token_pair_engine_free(token_pair_engine* e);
void token_pair_engine_add_pairing(token_pair_engine* e, unsigned short opener,
                                   unsigned short closer, unsigned short pair_type, int options);

// Pairs the parent's children and, below them, every descendant's children.
// Call with depth 0; levels from 1000 down are left alone.
void token_pairs_match_pairs_inside_token(token* parent, token_pair_engine* e, stack* s,
                                          unsigned short depth);


struct TokenPairEngineDeleter {
    void operator()(token_pair_engine* e) const { token_pair_engine_free(e); }
};
using TokenPairEnginePtr = std::unique_ptr<token_pair_engine, TokenPairEngineDeleter>;
