// SPDX-License-Identifier: MIT
// Aho-Corasick multi-pattern matcher: byte patterns tagged with a match type,
// found in one left-to-right pass over a text.
//
// Build (trie_new, trie_insert ...), call ac_trie_prepare once after the last
// insertion, then search any number of times; insertions after preparing need
// another ac_trie_prepare. A trie keeps no pointer into the patterns it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// A node's children: the first few sit in the node, sorted by byte; a node with
// more has a row of 256 in its trie instead. A row in every node would make a trie
// take 2 KB per byte of its patterns: a note defining a long glossary term or
// thousands of abbreviations would build one of many megabytes on every conversion.
inline constexpr unsigned kTrieInlineChildren = 8;
inline constexpr uint8_t kTrieInRow = 0xFF; // `children` of a node whose children are in a row

// A node for every byte of every pattern: a note defining a glossary term of 10 KB
// builds 10,000 of them on every conversion. Node indices are kept in 32 bits, and a
// node whose children are in a row needs no inline ones: 56 bytes a node, not 72.
struct trie_node {
    uint8_t c;           // byte on the edge into this node (0 for the root)
    uint16_t match_type; // 0: no pattern ends here
    uint16_t len;        // length of the pattern ending here
    uint8_t children;    // children in `child_byte`/`child`, or kTrieInRow
    uint8_t child_byte[kTrieInlineChildren]; // by byte, ascending
    union {
        uint32_t child[kTrieInlineChildren]; // the child with that byte
        uint32_t row; // its row in the trie's `rows` when children == kTrieInRow
    };
    uint32_t ac_fail;   // failure node: longest proper suffix that is a path; 0 the root
    uint32_t ac_output; // nearest node along the failure links where a pattern ends; 0 none
};
static_assert(sizeof(trie_node) == 56);

struct trie {
    size_t next_empty; // nodes in use: the index of the next new node
    size_t size;       // capacity of the node array, in nodes
    trie_node* node;   // node 0 is the root
    uint32_t* rows;    // rows of 256 children (the child per byte, 0 for none)
    size_t row_count;  // rows in use
    size_t row_capacity;
    // Made by ac_trie_prepare for a trie of at most kTrieTableNodes nodes: the move of
    // every node by every byte, failure links followed, in one array, which a search
    // reads in one step per byte; an entry has kTrieTableEnds set when a pattern ends
    // at its node or along that node's failure chain. NULL for larger tries (and after
    // an insertion), searched through the nodes.
    uint32_t* table;
};

inline constexpr size_t kTrieTableNodes = 1024; // a table of at most 1 MB
inline constexpr uint32_t kTrieTableEnds = 0x80000000u; // beyond any node of a table

// The child of node s by byte b; 0 for none.
inline size_t trie_child(const trie* a, size_t s, unsigned char b) {
    const trie_node& n = a->node[s];
    if (n.children == kTrieInRow) return a->rows[size_t{n.row} * 256 + b];
    for (unsigned i = 0; i < n.children; ++i)
        if (n.child_byte[i] == b) return n.child[i];
    return 0;
}

// One hit of a search; lists begin with an empty head element (start, len, type 0).
struct trie_match {
    size_t start;
    size_t len;
    uint16_t match_type;
    trie_match* next;
    trie_match* prev;
};

// Returned by trie_node_search when an edge is missing.
inline constexpr size_t TRIE_NOT_FOUND = SIZE_MAX;
// Returned by trie_search_match_type when the pattern is not a path of the trie.
inline constexpr uint16_t TRIE_NO_PATH = 0xFFFF;

trie* trie_new(size_t startingSize); // below 2 nodes: 256
void trie_free(trie* a);

// False for a NULL trie, a NULL or empty pattern, a pattern whose length does not
// fit a node's `len`, or when the node array cannot grow; nothing is added then.
bool trie_insert(trie* a, const char* key, uint16_t match_type);
bool trie_node_insert(trie* a, size_t s, const char* key, uint16_t match_type, size_t depth);

size_t trie_node_search(const trie* a, size_t s, const char* query); // TRIE_NOT_FOUND if none
size_t trie_search(const trie* a, const char* query);                // 0 for NULL or empty
uint16_t trie_search_match_type(const trie* a, const char* query);

void ac_trie_prepare(trie* a);

// Hits inside text[start, start + len), stopping at a NUL; a len of all ones runs
// to the NUL. NULL when len is 0 or nothing matched.
trie_match* ac_trie_search(const trie* a, const char* source, size_t start, size_t len);
// Whether any pattern occurs inside text[start, start + len), hits that overlap or
// lie within others included: a text whose every part a search may read is passed
// over whole when this is false. A search stops at a NUL, as this one does.
bool ac_trie_occurs_in(const trie* a, const char* source, size_t start, size_t len);
trie_match* ac_trie_leftmost_longest_search(const trie* a, const char* source, size_t start,
                                            size_t len);
void match_set_filter_leftmost_longest(trie_match* header);
// The hits ac_trie_leftmost_longest_search keeps, in order, as elements of `hits`
// (what it held is dropped, its memory kept for the next search; `next` and `prev`
// are NULL): a text with hundreds of thousands of hits costs no heap block each.
void ac_trie_leftmost_longest_hits(const trie* a, const char* source, size_t start, size_t len,
                                   std::vector<trie_match>& hits);
// A sink of hits: takes `count` of them, in order, and answers whether it wants more.
using trie_hits_sink = bool (*)(void* context, const trie_match* hits, size_t count);

// The same hits, handed to `take` several at a time, in order, as long as it returns
// true. A piece of hits ends wherever the matcher is back at its root, which no hit
// spans, and a batch is handed over once it holds kTrieHitBatch hits (and the
// rest at the end). A text dense with terms then pays one hand-over for many hits,
// not one for each, and still never holds all its hits. `work` holds the batch (kept
// for the next search).
inline constexpr size_t kTrieHitBatch = 64;
void ac_trie_leftmost_longest_batches(const trie* a, const char* source, size_t start, size_t len,
                                      std::vector<trie_match>& work, trie_hits_sink take,
                                      void* context);

trie_match* match_new(size_t start, size_t len, uint16_t match_type);
trie_match* match_add(trie_match* last, size_t start, size_t len, uint16_t match_type);
void match_excise(trie_match* m);
void match_free(trie_match* m);
size_t match_count(const trie_match* m);

void match_describe(const trie_match* m, const char* source);
void match_set_describe(const trie_match* header, const char* source);
void trie_node_to_graphviz(const trie* a, size_t s);
void trie_to_graphviz(const trie* a);

struct TrieDeleter {
    void operator()(trie* a) const { trie_free(a); }
};
using TriePtr = std::unique_ptr<trie, TrieDeleter>;

struct MatchDeleter {
    void operator()(trie_match* m) const { match_free(m); }
};
using MatchPtr = std::unique_ptr<trie_match, MatchDeleter>;
