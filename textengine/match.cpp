// SPDX-License-Identifier: MIT
// Approximate matching: Shift-Or for exact search and Wu and Manber's extension
// for search with errors, and the search for the best match near a location.
#include "textengine/match.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// Finds a pattern by keeping one bit per pattern byte in a word, where a cleared bit i means that
// the last i bytes read match the first i pattern bytes. dmp_match_pattern_in_string settles the
// direct cases and passes the rest through dmp_bitap to bitap_best_match_search_len. That one
// tries exact hits on both sides of loc, then backward searches with a growing number of errors,
// and ranks the hits by match_score. The searches share fill_masks, keep nothing between calls and
// return pointers into the caller's text.
constexpr size_t kMaxBits = 31;
constexpr int32_t kMatchDistance = 1000;

using Masks = uint64_t[256];

// Must pass before fill_masks: with m at most 31, the shifts by i and the test of bit m stay
// inside the 64-bit word.
bool pattern_fits(size_t m) {
    if (m <= kMaxBits) return true;
    fprintf(stderr, "bitap search pattern > 31 characters.\n");
    return false;
}

// Bit i cleared in the mask of the pattern byte at i (read from the end when reversed).
void fill_masks(Masks masks, const char* pattern, size_t m, bool reversed) {
    // With all bits set, a byte absent from the pattern breaks every partial match. For "aba" the
    // mask of 'a' ends with bits 0 and 2 cleared, that of 'b' with bit 1.
    for (int c = 0; c < 256; ++c)
        masks[c] = ~uint64_t{0};
    for (size_t i = 0; i < m; ++i) {
        unsigned char c = static_cast<unsigned char>(reversed ? pattern[m - 1 - i] : pattern[i]);
        masks[c] &= ~(uint64_t{1} << i);
    }
}

// Advances k + 1 state words over one text byte; true when a match completes.
bool fuzzy_step(std::vector<uint64_t>& state, const Masks masks, unsigned char c, size_t m) {
    uint64_t old_prev = state[0];
    state[0] = (state[0] | masks[c]) << 1;
    for (size_t j = 1; j < state.size(); ++j) {
        uint64_t old_j = state[j];
        // A cleared bit means success, so & joins the four ways to get here: this byte matches, it
        // replaces a pattern byte, a pattern byte is missing from the text (from the level just
        // updated), or this byte is extra (old level, unshifted).
        state[j] = ((old_j | masks[c]) << 1) & (old_prev << 1) & (state[j - 1] << 1) & old_prev;
        old_prev = old_j;
    }
    // Each level's cleared bits include those of the levels below it, so testing the last one is
    // enough.
    return (state.back() & (uint64_t{1} << m)) == 0;
}

} // namespace

double match_score(int64_t errors, int64_t expected, int64_t found, int64_t pattern_length,
                   int32_t distance) {
    double accuracy = pattern_length ? static_cast<double>(errors) / pattern_length : 0.0;
    int64_t proximity = found > expected ? found - expected : expected - found;
    // Distance 0 would divide by zero; it charges 1.0 for a hit anywhere but at the expected
    // place.
    if (distance == 0) return proximity == 0 ? accuracy : 1.0;
    return accuracy + static_cast<double>(proximity) / distance;
}

const char* bitap_exact_bitwise_search_len(const char* text, const char* pattern,
                                           size_t pattern_length) {
    if (!text || !pattern) return nullptr;
    if (pattern_length == 0) return text;
    if (!pattern_fits(pattern_length)) return nullptr;
    Masks masks;
    fill_masks(masks, pattern, pattern_length, false);
    // Bit 0 starts clear and each shift brings in a new 0 there, so a match can begin at any byte.
    uint64_t state = ~uint64_t{1};
    for (size_t i = 0; text[i]; ++i) {
        state = (state | masks[static_cast<unsigned char>(text[i])]) << 1;
        // The match ends at i: "bc" in "abc" completes at i = 2, giving offset 2 + 1 - 2 = 1.
        if ((state & (uint64_t{1} << pattern_length)) == 0) return text + i + 1 - pattern_length;
    }
    return nullptr;
}

const char* bitap_exact_bitwise_search(const char* text, const char* pattern) {
    if (!pattern) return nullptr;
    return bitap_exact_bitwise_search_len(text, pattern, strlen(pattern));
}

// Reading from the end with reversed masks finds the rightmost hit and completes on its first
// byte, so i needs no correction. An empty pattern gives the start of the text, not its end.
const char* bitap_exact_bitwise_search_backwards_len(const char* text, const char* pattern,
                                                     size_t text_length, size_t pattern_length) {
    if (!text || !pattern) return nullptr;
    if (pattern_length == 0) return text;
    if (!pattern_fits(pattern_length)) return nullptr;
    Masks masks;
    fill_masks(masks, pattern, pattern_length, true);
    uint64_t state = ~uint64_t{1};
    for (size_t i = text_length; i-- > 0;) {
        state = (state | masks[static_cast<unsigned char>(text[i])]) << 1;
        if ((state & (uint64_t{1} << pattern_length)) == 0) return text + i;
    }
    return nullptr;
}

const char* bitap_exact_bitwise_search_backwards(const char* text, const char* pattern) {
    if (!text || !pattern) return nullptr;
    return bitap_exact_bitwise_search_backwards_len(text, pattern, strlen(text), strlen(pattern));
}

const char* bitap_fuzzy_bitwise_search_len(const char* text, const char* pattern, int k,
                                           size_t text_length, size_t pattern_length) {
    if (!text || !pattern || k < 0) return nullptr;
    if (!pattern_fits(pattern_length)) return nullptr;
    if (pattern_length == 0) return text;
    Masks masks;
    fill_masks(masks, pattern, pattern_length, false);
    std::vector<uint64_t> state(static_cast<size_t>(k) + 1, ~uint64_t{1});
    for (size_t i = 0; i < text_length; ++i) {
        if (fuzzy_step(state, masks, static_cast<unsigned char>(text[i]), pattern_length)) {
            // The start is worked out as if the match were as long as the pattern; with missing or
            // extra bytes the real start can differ, and near the beginning it is held at 0.
            size_t back = pattern_length - 1;
            return text + (i > back ? i - back : 0);
        }
    }
    return nullptr;
}

const char* bitap_fuzzy_bitwise_search(const char* text, const char* pattern, int k) {
    if (!text || !pattern) return nullptr;
    return bitap_fuzzy_bitwise_search_len(text, pattern, k, strlen(text), strlen(pattern));
}

const char* bitap_fuzzy_bitwise_search_backwards_len(const char* text, const char* pattern, int k,
                                                     size_t text_length, size_t pattern_length) {
    if (!text || !pattern || k < 0) return nullptr;
    if (!pattern_fits(pattern_length)) return nullptr;
    if (pattern_length == 0) return text;
    Masks masks;
    fill_masks(masks, pattern, pattern_length, true);
    std::vector<uint64_t> state(static_cast<size_t>(k) + 1, ~uint64_t{1});
    for (size_t i = text_length; i-- > 0;)
        if (fuzzy_step(state, masks, static_cast<unsigned char>(text[i]), pattern_length))
            return text + i;
    return nullptr;
}

const char* bitap_fuzzy_bitwise_search_backwards(const char* text, const char* pattern, int k) {
    if (!text || !pattern) return nullptr;
    return bitap_fuzzy_bitwise_search_backwards_len(text, pattern, k, strlen(text),
                                                    strlen(pattern));
}

const char* bitap_best_match_search_len(const char* text, const char* pattern, int64_t loc,
                                        int32_t distance, size_t text_length, size_t pattern_length,
                                        const dmp_settings* settings) {
    if (!text || !pattern || !settings) return nullptr;
    const int64_t n = static_cast<int64_t>(text_length), m = static_cast<int64_t>(pattern_length);
    if (loc < 0) loc = 0;
    if (loc > n) loc = n;
    std::string_view t(text, text_length), p(pattern, pattern_length);

    const char* best = nullptr;
    double best_score = 10.0;
    size_t exact = t.find(p, static_cast<size_t>(loc));
    if (exact != std::string_view::npos) {
        best = text + exact;
        // Nothing can beat a perfect hit at loc, so the threshold is not consulted. An empty
        // pattern ends here too, since find returns loc for it.
        if (static_cast<int64_t>(exact) == loc) return best;
        best_score = match_score(0, loc, static_cast<int64_t>(exact), m, distance);
    }
    if (pattern_fits(pattern_length)) {
        // Ending the window at loc + m makes its rightmost exact hit start at or before loc. A
        // pattern longer than the text makes n - m negative and takes the whole text.
        size_t reach = loc > n - m ? text_length : static_cast<size_t>(loc + m);
        const char* back =
            bitap_exact_bitwise_search_backwards_len(text, pattern, reach, pattern_length);
        if (back) {
            double score = match_score(0, loc, back - text, m, distance);
            if (score < best_score) {
                best = back;
                best_score = score;
            }
        }
    }
    // An exact hit already found tightens the limit, so no window is spent on fuzzy hits that
    // would score worse.
    const double threshold = std::fmin(static_cast<double>(settings->match_threshold), best_score);

    if (m >= 2 && n + m != 0) {
        int64_t w = n + m;
        for (int64_t e = 1; e <= m - 1; ++e) {
            int64_t low = 0, high = w, mid = w;
            // Bisects for the largest offset at which e errors still score within the threshold.
            // With m = 4, distance 1000 and threshold 0.5, one error allows 250 bytes (0.25 +
            // 0.25) if the text is long enough, and two errors allow 0.
            while (low < mid) {
                if (match_score(e, loc, loc + mid, m, distance) <= threshold)
                    low = mid;
                else
                    high = mid;
                mid = low + (high - low) / 2;
            }
            int64_t from = loc > mid ? loc - mid : 0;
            int64_t to = (loc + m + mid < n) ? loc + m + mid : n;
            const char* found = bitap_fuzzy_bitwise_search_backwards_len(
                text + from, pattern, static_cast<int>(e), static_cast<size_t>(to - from),
                pattern_length);
            // Each error count yields one candidate, the rightmost in its window, charged with e
            // errors even if it has fewer.
            if (found) {
                double score = match_score(e, loc, found - text, m, distance);
                if (score < best_score) {
                    best = found;
                    best_score = score;
                }
            }
            // One more error costs accuracy, so the next window can be no wider than this one.
            w = mid;
            if (mid == 0) break;
        }
    }
    // Refuses an exact hit that lies too far off: 600 bytes away with distance 1000 scores 0.6,
    // over a threshold of 0.5.
    return best_score <= threshold ? best : nullptr;
}

const char* bitap_best_match_search(const char* text, const char* pattern, int64_t loc,
                                    int32_t distance, const dmp_settings* settings) {
    if (!text || !pattern) return nullptr;
    return bitap_best_match_search_len(text, pattern, loc, distance, strlen(text), strlen(pattern),
                                       settings);
}

int64_t dmp_bitap(const char* text, size_t text_length, const char* pattern, size_t pattern_length,
                  int64_t loc, const dmp_settings* settings) {
    const char* hit = bitap_best_match_search_len(text, pattern, loc, kMatchDistance, text_length,
                                                  pattern_length, settings);
    return hit ? hit - text : -1;
}

int64_t dmp_match_pattern_in_string(const char* text, size_t text_length, const char* pattern,
                                    size_t pattern_length, int64_t loc,
                                    const dmp_settings* settings) {
    if (!text || !pattern || !settings) {
        fprintf(stderr, "Invalid match request.\n");
        return -1;
    }
    if (text_length == 0) {
        fprintf(stderr, "Empty text for match.\n");
        return -1;
    }
    std::string_view t(text, text_length), p(pattern, pattern_length);
    // A text equal to the pattern matches at 0 whatever loc is, with no score or length limit.
    if (t == p) return 0;
    const int64_t n = static_cast<int64_t>(text_length);
    if (loc < 0) loc = 0;
    if (loc > n) loc = n;
    // loc is at most text_length by now, so the subtraction cannot wrap. Patterns over 31 bytes
    // are accepted here too.
    if (pattern_length <= text_length - static_cast<size_t>(loc) &&
        t.substr(static_cast<size_t>(loc), pattern_length) == p)
        return loc;
    return dmp_bitap(text, text_length, pattern, pattern_length, loc, settings);
}
