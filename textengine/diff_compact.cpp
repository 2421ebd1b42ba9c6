// Cutting the patch of one edit into one patch per run of changes, so that the
// undo history keeps the changes and not the untouched text between them.
#include "textengine/diff.h"
#include "textengine/diff_runs.h"

namespace {

constexpr size_t kLeadingContext = 15;

// Trims the leading equality of p's runs; returns the bytes kept as context.
size_t trim_leading_equality(patch* p, dmp::Runs& runs, bool first) {
    if (runs.empty() || runs[0].op != DIFF_EQUAL) return 0;
    size_t len = runs[0].text.size();
    size_t removed = first ? (len > kLeadingContext ? len - kLeadingContext : 0) : len;
    runs[0].text.erase(0, removed);
    if (runs[0].text.empty()) runs.erase(runs.begin());
    p->start1 += removed;
    p->start2 += removed;
    p->length1 = p->length1 > removed ? p->length1 - removed : 0;
    p->length2 = p->length2 > removed ? p->length2 - removed : 0;
    return len - removed;
}

size_t less_or_zero(uint64_t a, uint64_t b) {
    return a > b ? a - b : 0;
}

} // namespace

patch* dmp_compact_patch_chain(patch* chain) {
    bool first = true;
    for (patch* p = chain; p; p = p->next, first = false) {
        dmp::Runs runs = dmp::runs_from_list(p->diffs);
        p->diffs = nullptr;
        size_t context = trim_leading_equality(p, runs, first);

        uint64_t position = p->start2 + context;
        uint64_t deleted = 0, inserted = 0;
        bool changed = false;
        size_t cut = runs.size();
        for (size_t i = context ? 1 : 0; i < runs.size(); ++i) {
            const dmp::Run& r = runs[i];
            if (r.op == DIFF_DELETE) {
                deleted += r.text.size();
                changed = true;
            } else if (r.op == DIFF_INSERT) {
                inserted += r.text.size();
                position += r.text.size();
                changed = true;
            } else if (changed && !r.text.empty()) {
                cut = i;
                break;
            } else {
                position += r.text.size();
            }
        }
        if (cut < runs.size()) {
            uint64_t equal = runs[cut].text.size();
            uint64_t after = position + equal;
            dmp::Runs rest(runs.begin() + static_cast<ptrdiff_t>(cut + 1), runs.end());
            patch* next = patch_new(dmp::list_from_runs(rest), after, after,
                                    less_or_zero(p->length1, context + deleted + equal),
                                    less_or_zero(p->length2, context + inserted + equal));
            next->next = p->next;
            p->next = next;
            runs.resize(cut);
        }
        // The kept context is counted, so that start + length is where the patch ends
        // in each text: joining and moving patches rely on it.
        p->length1 = context + deleted;
        p->length2 = context + inserted;
        p->diffs = dmp::list_from_runs(runs);
    }
    return chain;
}
