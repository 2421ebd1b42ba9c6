// SPDX-License-Identifier: MIT
#include "processor/trie.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr size_t default_capacity = 256;
// Node indices are kept in 32 bits.
constexpr size_t kMaxNodes = UINT32_MAX;

// Room for `more` new nodes, doubling the array as often as needed, and for one
// more list and one more row, so that an insertion either fits whole or changes
// nothing.
bool trie_reserve(trie* a, size_t more) {
    if (more > kMaxNodes - a->next_empty) return false;
    if (a->list_count == a->list_capacity) {
        const size_t capacity = a->list_capacity ? 2 * a->list_capacity : 4;
        void* grown = std::realloc(a->lists, capacity * sizeof(trie_child_list));
        if (!grown) return false;
        a->lists = static_cast<trie_child_list*>(grown);
        a->list_capacity = capacity;
    }
    if (a->row_count == a->row_capacity) {
        const size_t capacity = a->row_capacity ? 2 * a->row_capacity : 4;
        void* grown = std::realloc(a->rows, capacity * 256 * sizeof(uint32_t));
        if (!grown) return false;
        a->rows = static_cast<uint32_t*>(grown);
        a->row_capacity = capacity;
    }
    if (more <= a->size - a->next_empty) return true;
    size_t capacity = a->size;
    while (more > capacity - a->next_empty) {
        if (capacity > SIZE_MAX / 2 / sizeof(trie_node)) return false;
        capacity *= 2;
    }
    void* grown = std::realloc(a->node, capacity * sizeof(trie_node));
    if (!grown) return false;
    a->node = static_cast<trie_node*>(grown);
    a->size = capacity;
    return true;
}

// Makes `child` the child of node s by byte b (which it has none of yet); the room
// for a list and a row is reserved.
void add_child(trie* a, size_t s, unsigned char b, size_t child) {
    trie_node& n = a->node[s];
    const auto index = static_cast<uint32_t>(child);
    if (n.children == kTrieInRow) {
        a->rows[size_t{n.child} * 256 + b] = index;
        return;
    }
    if (n.children == 0) {
        n.only_byte = b;
        n.child = index;
        n.children = 1;
        return;
    }
    if (n.children == 1) {
        trie_child_list& list = a->lists[a->list_count];
        const bool before = n.only_byte < b;
        list.byte[0] = before ? n.only_byte : b;
        list.child[0] = before ? n.child : index;
        list.byte[1] = before ? b : n.only_byte;
        list.child[1] = before ? index : n.child;
        n.child = static_cast<uint32_t>(a->list_count++);
        n.children = 2;
        return;
    }
    trie_child_list& list = a->lists[n.child];
    if (n.children < kTrieListChildren) {
        unsigned at = n.children;
        for (; at > 0 && list.byte[at - 1] > b; --at) {
            list.byte[at] = list.byte[at - 1];
            list.child[at] = list.child[at - 1];
        }
        list.byte[at] = b;
        list.child[at] = index;
        ++n.children;
        return;
    }
    uint32_t* row = a->rows + a->row_count * 256;
    std::memset(row, 0, 256 * sizeof(uint32_t));
    for (unsigned i = 0; i < n.children; ++i)
        row[list.byte[i]] = list.child[i];
    row[b] = index;
    n.child = static_cast<uint32_t>(a->row_count++);
    n.children = kTrieInRow;
}

// Calls visit(byte, child) for each child of node s, by byte ascending.
template <typename Visit> void for_each_child(const trie* a, size_t s, Visit&& visit) {
    const trie_node& n = a->node[s];
    if (n.children == kTrieInRow) {
        const uint32_t* row = a->rows + size_t{n.child} * 256;
        for (unsigned b = 0; b < 256; ++b)
            if (row[b]) visit(static_cast<unsigned char>(b), size_t{row[b]});
        return;
    }
    if (n.children == 1) {
        visit(n.only_byte, size_t{n.child});
        return;
    }
    if (n.children == 0) return;
    const trie_child_list& list = a->lists[n.child];
    for (unsigned i = 0; i < n.children; ++i)
        visit(list.byte[i], size_t{list.child[i]});
}

} // namespace

trie* trie_new(size_t startingSize) {
    if (startingSize < 2) startingSize = default_capacity;
    auto* a = static_cast<trie*>(std::malloc(sizeof(trie)));
    if (!a) return nullptr;
    a->node = static_cast<trie_node*>(std::calloc(startingSize, sizeof(trie_node)));
    if (!a->node) {
        std::free(a);
        return nullptr;
    }
    a->size = startingSize;
    a->next_empty = 1;
    // The root has a row from the start: a search is at the root for most bytes of
    // a text, and a row answers there at once.
    constexpr size_t kFirstRows = 4;
    a->rows = static_cast<uint32_t*>(std::calloc(kFirstRows * 256, sizeof(uint32_t)));
    if (!a->rows) {
        std::free(a->node);
        std::free(a);
        return nullptr;
    }
    a->row_count = 1;
    a->row_capacity = kFirstRows;
    a->node[0].children = kTrieInRow;
    a->node[0].child = 0; // the first row
    a->lists = nullptr;
    a->list_count = 0;
    a->list_capacity = 0;
    a->table = nullptr;
    return a;
}

void trie_free(trie* a) {
    if (!a) return;
    std::free(a->table);
    std::free(a->lists);
    std::free(a->rows);
    std::free(a->node);
    std::free(a);
}

bool trie_node_insert(trie* a, size_t s, const char* key, uint16_t match_type, size_t depth) {
    if (!a || !key || s >= a->next_empty) return false;
    const size_t n = std::strlen(key);
    if (n > UINT16_MAX || depth > UINT16_MAX - n) return false; // `len` could not hold it
    // Only the first new node joins a node that may need a row: the others join the
    // new node before them.
    if (!trie_reserve(a, n)) return false;
    std::free(a->table); // until the next preparation
    a->table = nullptr;

    for (size_t i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(key[i]);
        size_t next = trie_child(a, s, b);
        if (next == 0) {
            next = a->next_empty++;
            trie_node& fresh = a->node[next];
            std::memset(&fresh, 0, sizeof fresh);
            fresh.c = b;
            add_child(a, s, b, next);
        }
        s = next;
    }
    a->node[s].match_type = match_type;
    a->node[s].len = static_cast<uint16_t>(depth + n);
    return true;
}

bool trie_insert(trie* a, const char* key, uint16_t match_type) {
    if (!a || !key || key[0] == '\0') return false;
    return trie_node_insert(a, 0, key, match_type, 0);
}

size_t trie_node_search(const trie* a, size_t s, const char* query) {
    if (!a || !query || s >= a->next_empty) return TRIE_NOT_FOUND;
    for (const char* p = query; *p; ++p) {
        s = trie_child(a, s, static_cast<unsigned char>(*p));
        if (s == 0) return TRIE_NOT_FOUND;
    }
    return s;
}

size_t trie_search(const trie* a, const char* query) {
    if (!a || !query || query[0] == '\0') return 0;
    return trie_node_search(a, 0, query);
}

uint16_t trie_search_match_type(const trie* a, const char* query) {
    if (!a || !query) return TRIE_NO_PATH;
    const size_t s = trie_node_search(a, 0, query);
    return s == TRIE_NOT_FOUND ? TRIE_NO_PATH : a->node[s].match_type;
}

// Breadth first, each node's link from its parent's: the failure node of a child
// by byte b is the b-child of the nearest node along the parent's failure chain
// that has one. That is the longest proper suffix of the child's path that is a
// path too, found in time linear in the trie (no walk from the root per suffix, no
// recursion), so a very long pattern costs no more than many short ones.
void ac_trie_prepare(trie* a, size_t table_nodes) {
    if (!a) return;
    for (size_t i = 0; i < a->next_empty; ++i) {
        a->node[i].ac_fail = 0;
        a->node[i].ac_output = 0;
    }

    std::vector<uint32_t> queue; // node indices, as the nodes keep them
    queue.reserve(a->next_empty);
    for_each_child(a, 0, [&queue](unsigned char, size_t child) {
        queue.push_back(static_cast<uint32_t>(child)); // depth 1 fails to the root
    });

    for (size_t head = 0; head < queue.size(); ++head) {
        const size_t parent = queue[head];
        for_each_child(a, parent, [a, parent, &queue](unsigned char b, size_t child) {
            size_t f = a->node[parent].ac_fail;
            while (f != 0 && trie_child(a, f, b) == 0)
                f = a->node[f].ac_fail;
            const size_t fail = trie_child(a, f, b); // 0 when even the root has no b edge
            a->node[child].ac_fail = static_cast<uint32_t>(fail);
            a->node[child].ac_output = a->node[fail].match_type
                                           ? static_cast<uint32_t>(fail)
                                           : a->node[fail].ac_output;
            queue.push_back(static_cast<uint32_t>(child));
        });
    }

    std::free(a->table);
    a->table = nullptr;
    if (a->next_empty > kTrieTableNodes || a->next_empty > table_nodes) return;
    a->table = static_cast<uint32_t*>(std::calloc(a->next_empty * 256, sizeof(uint32_t)));
    if (!a->table) return; // the nodes answer, more slowly
    // A node's move by a byte it has no child for is its failure node's move, which
    // breadth-first order has filled already (the root's is its child, or the root).
    const auto entry = [a](size_t node) {
        const bool ends = a->node[node].match_type || a->node[node].ac_output;
        return static_cast<uint32_t>(node) | (ends ? kTrieTableEnds : 0);
    };
    for_each_child(a, 0,
                   [a, &entry](unsigned char b, size_t child) { a->table[b] = entry(child); });
    for (const size_t s : queue) {
        uint32_t* row = a->table + s * 256;
        const uint32_t* fail_row = a->table + size_t{a->node[s].ac_fail} * 256;
        for (unsigned b = 0; b < 256; ++b)
            row[b] = fail_row[b];
        for_each_child(a, s,
                       [row, &entry](unsigned char b, size_t child) { row[b] = entry(child); });
    }
}

namespace {

// Hits that end after byte i, longest first: the state itself, then every node
// along its failure chain where a pattern ends (followed through the output
// links, which skip the nodes where none does). Each goes to `hit(start, len, type)`.
template <typename Hit>
[[gnu::always_inline]] inline void report_hits(const trie* a, size_t state, size_t i,
                                               size_t range_start, Hit&& hit) {
    size_t s = a->node[state].match_type ? state : a->node[state].ac_output;
    for (; s != 0; s = a->node[s].ac_output) {
        const size_t len = a->node[s].len;
        // A node whose recorded length reaches before the range cannot be a hit
        // here (only possible with a wrong starting depth given to the insertion).
        if (len == 0 || len > i + 1 - range_start) continue;
        hit(i + 1 - len, len, a->node[s].match_type);
    }
}

// Every hit, by end. `at_root()` is called after each byte that brings the matcher
// back to its root, where no hit can span: every hit so far ends there or before, and
// every later one starts after. It returns false to stop the search. The bytes read at
// the root that no pattern starts with are passed over in a loop of their own, and a
// node where no pattern ends, on it or along its failure chain, costs no report: in
// prose most bytes are of the first kind, and a term's inner bytes of the second.
template <typename Child, typename Hit, typename AtRoot>
void search_with(const trie* a, Child&& child, const char* source, size_t start, size_t len,
                 Hit&& hit, AtRoot&& at_root) {
    const trie_node* const node = a->node;
    const size_t stop = len > SIZE_MAX - start ? SIZE_MAX : start + len;
    size_t i = start;
    for (;;) {
        size_t state = 0;
        for (;; ++i) { // at the root
            if (i >= stop || source[i] == '\0') return;
            state = child(0, static_cast<unsigned char>(source[i]));
            if (state != 0) break;
        }
        for (;;) { // within a pattern's path, after byte i
            if (node[state].match_type || node[state].ac_output)
                report_hits(a, state, i, start, hit);
            if (++i >= stop || source[i] == '\0') return;
            const auto b = static_cast<unsigned char>(source[i]);
            size_t next = child(state, b);
            while (state != 0 && next == 0) {
                state = node[state].ac_fail;
                next = child(state, b);
            }
            state = next;
            if (state == 0) break;
        }
        if (!at_root()) return;
        ++i;
    }
}

// search_with through the table of moves: one read a byte, failure links and all,
// and the table says where a hit ends, without a look at the node.
template <typename Hit, typename AtRoot>
void search_table(const trie* a, const uint32_t* table, const char* source, size_t start,
                  size_t len, Hit&& hit, AtRoot&& at_root) {
    const size_t stop = len > SIZE_MAX - start ? SIZE_MAX : start + len;
    size_t i = start;
    for (;;) {
        uint32_t move = 0;
        for (;; ++i) { // at the root
            if (i >= stop || source[i] == '\0') return;
            move = table[static_cast<unsigned char>(source[i])];
            if (move != 0) break;
        }
        for (;;) { // within a pattern's path, after byte i
            const size_t state = move & ~kTrieTableEnds;
            if (move & kTrieTableEnds) report_hits(a, state, i, start, hit);
            if (++i >= stop || source[i] == '\0') return;
            move = table[state * 256 + static_cast<unsigned char>(source[i])];
            if (move == 0) break;
        }
        if (!at_root()) return;
        ++i;
    }
}

template <typename Hit, typename AtRoot>
void search(const trie* a, const char* source, size_t start, size_t len, Hit&& hit,
            AtRoot&& at_root) {
    if (const uint32_t* table = a->table)
        search_table(a, table, source, start, len, hit, at_root);
    else
        search_with(
            a, [a](size_t s, unsigned char b) { return trie_child(a, s, b); }, source, start, len,
            hit, at_root);
}

template <typename Hit>
void search(const trie* a, const char* source, size_t start, size_t len, Hit&& hit) {
    search(a, source, start, len, hit, [] { return true; });
}

// Hits come ordered by end, the longest first among equal ends. One pass keeps,
// at each start, the longest hit and drops what overlaps a kept hit; `excise`
// takes a dropped hit out of the list.
template <typename Excise> void filter_leftmost_longest(trie_match* header, Excise&& excise) {
    trie_match* cur = header->next;
    while (cur) {
        // 1. Of hits with one start the later, longer one stays.
        while (cur->next && cur->next->start == cur->start) {
            trie_match* longer = cur->next;
            excise(cur);
            cur = longer;
        }
        // 2. Drop hits starting inside cur.
        trie_match* n = cur->next;
        while (n && n->start > cur->start && n->start - cur->start < cur->len) {
            excise(n);
            n = cur->next;
        }
        // 3. A following hit that starts earlier wins over cur.
        while (n && cur != header && n->start < cur->start) {
            trie_match* before = cur->prev;
            excise(cur);
            cur = before;
        }
        // 4. Earlier hits starting at or after cur's start are covered by cur.
        while (cur->prev && cur->prev != header && cur->prev->len != 0 &&
               cur->prev->start >= cur->start)
            excise(cur->prev);
        cur = cur->next;
    }
}

void unlink_match(trie_match* m) {
    if (m->prev) m->prev->next = m->next;
    if (m->next) m->next->prev = m->prev;
}

} // namespace

trie_match* ac_trie_search(const trie* a, const char* source, size_t start, size_t len) {
    if (!a || !source || len == 0) return nullptr;
    trie_match* head = nullptr;
    trie_match* last = nullptr;
    search(a, source, start, len, [&](size_t at, size_t n, uint16_t type) {
        if (!head) {
            head = match_new(0, 0, 0);
            last = head;
        }
        last = match_add(last, at, n, type);
    });
    return head;
}

bool ac_trie_occurs_in(const trie* a, const char* source, size_t start, size_t len) {
    if (!a || !source || len == 0) return false;
    bool found = false;
    search(
        a, source, start, len, [&found](size_t, size_t, uint16_t) { found = true; },
        [&found] { return !found; });
    return found;
}

trie_match* ac_trie_leftmost_longest_search(const trie* a, const char* source, size_t start,
                                            size_t len) {
    trie_match* hits = ac_trie_search(a, source, start, len);
    if (hits) match_set_filter_leftmost_longest(hits);
    return hits;
}

namespace {

// The leftmost-longest selection of the hits after the head element hits[0], left
// in `hits` in their order (the head gone; `next` and `prev` NULL).
void select_leftmost_longest(std::vector<trie_match>& hits) {
    // Linked only now that the array holds still; the filter then unlinks in place.
    const size_t count = hits.size();
    for (size_t i = 0; i < count; ++i) {
        hits[i].prev = i ? &hits[i - 1] : nullptr;
        hits[i].next = i + 1 < count ? &hits[i + 1] : nullptr;
    }
    filter_leftmost_longest(hits.data(), unlink_match);
    // The kept hits move to the front, in their order; each lies at or after the
    // place it moves to.
    size_t kept = 0;
    for (trie_match* m = hits[0].next; m;) {
        trie_match* next = m->next;
        hits[kept++] = trie_match{m->start, m->len, m->match_type, nullptr, nullptr};
        m = next;
    }
    hits.resize(kept);
}

// Leaves in work[from...] the leftmost-longest selection of the hits there, in order;
// `piece` is room for the selection.
[[gnu::noinline]] void select_piece(std::vector<trie_match>& work, size_t from,
                                    std::vector<trie_match>& piece) {
    piece.assign(1, trie_match{0, 0, 0, nullptr, nullptr});
    piece.insert(piece.end(), work.begin() + static_cast<std::ptrdiff_t>(from), work.end());
    select_leftmost_longest(piece);
    work.resize(from);
    work.insert(work.end(), piece.begin(), piece.end());
}

[[gnu::noinline]] bool hand_over_batch(std::vector<trie_match>& work, trie_hits_sink take,
                                       void* context) {
    const bool more = take(context, work.data(), work.size());
    work.clear();
    return more;
}

} // namespace

void ac_trie_leftmost_longest_batches(const trie* a, const char* source, size_t start, size_t len,
                                      std::vector<trie_match>& work, trie_hits_sink take,
                                      void* context) {
    work.clear();
    if (!a || !source || len == 0 || !take) return;
    // Hits on the two sides of a place where the matcher is at its root neither
    // overlap nor pass each other, so each piece between such places is selected
    // alone, and the hits of a long text are never all held; a piece's kept hits stay
    // in the batch.
    std::vector<trie_match> piece; // room for the selection of a piece of several hits
    size_t from = 0;               // where the piece under way begins in `work`
    bool more = true;
    search(
        a, source, start, len,
        [&work](size_t at, size_t n, uint16_t type) {
            work.push_back(trie_match{at, n, type, nullptr, nullptr});
        },
        [&]() __attribute__((always_inline)) {
            if (work.size() - from > 1) select_piece(work, from, piece);
            if (work.size() >= kTrieHitBatch) more = hand_over_batch(work, take, context);
            from = work.size();
            return more;
        });
    if (more) {
        if (work.size() - from > 1) select_piece(work, from, piece);
        if (!work.empty()) take(context, work.data(), work.size());
    }
    work.clear();
}

void ac_trie_leftmost_longest_hits(const trie* a, const char* source, size_t start, size_t len,
                                   std::vector<trie_match>& hits) {
    hits.clear();
    std::vector<trie_match> work;
    ac_trie_leftmost_longest_batches(
        a, source, start, len, work,
        [](void* all, const trie_match* batch, size_t count) {
            auto& kept = *static_cast<std::vector<trie_match>*>(all);
            kept.insert(kept.end(), batch, batch + count);
            return true;
        },
        &hits);
}

void match_set_filter_leftmost_longest(trie_match* header) {
    if (header) filter_leftmost_longest(header, match_excise);
}

trie_match* match_new(size_t start, size_t len, uint16_t match_type) {
    auto* m = static_cast<trie_match*>(std::malloc(sizeof(trie_match)));
    if (!m) return nullptr;
    *m = trie_match{start, len, match_type, nullptr, nullptr};
    return m;
}

trie_match* match_add(trie_match* last, size_t start, size_t len, uint16_t match_type) {
    trie_match* m = match_new(start, len, match_type);
    if (!m || !last) return m;
    last->next = m;
    m->prev = last;
    return m;
}

void match_excise(trie_match* m) {
    if (!m) return;
    if (m->prev) m->prev->next = m->next;
    if (m->next) m->next->prev = m->prev;
    std::free(m);
}

void match_free(trie_match* m) {
    while (m) {
        trie_match* next = m->next;
        std::free(m);
        m = next;
    }
}

size_t match_count(const trie_match* m) {
    size_t count = 0;
    if (m)
        for (m = m->next; m; m = m->next)
            ++count;
    return count;
}

void match_describe(const trie_match* m, const char* source) {
    if (!m || !source) return;
    std::fprintf(stderr, "'%.*s'(%d) at %lu:%lu\n", static_cast<int>(m->len), source + m->start,
                 m->match_type, static_cast<unsigned long>(m->start),
                 static_cast<unsigned long>(m->start + m->len));
}

void match_set_describe(const trie_match* header, const char* source) {
    if (!header) return;
    for (const trie_match* m = header->next; m; m = m->next)
        match_describe(m, source);
}

void trie_node_to_graphviz(const trie* a, size_t s) {
    if (!a || s >= a->next_empty) return;
    const trie_node& n = a->node[s];
    const auto id = static_cast<unsigned long>(s);
    if (n.match_type) std::fprintf(stderr, "\"%lu\" [shape=doublecircle]\n", id);
    for_each_child(a, s, [id](unsigned char b, size_t child) {
        std::fprintf(stderr, "\"%lu\" -> \"%lu\" [label=\"%c\"]\n", id,
                     static_cast<unsigned long>(child), static_cast<int>(b));
    });
    if (n.ac_fail)
        std::fprintf(stderr, "\"%lu\" -> \"%lu\" [label=\"fail\"]\n", id,
                     static_cast<unsigned long>(n.ac_fail));
}

void trie_to_graphviz(const trie* a) {
    if (!a) return;
    std::fprintf(stderr, "digraph dfa {\n");
    for (size_t i = 0; i < a->next_empty; ++i)
        trie_node_to_graphviz(a, i);
    std::fprintf(stderr, "}\n");
}
