// SPDX-License-Identifier: MIT
#include "editor/three_way_merge.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace KLBTextEngine {

namespace {

// The diff gives up matching beyond this many inserted and deleted items, and takes
// what lies between the common start and end as changed whole: its memory grows with
// the square of that count (8 MB at this bound). Sides that far apart conflict, so
// the merge asks instead of guessing.
constexpr int64_t kMaxDiffEdits = 1000;

using Pieces = std::vector<std::string_view>;
using Ids = std::vector<int32_t>;

// A line and its line feed.
Pieces splitLines(std::string_view text) {
    Pieces lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const size_t stop = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, stop - start));
        start = stop;
    }
    return lines;
}

bool isWordByte(unsigned char c) {
    return c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Words (runs of letters, digits and every non-ASCII byte, so no character is split)
// and each other byte alone.
Pieces splitWords(std::string_view text) {
    Pieces words;
    size_t i = 0;
    while (i < text.size()) {
        size_t j = i + 1;
        if (isWordByte(static_cast<unsigned char>(text[i])))
            while (j < text.size() && isWordByte(static_cast<unsigned char>(text[j]))) ++j;
        words.push_back(text.substr(i, j - i));
        i = j;
    }
    return words;
}

class Interner {
public:
    Ids ids(const Pieces& pieces) {
        Ids out;
        out.reserve(pieces.size());
        for (const auto piece : pieces) out.push_back(map_.try_emplace(piece, static_cast<int32_t>(map_.size())).first->second);
        return out;
    }

private:
    std::unordered_map<std::string_view, int32_t> map_;
};

// For each item of `a`, the index of the item of `b` it is matched with (-1 when it
// was deleted): a shortest edit script (Myers), which matches equal items greedily from
// the start, so an insertion next to equal items is placed after them.
std::vector<int64_t> matchItems(const Ids& a, const Ids& b) {
    const int64_t n = static_cast<int64_t>(a.size()), m = static_cast<int64_t>(b.size());
    std::vector<int64_t> match(a.size(), -1);
    int64_t prefix = 0;
    while (prefix < n && prefix < m && a[prefix] == b[prefix]) match[prefix] = prefix, ++prefix;
    int64_t suffix = 0;
    while (suffix < n - prefix && suffix < m - prefix && a[n - 1 - suffix] == b[m - 1 - suffix]) {
        match[n - 1 - suffix] = m - 1 - suffix;
        ++suffix;
    }
    const int64_t N = n - prefix - suffix, M = m - prefix - suffix;
    if (N == 0 || M == 0) return match;
    const auto A = [&](int64_t i) { return a[prefix + i]; };
    const auto B = [&](int64_t j) { return b[prefix + j]; };

    // trace[d][k + d]: the furthest x on diagonal k after d edits.
    std::vector<std::vector<int64_t>> trace;
    const int64_t maxD = std::min(N + M, kMaxDiffEdits);
    int64_t found = -1;
    for (int64_t d = 0; d <= maxD && found < 0; ++d) {
        std::vector<int64_t> v(static_cast<size_t>(2 * d + 1));
        for (int64_t k = -d; k <= d; k += 2) {
            int64_t x;
            const auto prev = [&](int64_t kk) { return trace[d - 1][static_cast<size_t>(kk + d - 1)]; };
            if (d == 0)
                x = 0;
            else if (k == -d || (k != d && prev(k - 1) < prev(k + 1)))
                x = prev(k + 1); // down: an insertion
            else
                x = prev(k - 1) + 1; // right: a deletion
            int64_t y = x - k;
            while (x < N && y < M && A(x) == B(y)) ++x, ++y;
            v[static_cast<size_t>(k + d)] = x;
            if (x == N && y == M) found = d;
        }
        trace.push_back(std::move(v));
    }
    if (found < 0) return match; // too far apart: the middle counts as changed whole

    // Walk back from the end, recording the diagonal runs.
    int64_t x = N, y = M;
    for (int64_t d = found; d >= 0; --d) {
        const int64_t k = x - y;
        int64_t startX = 0;
        if (d > 0) {
            const auto prev = [&](int64_t kk) { return trace[d - 1][static_cast<size_t>(kk + d - 1)]; };
            const bool down = k == -d || (k != d && prev(k - 1) < prev(k + 1));
            const int64_t prevK = down ? k + 1 : k - 1;
            const int64_t prevX = prev(prevK);
            startX = down ? prevX : prevX + 1;
            while (x > startX) --x, --y, match[prefix + x] = prefix + y;
            x = prevX;
            y = prevX - prevK;
        } else {
            while (x > 0) --x, --y, match[prefix + x] = prefix + y;
        }
    }
    return match;
}

std::string join(const Pieces& pieces, size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to; ++i) out.append(pieces[i]);
    return out;
}

bool sameRun(const Ids& x, size_t x0, size_t x1, const Ids& y, size_t y0, size_t y1) {
    return x1 - x0 == y1 - y0 && std::equal(x.begin() + static_cast<std::ptrdiff_t>(x0), x.begin() + static_cast<std::ptrdiff_t>(x1),
                                            y.begin() + static_cast<std::ptrdiff_t>(y0));
}

struct Texts {
    Pieces base, ours, theirs;
};

// The merged pieces in order, or nothing on a conflict. `refine` merges the pieces of
// a chunk both sides changed more finely (nothing when they still conflict).
using Refine = std::optional<std::string> (*)(std::string_view, std::string_view, std::string_view, bool reversed,
                                               bool& ambiguous);

// Both sides deleted, or both inserted, the same items next to an equal item: one
// change made on both sides, or two changes of equal items? Where each side made it is
// not unique, so neither is the answer.
bool slides(const Ids& o, size_t from, size_t to, const Ids& inserted, size_t insFrom, size_t insTo) {
    const bool deletion = insFrom == insTo;
    if (!deletion && from != to) return false; // a replacement has its place
    const Ids& items = deletion ? o : inserted;
    const size_t first = deletion ? from : insFrom, last = (deletion ? to : insTo) - 1;
    return (from > 0 && o[from - 1] == items[last]) || (to < o.size() && o[to] == items[first]);
}

std::optional<std::string> mergePieces(Texts t, bool reversed, Refine refine, bool& ambiguous) {
    if (reversed) {
        std::reverse(t.base.begin(), t.base.end());
        std::reverse(t.ours.begin(), t.ours.end());
        std::reverse(t.theirs.begin(), t.theirs.end());
    }
    Interner interner;
    const Ids o = interner.ids(t.base), a = interner.ids(t.ours), b = interner.ids(t.theirs);
    const std::vector<int64_t> ma = matchItems(o, a), mb = matchItems(o, b);
    const size_t nO = o.size(), nA = a.size(), nB = b.size();
    std::vector<std::string> out; // pieces in the order walked
    // The chunk's text in the text's own order.
    const auto chunk = [&](const Pieces& p, size_t from, size_t to) {
        if (!reversed) return join(p, from, to);
        std::string s;
        for (size_t i = to; i > from; --i) s.append(p[i - 1]);
        return s;
    };
    size_t io = 0, ia = 0, ib = 0;
    while (io < nO || ia < nA || ib < nB) {
        size_t run = 0;
        while (io + run < nO && ia + run < nA && ib + run < nB && ma[io + run] == static_cast<int64_t>(ia + run) &&
               mb[io + run] == static_cast<int64_t>(ib + run))
            ++run;
        if (run > 0) {
            out.push_back(chunk(t.base, io, io + run));
            io += run, ia += run, ib += run;
            continue;
        }
        size_t o2 = io;
        while (o2 < nO && (ma[o2] < 0 || mb[o2] < 0)) ++o2;
        const size_t a2 = o2 < nO ? static_cast<size_t>(ma[o2]) : nA;
        const size_t b2 = o2 < nO ? static_cast<size_t>(mb[o2]) : nB;
        if (sameRun(o, io, o2, a, ia, a2)) {
            out.push_back(chunk(t.theirs, ib, b2));
        } else if (sameRun(o, io, o2, b, ib, b2)) {
            out.push_back(chunk(t.ours, ia, a2));
        } else if (sameRun(a, ia, a2, b, ib, b2)) {
            if (slides(o, io, o2, a, ia, a2)) ambiguous = true;
            out.push_back(chunk(t.ours, ia, a2));
        } else if (!refine) {
            return std::nullopt;
        } else if (auto fine = refine(chunk(t.base, io, o2), chunk(t.ours, ia, a2), chunk(t.theirs, ib, b2), reversed,
                                      ambiguous)) {
            out.push_back(std::move(*fine));
        } else {
            return std::nullopt;
        }
        io = o2, ia = a2, ib = b2;
    }
    if (reversed) std::reverse(out.begin(), out.end());
    std::string merged;
    for (const auto& piece : out) merged += piece;
    return merged;
}

std::optional<std::string> mergeWords(std::string_view base, std::string_view ours, std::string_view theirs,
                                      bool reversed, bool& ambiguous) {
    return mergePieces({splitWords(base), splitWords(ours), splitWords(theirs)}, reversed, nullptr, ambiguous);
}

} // namespace

ThreeWayMerge mergeThreeWay(std::string_view base, std::string_view ours, std::string_view theirs) {
    using Kind = ThreeWayMerge::Kind;
    if (ours == theirs || base == theirs) return {Kind::Clean, std::string(ours)};
    if (base == ours) return {Kind::Clean, std::string(theirs)};
    const Texts texts{splitLines(base), splitLines(ours), splitLines(theirs)};
    bool ambiguous = false;
    const std::optional<std::string> forward = mergePieces(texts, false, mergeWords, ambiguous);
    const std::optional<std::string> backward = mergePieces(texts, true, mergeWords, ambiguous);
    if (forward != backward || ambiguous) return {Kind::Ambiguous, {}};
    if (!forward) return {Kind::Conflict, {}};
    return {Kind::Clean, *forward};
}

} // namespace KLBTextEngine
