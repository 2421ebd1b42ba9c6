// SPDX-License-Identifier: MIT
// Random three-way merge cases with known answers, made deterministically (a fixed
// seed): shared by the merge test and the merge benchmark, which also runs git's
// merge on them.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace merge_cases {

// Random checklist-like notes, few distinct lines so that many repeat, each side
// changed once at a place known to the generator. The known answer is both changes
// made at those places; the change is ambiguous when another place of either change
// gives the same side's text but another answer.
struct Edit {
    size_t at = 0;      // first base line replaced
    size_t removed = 0; // base lines replaced
    std::vector<std::string> lines;
};

using Lines = std::vector<std::string>;

inline Lines applied(const Lines& base, const Edit& e) {
    Lines out(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(e.at));
    out.insert(out.end(), e.lines.begin(), e.lines.end());
    out.insert(out.end(), base.begin() + static_cast<std::ptrdiff_t>(e.at + e.removed), base.end());
    return out;
}

inline std::string joined(const Lines& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

// Both edits, when an untouched base line separates them.
inline std::optional<Lines> appliedBoth(const Lines& base, const Edit& a, const Edit& b) {
    const Edit& first = a.at <= b.at ? a : b;
    const Edit& second = a.at <= b.at ? b : a;
    if (first.at + first.removed + 1 > second.at) return std::nullopt;
    return applied(applied(base, second), first);
}

// The same edit at every other place that gives the same text.
inline std::vector<Edit> samePlaces(const Lines& base, const Edit& e) {
    std::vector<Edit> out;
    const Lines text = applied(base, e);
    for (size_t at = 0; at + e.removed <= base.size(); ++at) {
        Edit moved = e;
        moved.at = at;
        if (applied(base, moved) == text) out.push_back(moved);
    }
    return out;
}

struct RandomCase {
    Lines base;
    Edit ours, theirs;
    std::string answer;
    bool ambiguous;
};

inline std::vector<RandomCase> randomMergeCases(size_t count) {
    const Lines vocabulary = {"## Meeting", "TODO: call Bob.", "", "- [ ] buy milk", "- [x] buy milk",
                              "- [ ] call Bob", "Notes", "---", "- [ ] water the plants"};
    std::mt19937 random(20261218);
    const auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
    std::vector<RandomCase> cases;
    int serial = 0;
    while (cases.size() < count) {
        RandomCase c;
        // Some notes of only two or three distinct lines, where most lines repeat.
        const size_t words = std::array<size_t, 3>{2, 3, vocabulary.size()}[pick(3)];
        const size_t length = 6 + pick(14);
        for (size_t i = 0; i < length; ++i) c.base.push_back(vocabulary[pick(words)]);
        const auto makeEdit = [&] {
            Edit e;
            e.at = pick(c.base.size() + 1);
            const size_t kind = pick(3); // insert, delete, change
            if (kind != 0 && e.at < c.base.size()) e.removed = 1 + pick(std::min<size_t>(2, c.base.size() - e.at));
            if (kind != 1 || e.removed == 0) {
                const size_t added = 1 + pick(3);
                for (size_t i = 0; i < added; ++i) {
                    // Repeated lines from the vocabulary, or a line of the edit's own.
                    if (pick(2) == 0)
                        e.lines.push_back(vocabulary[pick(words)]);
                    else if (e.removed > 0 && i == 0)
                        e.lines.push_back(c.base[e.at] + " (changed " + std::to_string(++serial) + ")");
                    else
                        e.lines.push_back("- [ ] task " + std::to_string(++serial));
                }
            }
            return e;
        };
        c.ours = makeEdit();
        c.theirs = makeEdit();
        const auto both = appliedBoth(c.base, c.ours, c.theirs);
        // Sides left with equal texts hold one change for any merge: nothing to merge.
        if (!both || applied(c.base, c.ours) == c.base || applied(c.base, c.theirs) == c.base ||
            applied(c.base, c.ours) == applied(c.base, c.theirs))
            continue;
        c.answer = joined(*both);
        std::set<std::string> answers;
        for (const Edit& a : samePlaces(c.base, c.ours))
            for (const Edit& b : samePlaces(c.base, c.theirs))
                if (auto other = appliedBoth(c.base, a, b)) answers.insert(joined(*other));
        c.ambiguous = answers.size() > 1;
        cases.push_back(std::move(c));
    }
    return cases;
}

} // namespace merge_cases
