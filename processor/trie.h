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

// A node for every byte of every pattern: a note defining a glossary term of 10 KB
// builds 10,000 of them on every conversion, nearly all of them with one child. A node
// keeps that one child itself; two to kTrieListChildren children, sorted by byte, are
// a list in its trie's `lists`; a node with more has a row of 256 there instead. A row
// in every node would make a trie take 2 KB per byte of its patterns, and room for a
// few children in every node took 72 bytes a node where 20 do: a note of 10 KB with one
// long term built a trie of its own size several times over.
inline constexpr unsigned kTrieListChildren = 8;
inline constexpr uint8_t kTrieInRow = 0xFF; // `children` of a node whose children are in a row

struct trie_node {
    uint8_t c;           // byte on the edge into this node (0 for the root)
    uint8_t children;    // how many, or kTrieInRow
    uint16_t match_type; // 0: no pattern ends here
    uint16_t len;        // length of the pattern ending here
    uint8_t only_byte;   // the byte of its child, when it has one only
    // Its child, when it has one only; else the index of its list in the trie's `lists`,
    // or of its row in its `rows` (kTrieInRow). Node indices are kept in 32 bits.
    uint32_t child;
    uint32_t ac_fail;   // failure node: longest proper suffix that is a path; 0 the root
    uint32_t ac_output; // nearest node along the failure links where a pattern ends; 0 none
};
static_assert(sizeof(trie_node) == 20);

// The children of a node with two to kTrieListChildren of them.
struct trie_child_list {
    uint8_t byte[kTrieListChildren];   // ascending
    uint32_t child[kTrieListChildren]; // the child by that byte
};

struct trie {
    size_t next_empty; // nodes in use: the index of the next new node
    size_t size;       // capacity of the node array, in nodes
    trie_node* node;   // node 0 is the root
    uint32_t* rows;    // rows of 256 children (the child per byte, 0 for none)
    size_t row_count;  // rows in use
    size_t row_capacity;
    trie_child_list* lists; // a list of a row's node stays, unused
    size_t list_count;      // lists in use
    size_t list_capacity;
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
    if (n.children == 1) return n.only_byte == b ? n.child : 0;
    if (n.children == kTrieInRow) return a->rows[size_t{n.child} * 256 + b];
    if (n.children == 0) return 0;
    const trie_child_list& list = a->lists[n.child];
    for (unsigned i = 0; i < n.children; ++i)
        if (list.byte[i] == b) return list.child[i];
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

// Makes the table of moves (trie::table) only for a trie of at most `table_nodes`
// nodes (and kTrieTableNodes): a caller whose texts are short may not want a kilobyte a
// node for them.
void ac_trie_prepare(trie* a, size_t table_nodes = kTrieTableNodes);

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
