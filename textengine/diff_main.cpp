// SPDX-License-Identifier: MIT
// The diff algorithm: common ends, containment, half match and Myers' bisection,
// all under a deadline. Every shortcut taken when time or depth runs out still
// gives an exact diff, only a coarser one.
#include "textengine/diff.h"
#include "textengine/diff_runs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace dmp {

namespace {

// Each level of recursion at least halves the work left, so real inputs stay far
// below this; past it the remaining middle is taken as one replacement.
constexpr int kMaxDepth = 96;

// The deletion comes first, and an empty side gives no run. The result is exact for any pair of
// texts, which is why the early ways out can use it.
Runs replacement(std::string_view a, std::string_view b) {
    Runs runs;
    if (!a.empty()) runs.push_back({DIFF_DELETE, std::string(a)});
    if (!b.empty()) runs.push_back({DIFF_INSERT, std::string(b)});
    return runs;
}

// Seams are not merged, so two equalities can lie side by side until cleanup_merge joins them.
void append(Runs& to, Runs&& from) {
    for (Run& r : from)
        to.push_back(std::move(r));
}

// Both halves go one level deeper, which is what lets kMaxDepth in diff_core stop the recursion.
Runs bisect_split(std::string_view a, std::string_view b, size_t x, size_t y,
                  const Deadline& deadline, int depth) {
    Runs runs = diff_main(a.substr(0, x), b.substr(0, y), deadline, depth + 1);
    append(runs, diff_main(a.substr(x), b.substr(y), deadline, depth + 1));
    return runs;
}

// Best common middle around seed position i of the long text l in the short text s.
bool halfmatch_index(std::string_view l, std::string_view s, size_t i, const Deadline& deadline,
                     dmp_halfmatch_record* out) {
    std::string_view seed = l.substr(i, l.size() / 4);
    std::unique_ptr<int64_t, decltype(&free)> borders(kmp_borders(seed.data(), seed.size()), free);
    if (!borders) return false;
    size_t best = 0, best_l = 0, best_s = 0;
    size_t from = 0;
    while (from <= s.size()) {
        const char* hit =
            kmp_search(s.data() + from, s.size() - from, seed.data(), seed.size(), borders.get());
        if (!hit) break;
        size_t j = static_cast<size_t>(hit - s.data());
        // The prefix includes the seed and the suffix reaches back from it, so the shared middle
        // starts at i - suffix. For l "xHelloHeHulloy", s "qHilloHelloHew" and i 4, the seed "loH"
        // is found at 4, giving 4 + 1 bytes, and at 9, giving 4 + 3, which is "HelloHe".
        size_t prefix = common_prefix(l.substr(i), s.substr(j));
        size_t suffix = common_suffix(l.substr(0, i), s.substr(0, j));
        if (prefix + suffix > best) {
            best = prefix + suffix;
            best_l = i - suffix;
            best_s = j - suffix;
        }
        // One byte past the hit, not past the whole seed, so that overlapping occurrences are
        // tried too.
        from = j + 1;
        if (deadline.passed()) break; // repetitive texts: keep what was found
    }
    if (best == 0 || best < l.size() / 2) return false;
    *out = {best_l, best_s, best};
    return true;
}

} // namespace

// With 2048 bytes or fewer, or with seconds of 0 or less, there is no limit and passed() does not
// read the clock.
Deadline::Deadline(double seconds, size_t bytes)
    : limited_(seconds > 0 && bytes > DMP_DIFF_ALWAYS_EXACT_BYTES) {
    if (limited_)
        end_ = std::chrono::steady_clock::now() +
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                   std::chrono::duration<double>(seconds));
}

bool Deadline::passed() const {
    return limited_ && std::chrono::steady_clock::now() >= end_;
}

Runs diff_main(std::string_view a, std::string_view b, const Deadline& deadline, int depth) {
    if (a == b) return Runs{{DIFF_EQUAL, std::string(a)}};
    size_t prefix = common_prefix(a, b);
    // Measured behind the prefix so that the two cannot overlap: "aa" against "aaa" gives prefix 2
    // and suffix 0. Otherwise both would be 2, and the size of the middle below would wrap around.
    size_t suffix = common_suffix(a.substr(prefix), b.substr(prefix));
    Runs runs;
    if (prefix) runs.push_back({DIFF_EQUAL, std::string(a.substr(0, prefix))});
    append(runs, diff_core(a.substr(prefix, a.size() - prefix - suffix),
                           b.substr(prefix, b.size() - prefix - suffix), deadline, depth));
    if (suffix) runs.push_back({DIFF_EQUAL, std::string(a.substr(a.size() - suffix))});
    return runs;
}

Runs diff_core(std::string_view a, std::string_view b, const Deadline& deadline, int depth) {
    if (a.empty()) return Runs{{DIFF_INSERT, std::string(b)}};
    if (b.empty()) return Runs{{DIFF_DELETE, std::string(a)}};

    bool b_longer = b.size() >= a.size();
    std::string_view longer = b_longer ? b : a, shorter = b_longer ? a : b;
    // Linear-time search (two-way) without a table as long as the text.
    if (const void* hit = memmem(longer.data(), longer.size(), shorter.data(), shorter.size())) {
        // For "b" inside "abc" this gives insertion "a", equality "b", insertion "c". Coming from
        // diff_main, both outer parts hold bytes because the common ends are already gone; a
        // direct call can produce empty runs.
        size_t at = static_cast<size_t>(static_cast<const char*>(hit) - longer.data());
        int32_t op = b_longer ? DIFF_INSERT : DIFF_DELETE;
        return Runs{{op, std::string(longer.substr(0, at))},
                    {DIFF_EQUAL, std::string(shorter)},
                    {op, std::string(longer.substr(at + shorter.size()))}};
    }
    // A single byte that was not found in the longer text shares nothing with it, so the
    // replacement is already minimal.
    if (shorter.size() == 1 || depth >= kMaxDepth || deadline.passed()) return replacement(a, b);

    dmp_halfmatch_record hm;
    if (halfmatch(a, b, deadline, &hm)) {
        Runs runs =
            diff_main(a.substr(0, hm.a_start), b.substr(0, hm.b_start), deadline, depth + 1);
        runs.push_back({DIFF_EQUAL, std::string(a.substr(hm.a_start, hm.length))});
        append(runs, diff_main(a.substr(hm.a_start + hm.length), b.substr(hm.b_start + hm.length),
                               deadline, depth + 1));
        return runs;
    }
    return bisect(a, b, deadline, depth);
}

bool halfmatch(std::string_view a, std::string_view b, const Deadline& deadline,
               dmp_halfmatch_record* out) {
    bool b_longer = b.size() >= a.size();
    std::string_view l = b_longer ? b : a, s = b_longer ? a : b;
    // Below 4 bytes l.size() / 4 would give an empty seed.
    if (l.size() <= 3 || 2 * s.size() < l.size()) return false;
    dmp_halfmatch_record first{}, second{};
    // Two seeds are enough to hit a middle of half the length. With 16 bytes they are [4, 8) and
    // [8, 12): a shared middle of 8 bytes that begins at 0 to 4 contains the first, one that
    // begins at 4 to 8 the second.
    bool has_first = halfmatch_index(l, s, (l.size() + 3) / 4, deadline, &first);
    bool has_second = halfmatch_index(l, s, (l.size() + 1) / 2, deadline, &second);
    if (!has_first && !has_second) return false;
    dmp_halfmatch_record best =
        has_first && (!has_second || first.length > second.length) ? first : second;
    if (b_longer)
        *out = {best.b_start, best.a_start, best.length}; // back into a-b order
    else
        *out = best;
    return true;
}

// Myers' search from both ends at once. For each diagonal k = x - y, v1 holds the furthest x
// reached from the start, and v2 the same counted back from the ends. Where the two paths meet,
// the texts are split and each half is diffed anew.
Runs bisect(std::string_view a, std::string_view b, const Deadline& deadline, int depth) {
    const int64_t la = static_cast<int64_t>(a.size()), lb = static_cast<int64_t>(b.size());
    const int64_t max_d = (la + lb + 1) / 2;
    // Two slots more than the diagonals reached, so k + 1 at the last step stays inside.
    const int64_t v_offset = max_d, v_length = 2 * max_d + 2;
    std::unique_ptr<int64_t[]> v1(new (std::nothrow) int64_t[size_t(v_length)]);
    std::unique_ptr<int64_t[]> v2(new (std::nothrow) int64_t[size_t(v_length)]);
    if (!v1 || !v2) {
        fprintf(stderr, "Memory allocation failed\n");
        return replacement(a, b); // exact, only coarse
    }
    // The arrays hold -1 everywhere; only the slots the search has reached are
    // written, so that a diff that ends early never touches the rest of the memory.
    int64_t lo = v_offset, hi = v_offset - 1;
    auto reach = [&](int64_t from, int64_t to) {
        from = from < 0 ? 0 : from;
        to = to >= v_length ? v_length - 1 : to;
        for (int64_t i = from; i < lo; ++i)
            v1[i] = v2[i] = -1;
        for (int64_t i = hi + 1; i <= to; ++i)
            v1[i] = v2[i] = -1;
        if (from < lo) lo = from;
        if (to > hi) hi = to;
    };
    auto seen = [&](int64_t i) { return i >= lo && i <= hi; };
    reach(v_offset - 1, v_offset + 1);
    // A start value one diagonal beside the origin: at d = 0 the loop takes x from slot v_offset +
    // 1 and so begins at 0.
    v1[v_offset + 1] = 0;
    v2[v_offset + 1] = 0;
    const int64_t delta = la - lb;
    const bool front = (delta % 2 != 0); // odd: the forward path meets the backward one
    int64_t k1start = 0, k1end = 0, k2start = 0, k2end = 0;
    for (int64_t d = 0; d < max_d; ++d) {
        if (deadline.passed()) break;
        // Has to come before the loops, which read the slots on both sides of each diagonal.
        reach(v_offset - d - 1, v_offset + d + 1);
        // Steps of two, because d edits reach only diagonals of the same parity as d. k1start and
        // k1end leave out diagonals that ran past the end of a text.
        for (int64_t k1 = -d + k1start; k1 <= d - k1end; k1 += 2) {
            const int64_t k1_offset = v_offset + k1;
            // Continues from the neighbour that got further: from k1 + 1 x stays, an inserted
            // byte; from k1 - 1 x grows by one, a deleted byte.
            int64_t x1 = (k1 == -d || (k1 != d && v1[k1_offset - 1] < v1[k1_offset + 1]))
                             ? v1[k1_offset + 1]
                             : v1[k1_offset - 1] + 1;
            int64_t y1 = x1 - k1;
            if (x1 < la && y1 < lb) {
                const int64_t snake =
                    static_cast<int64_t>(common_prefix(a.substr(size_t(x1)), b.substr(size_t(y1))));
                x1 += snake;
                y1 += snake;
            }
            v1[k1_offset] = x1;
            if (x1 > la) {
                k1end += 2;
            } else if (y1 > lb) {
                k1start += 2;
            } else if (front) {
                // This is the same diagonal seen from the other end. Since v2 counts from the end
                // of a, la - v2 is a place in a, and the paths overlap once x1 is at or past it.
                const int64_t k2_offset = v_offset + delta - k1;
                if (seen(k2_offset) && v2[k2_offset] != -1) {
                    if (x1 >= la - v2[k2_offset])
                        return bisect_split(a, b, static_cast<size_t>(x1), static_cast<size_t>(y1),
                                            deadline, depth);
                }
            }
        }
        for (int64_t k2 = -d + k2start; k2 <= d - k2end; k2 += 2) {
            const int64_t k2_offset = v_offset + k2;
            int64_t x2 = (k2 == -d || (k2 != d && v2[k2_offset - 1] < v2[k2_offset + 1]))
                             ? v2[k2_offset + 1]
                             : v2[k2_offset - 1] + 1;
            int64_t y2 = x2 - k2;
            if (x2 < la && y2 < lb) {
                const int64_t snake = static_cast<int64_t>(
                    common_suffix(a.substr(0, size_t(la - x2)), b.substr(0, size_t(lb - y2))));
                x2 += snake;
                y2 += snake;
            }
            v2[k2_offset] = x2;
            if (x2 > la) {
                k2end += 2;
            } else if (y2 > lb) {
                k2start += 2;
            } else if (!front) {
                const int64_t k1_offset = v_offset + delta - k2;
                if (seen(k1_offset) && v1[k1_offset] != -1) {
                    const int64_t x1 = v1[k1_offset];
                    // Recovers y as x minus the diagonal. For "cat" and "map" delta is 0, so the
                    // meeting is found here, at d = 2: x1 and x2 are both 2, 2 >= 3 - 2 holds, and
                    // the cut at (2, 2) pairs "ca" with "ma" and "t" with "p".
                    const int64_t y1 = v_offset + x1 - k1_offset;
                    if (x1 >= la - x2)
                        return bisect_split(a, b, static_cast<size_t>(x1), static_cast<size_t>(y1),
                                            deadline, depth);
                }
            }
        }
    }
    // Reached when time runs out or when the loop ends without the paths meeting.
    return replacement(a, b);
}

Runs diff_tidy(std::string_view a, std::string_view b, double seconds) {
    Deadline deadline(seconds, a.size() + b.size());
    Runs runs = diff_main(a, b, deadline);
    // The order matters: merging moves shared bytes out of the edits, so C3 A9 against C3 A8 would
    // leave C3 alone in an equality. utf8_cleanup then makes the character whole, and merging
    // again after it would undo that.
    cleanup_merge(runs);
    utf8_cleanup(runs);
    return runs;
}

} // namespace dmp

// Gives the raw runs, neither merged nor adjusted to whole characters; dmp_diff_len does both.
diff* dmp_diff_main(const char* a, const char* b, size_t la, size_t lb) {
    if (!a || !b) return nullptr;
    dmp::Deadline deadline(DMP_DIFF_DEADLINE_SECONDS, la + lb);
    return dmp::list_from_runs(dmp::diff_main({a, la}, {b, lb}, deadline));
}

diff* dmp_diff_core(const char* a, const char* b, size_t la, size_t lb) {
    if (!a || !b) return nullptr;
    dmp::Deadline deadline(DMP_DIFF_DEADLINE_SECONDS, la + lb);
    return dmp::list_from_runs(dmp::diff_core({a, la}, {b, lb}, deadline, 0));
}

diff* dmp_bisect_len(const char* a, const char* b, size_t la, size_t lb) {
    if (!a || !b) return nullptr;
    dmp::Deadline deadline(DMP_DIFF_DEADLINE_SECONDS, la + lb);
    return dmp::list_from_runs(dmp::bisect({a, la}, {b, lb}, deadline, 0));
}

diff* dmp_bisect_split(const char* a, const char* b, size_t x, size_t y, size_t la, size_t lb) {
    // The bounds are checked here because substr throws when it starts past the end of a text.
    if (!a || !b || x > la || y > lb) return nullptr;
    dmp::Deadline deadline(DMP_DIFF_DEADLINE_SECONDS, la + lb);
    return dmp::list_from_runs(dmp::bisect_split({a, la}, {b, lb}, x, y, deadline, 0));
}

bool dmp_halfmatch(const char* a, const char* b, size_t la, size_t lb, dmp_halfmatch_record* out) {
    if (!a || !b || !out) return false;
    // A Deadline of 0 seconds sets no limit, so every occurrence of the seeds is tried.
    return dmp::halfmatch({a, la}, {b, lb}, dmp::Deadline(0, 0), out);
}

bool dmp_halfmatch_index(const char* l, const char* s, size_t ll, size_t ls, size_t i,
                         dmp_halfmatch_record* out) {
    if (!l || !s || !out || i > ll) return false;
    return dmp::halfmatch_index({l, ll}, {s, ls}, i, dmp::Deadline(0, 0), out);
}

diff* dmp_diff_len_within(const char* a, const char* b, size_t la, size_t lb, double seconds) {
    if (!a || !b) return nullptr;
    return dmp::list_from_runs(dmp::diff_tidy({a, la}, {b, lb}, seconds));
}

diff* dmp_diff_len(const char* a, const char* b, size_t la, size_t lb) {
    return dmp_diff_len_within(a, b, la, lb, DMP_DIFF_DEADLINE_SECONDS);
}

diff* dmp_diff(const char* a, const char* b) {
    // Checked here because strlen needs valid pointers. The texts end at their first NUL byte;
    // those that contain one need dmp_diff_len.
    if (!a || !b) return nullptr;
    return dmp_diff_len(a, b, strlen(a), strlen(b));
}
