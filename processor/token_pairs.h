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
// and stays in cache while a tree is paired. Its cells lie in the table itself while
// they fit, as those of every table the processor makes do: such a table can be made
// when the program is compiled, and lies with the program's constants.
class token_pair_table {
  public:
    struct row {
        const token_pair_table* table;
        unsigned opener;
        uint16_t operator[](unsigned closer) const { return table->get(opener, closer); }
    };
    row operator[](unsigned opener) const { return {this, opener}; }

    constexpr uint16_t get(unsigned opener, unsigned closer) const {
        if (opener >= TOKEN_TYPE_COUNT || closer >= TOKEN_TYPE_COUNT) return 0;
        return cells()[row_of_[opener] * stride_ + column_of_[closer]];
    }
    constexpr void set(unsigned opener, unsigned closer, uint16_t pair_type) {
        if (opener >= TOKEN_TYPE_COUNT || closer >= TOKEN_TYPE_COUNT) return;
        if (!column_of_[closer]) {
            // Rows get wider: the cells are laid out again with twice the room.
            if (columns_ == stride_) lay_out(stride_ * 2, rows_);
            column_of_[closer] = static_cast<uint8_t>(columns_++);
        }
        if (!row_of_[opener]) {
            if (rows_ * stride_ == room()) lay_out(stride_, rows_ + 1);
            row_of_[opener] = static_cast<uint8_t>(rows_++);
        }
        cell_at(row_of_[opener] * stride_ + column_of_[closer]) = pair_type;
    }

    // Row and column numbers; 0 is a row (column) of zeroes for types that take no part.
    constexpr unsigned row_of(unsigned opener) const { return row_of_[opener]; }
    constexpr unsigned column_of(unsigned closer) const { return column_of_[closer]; }
    constexpr unsigned rows() const { return rows_; }
    constexpr unsigned stride() const { return stride_; }
    // The cells, row after row, `stride()` to a row.
    constexpr const uint16_t* cells() const { return far_.empty() ? near_ : far_.data(); }
    constexpr uint16_t cell(unsigned row, unsigned column) const {
        return cells()[row * stride_ + column];
    }

  private:
    // The room in the table: 32 rows of 16 columns, twice the types any of the
    // processor's tables pairs (1 KB).
    static constexpr unsigned kNearCells = 32 * 16;

    constexpr unsigned room() const {
        return far_.empty() ? kNearCells : static_cast<unsigned>(far_.size());
    }
    constexpr uint16_t& cell_at(unsigned i) { return far_.empty() ? near_[i] : far_[i]; }
    // Lays the cells out `stride` to a row in room for `rows` rows: in the table while
    // they fit and have never left it, else on the heap, with room for as many again.
    constexpr void lay_out(unsigned stride, unsigned rows) {
        const bool near = far_.empty() && rows * stride <= kNearCells;
        std::vector<uint16_t> cells(near ? 0 : 2 * static_cast<size_t>(rows) * stride, 0);
        uint16_t moved[kNearCells] = {};
        uint16_t* to = near ? moved : cells.data();
        for (unsigned r = 0; r < rows_; ++r)
            for (unsigned c = 0; c < columns_; ++c)
                to[r * stride + c] = this->cells()[r * stride_ + c];
        if (near) {
            for (unsigned i = 0; i < kNearCells; ++i)
                near_[i] = moved[i];
        } else {
            far_.swap(cells);
        }
        stride_ = stride;
    }

    uint8_t row_of_[TOKEN_TYPE_COUNT] = {};
    uint8_t column_of_[TOKEN_TYPE_COUNT] = {};
    unsigned rows_ = 1;
    unsigned columns_ = 1;
    unsigned stride_ = 16; // room for columns in a row
    uint16_t near_[kNearCells] = {};
    std::vector<uint16_t> far_; // the cells once they outgrow the table; then never empty
};

// A set of token types.
struct token_type_set {
    static_assert(TOKEN_TYPE_COUNT <= 256);
    uint64_t bits[4] = {};
    constexpr void add(unsigned type) { bits[type >> 6] |= uint64_t{1} << (type & 63); }
    constexpr bool has(unsigned type) const {
        return type < 256 && (bits[type >> 6] >> (type & 63) & 1);
    }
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
    uint16_t no_markers[TOKEN_TYPE_COUNT] = {};    // by pair type: pruned without markers
    size_t pairings = 0;                           // pairings added
    token_type_set openers;                        // the types that can_open_pair marks
    token_type_set closers;                        // the types that can_close_pair marks
    uint8_t takes_part[TOKEN_TYPE_COUNT] = {};     // can_open_pair or can_close_pair
};

token_pair_engine* token_pair_engine_new();
void token_pair_engine_free(token_pair_engine* e);
// A type code outside the tables is passed over. Made when the program is compiled for
// the engine's own tables (engine.cpp).
constexpr void token_pair_engine_add_pairing(token_pair_engine* e, unsigned short opener,
                                             unsigned short closer, unsigned short pair_type,
                                             int options) {
    if (!e || opener >= TOKEN_TYPE_COUNT || closer >= TOKEN_TYPE_COUNT ||
        pair_type >= TOKEN_TYPE_COUNT)
        return;
    e->can_open_pair[opener] = 1;
    e->can_close_pair[closer] = 1;
    e->takes_part[opener] = 1;
    e->takes_part[closer] = 1;
    e->pair_type.set(opener, closer, pair_type);
    if (options & PAIRING_ALLOW_EMPTY) e->empty_allowed[pair_type] = 1;
    if (options & PAIRING_MATCH_LENGTH) e->match_len[pair_type] = 1;
    if (options & PAIRING_PRUNE_MATCH) e->should_prune[pair_type] = 1;
    e->openers.add(opener);
    e->closers.add(closer);
    ++e->pairings;
}

// Pairs the parent's children and, below them, every descendant's children.
// Call with depth 0; levels from 1000 down are left alone.
void token_pairs_match_pairs_inside_token(token* parent, token_pair_engine* e, stack* s,
                                          unsigned short depth);

struct TokenPairEngineDeleter {
    void operator()(token_pair_engine* e) const { token_pair_engine_free(e); }
};
using TokenPairEnginePtr = std::unique_ptr<token_pair_engine, TokenPairEngineDeleter>;
