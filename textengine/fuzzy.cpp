// SPDX-License-Identifier: MIT
// Fuzzy scores of a candidate against a typed pattern, and the ranking of a candidate
// list by them. Scores are summed in 64 bits and saturate at the 32-bit limits, and the
// run bonus stops doubling after kMaxRunShift bytes, so no candidate can overflow.
#include "textengine/fuzzy.h"

#include "processor/char.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr uint64_t kInitialCapacity = 64;
constexpr int32_t kStartLeading = 3;
// Branching stops at this depth: at most 2^4 partial alignments are explored, then the
// rest of the candidate is matched greedily.
constexpr int32_t kBranchDepth = 4;
// A run of r matched bytes earns 4 << r; past this many the bonus stays at 4 << 24,
// far above any other term and still far from the 64-bit sum's limit.
constexpr int32_t kMaxRunShift = 24;

constexpr int32_t kFirstByteBonus = 10;
constexpr int32_t kSeparatorBonus = 10;
constexpr int32_t kCamelBonus = 5;
constexpr int32_t kEndsOnMatchBonus = 3;
constexpr int32_t kLeadingPenalty = 4;
constexpr int32_t kSkipPenalty = 1;

char lower_ascii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_byte(char a, char b) {
    return lower_ascii(a) == lower_ascii(b);
}

int32_t saturate(int64_t score) {
    return static_cast<int32_t>(std::clamp<int64_t>(score, INT32_MIN, INT32_MAX));
}

// What matching candidate byte *c earns, given the state just before it.
int64_t match_bonus(int32_t run, const char* prev, const char* c) {
    int64_t bonus = 0;
    if (run >= 1) bonus += int64_t{4} << std::min(run, kMaxRunShift);
    if (!prev) {
        bonus += kFirstByteBonus;
    } else {
        if (char_is_whitespace_or_punctuation(*prev)) bonus += kSeparatorBonus;
        if (char_is_upper_case(*c) && char_is_lower_case(*prev)) bonus += kCamelBonus;
    }
    return bonus;
}

int64_t skip_charge(int32_t* leading) {
    if (*leading > 0) {
        --*leading;
        return -kLeadingPenalty;
    }
    return -kSkipPenalty;
}

// The single greedy pass from a given state: each pattern byte takes the earliest equal
// candidate byte.
int64_t greedy_from(const char* p, const char* c, int32_t run, const char* prev, int32_t leading) {
    int64_t score = 0;
    for (; *c && *p; prev = c, ++c) {
        if (same_byte(*c, *p)) {
            score += match_bonus(run, prev, c);
            ++p;
            run = std::min(run + 1, kMaxRunShift);
            leading = 0;
        } else {
            run = 0;
            score += skip_charge(&leading);
        }
    }
    if (!*c) return score + (run >= 1 ? kEndsOnMatchBonus : 0);
    return score - static_cast<int64_t>(strlen(c));
}

int64_t best_from(const char* p, const char* c, fuzzy_state state) {
    if (!*p) {
        if (*c) return -static_cast<int64_t>(strlen(c));
        return state.run >= 1 ? kEndsOnMatchBonus : 0;
    }
    if (!*c) return state.run >= 1 ? kEndsOnMatchBonus : 0;
    int64_t charges = 0;
    for (; *c && !same_byte(*c, *p); state.prev = c, ++c) {
        state.run = 0;
        charges += skip_charge(&state.leading);
    }
    if (!*c) return charges;
    const int64_t bonus = match_bonus(state.run, state.prev, c);
    const int32_t run = std::min(state.run + 1, kMaxRunShift);
    if (state.depth >= kBranchDepth) return charges + bonus + greedy_from(p + 1, c + 1, run, c, 0);
    const int64_t take = bonus + best_from(p + 1, c + 1, fuzzy_state{run, c, 0, state.depth + 1});
    int32_t leading = state.leading;
    const int64_t charge = skip_charge(&leading);
    const int64_t skip = charge + best_from(p, c + 1, fuzzy_state{0, c, leading, state.depth + 1});
    return charges + std::max(take, skip);
}

} // namespace

vector* vector_new() {
    auto* list = static_cast<vector*>(malloc(sizeof(vector)));
    if (!list) abort();
    list->items = static_cast<vector_entry*>(malloc(kInitialCapacity * sizeof(vector_entry)));
    if (!list->items) abort();
    list->count = 0;
    list->capacity = kInitialCapacity;
    return list;
}

void vector_add(vector* list, int32_t score, char* word) {
    if (!list) return;
    if (list->count == list->capacity) {
        const uint64_t capacity = list->capacity * 2;
        auto* items =
            static_cast<vector_entry*>(realloc(list->items, capacity * sizeof(vector_entry)));
        if (!items) abort();
        list->items = items;
        list->capacity = capacity;
    }
    list->items[list->count++] = vector_entry{score, word};
}

// Best score first; equal scores keep their order, as the C library's merge sort kept
// them, without a call through a pointer for every comparison.
void vector_sort(vector* list) {
    if (list && list->count > 1)
        std::stable_sort(list->items, list->items + list->count,
                         [](const vector_entry& a, const vector_entry& b) { return a.score > b.score; });
}

void vector_free(vector* list) {
    if (!list) return;
    free(list->items);
    free(list);
}

bool fuzzy_match(const char* pattern, const char* candidate) {
    if (!pattern || !candidate) return false;
    for (; *pattern && *candidate; ++candidate)
        if (same_byte(*candidate, *pattern)) ++pattern;
    return !*pattern;
}

int32_t fuzzy_match_score(const char* pattern, const char* candidate) {
    if (!pattern || !candidate) return 0;
    return saturate(greedy_from(pattern, candidate, 0, nullptr, kStartLeading));
}

int32_t fuzzy_match_recursive(const char* pattern, const char* candidate, fuzzy_state state) {
    if (!pattern || !candidate) return 0;
    return saturate(best_from(pattern, candidate, state));
}

int32_t fuzzy_match_best_score(const char* pattern, const char* candidate) {
    return fuzzy_match_recursive(pattern, candidate, fuzzy_state{0, nullptr, kStartLeading, 0});
}

fuzzy_state* state_duplicate(fuzzy_state state) {
    auto* copy = static_cast<fuzzy_state*>(malloc(sizeof(fuzzy_state)));
    if (!copy) abort();
    *copy = state;
    copy->depth = state.depth + 1;
    return copy;
}

char* sort_strings_by_fuzzy_match(const char* pattern, const char* list, bool recursive) {
    if (!list) return nullptr;
    if (!pattern) pattern = "";
    std::string copy(list);
    if (copy.empty()) return strdup("");
    vector* ranked = vector_new();
    // Cut at every LF; a final LF adds no candidate.
    size_t start = 0;
    while (start < copy.size()) {
        size_t end = copy.find('\n', start);
        if (end == std::string::npos) end = copy.size();
        if (end < copy.size()) copy[end] = '\0';
        char* word = copy.data() + start;
        vector_add(ranked,
                   recursive ? fuzzy_match_best_score(pattern, word)
                             : fuzzy_match_score(pattern, word),
                   word);
        start = end + 1;
    }
    vector_sort(ranked);
    std::string out;
    out.reserve(copy.size());
    for (uint64_t i = 0; i < ranked->count; ++i) {
        if (i) out += '\n';
        out += ranked->items[i].word;
    }
    vector_free(ranked);
    return strdup(out.c_str());
}
