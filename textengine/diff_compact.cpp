// SPDX-License-Identifier: MIT
// Cutting the patch of one edit into one patch per run of changes, so that the
// undo history keeps the changes and not the untouched text between them. One pass
// over the runs: a paste over a whole note may hold thousands of runs.
#include "textengine/diff.h"
#include "textengine/diff_runs.h"

namespace {

constexpr size_t kLeadingContext = 15;

uint64_t less_or_zero(uint64_t a, uint64_t b) {
    return a > b ? a - b : 0;
}

struct Cut {
    dmp::Runs runs;
    uint64_t start1, start2, length1, length2;
};

// The pieces of one patch; `first` keeps up to 15 bytes of a leading equality.
std::vector<Cut> cut_patch(dmp::Runs& runs, uint64_t start1, uint64_t start2, uint64_t length1,
                           uint64_t length2, bool first) {
    std::vector<Cut> pieces;
    size_t i = 0;
    while (true) {
        Cut piece{{}, start1, start2, 0, 0};
        uint64_t context = 0;
        if (i < runs.size() && runs[i].op == DIFF_EQUAL) {
            std::string& text = runs[i].text;
            uint64_t len = text.size();
            uint64_t removed = first ? (len > kLeadingContext ? len - kLeadingContext : 0) : len;
            piece.start1 += removed;
            piece.start2 += removed;
            length1 = less_or_zero(length1, removed);
            length2 = less_or_zero(length2, removed);
            context = len - removed;
            if (context) piece.runs.push_back({DIFF_EQUAL, text.substr(removed)});
            ++i;
        }
        uint64_t position = piece.start2 + context, deleted = 0, inserted = 0;
        bool changed = false, cut = false;
        for (; i < runs.size(); ++i) {
            dmp::Run& r = runs[i];
            if (r.op == DIFF_DELETE) {
                deleted += r.text.size();
                changed = true;
            } else if (r.op == DIFF_INSERT) {
                inserted += r.text.size();
                position += r.text.size();
                changed = true;
            } else if (changed && !r.text.empty()) {
                cut = true;
                break;
            } else {
                position += r.text.size();
            }
            piece.runs.push_back(std::move(r));
        }
        // The kept context is counted, so that start + length is where the patch ends
        // in each text: joining and moving patches rely on it.
        piece.length1 = context + deleted;
        piece.length2 = context + inserted;
        if (!cut) {
            pieces.push_back(std::move(piece));
            return pieces;
        }
        const uint64_t equal = runs[i].text.size();
        ++i; // the equality itself is dropped
        const uint64_t after = position + equal;
        length1 = less_or_zero(length1, context + deleted + equal);
        length2 = less_or_zero(length2, context + inserted + equal);
        pieces.push_back(std::move(piece));
        start1 = start2 = after; // the text before holds the changes already
        first = false;
        // An equality that ends the list leaves an empty patch behind it.
    }
}

} // namespace

patch* dmp_compact_patch_chain(patch* chain) {
    bool first = true;
    for (patch* p = chain; p; first = false) {
        patch* following = p->next;
        dmp::Runs runs = dmp::runs_from_list(p->diffs);
        p->diffs = nullptr;
        std::vector<Cut> pieces =
            cut_patch(runs, p->start1, p->start2, p->length1, p->length2, first);
        patch* last = p;
        for (size_t k = 0; k < pieces.size(); ++k) {
            Cut& c = pieces[k];
            patch* target = k == 0 ? p : patch_new(nullptr, 0, 0, 0, 0);
            target->diffs = dmp::list_from_runs(c.runs);
            target->start1 = c.start1;
            target->start2 = c.start2;
            target->length1 = c.length1;
            target->length2 = c.length2;
            if (k > 0) last->next = target;
            last = target;
        }
        last->next = following;
        p = following;
    }
    return chain;
}
