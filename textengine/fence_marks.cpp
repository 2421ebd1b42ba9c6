// SPDX-License-Identifier: MIT
#include "textengine/fence_marks.h"

#include "processor/d_string.h"
#include "textengine/glyphwork.h"

#include <algorithm>
#include <new>

namespace {

// A run of three starts at each unit of a longer run but its last two.
constexpr uint64_t kRun = 3;

// The first offset from which a run can reach into `at`: up to two units before it.
uint64_t reach_back(uint64_t at) { return at >= kRun - 1 ? at - (kRun - 1) : 0; }

bool run_at(std::string_view shadow, uint64_t at) {
    return at + kRun <= shadow.size() && shadow[at] == '`' && shadow[at + 1] == '`' &&
           shadow[at + 2] == '`';
}

// Appends the runs starting in [from, to), past the last one kept.
void find_runs(std::string_view shadow, uint64_t from, uint64_t to, std::vector<uint64_t>& out) {
    if (!out.empty()) from = std::max(from, out.back() + 1);
    to = std::min<uint64_t>(to, shadow.size());
    for (uint64_t at = from; at < to; ++at)
        if (run_at(shadow, at)) out.push_back(at);
}

} // namespace

const FenceMarks* gw_fence_marks(_Glyphwork* gw) {
    if (!gw || !gw->nstring) return nullptr;
    if (!gw->fence_marks) {
        auto* marks = new (std::nothrow) FenceMarks;
        if (!marks) return nullptr;
        const std::string_view shadow = d_string_view(gw->nstring);
        for (size_t at = shadow.find("```"); at != std::string_view::npos;
             at = shadow.find("```", at + 1))
            marks->starts.push_back(at);
        gw->fence_marks = marks;
    }
    return gw->fence_marks;
}

void gw_fence_marks_after_splices(_Glyphwork* gw, const ShadowSplice* splices, size_t count,
                                  std::string_view shadow) {
    if (!gw || !gw->fence_marks || count == 0) return;
    if (count == 1) {
        // One edit (typing, an undo step) changes the runs in place: no new array for each.
        std::vector<uint64_t>& starts = gw->fence_marks->starts;
        const ShadowSplice& s = splices[0];
        const uint64_t reach = reach_back(s.location);
        const auto from = std::lower_bound(starts.begin(), starts.end(), reach);
        const auto to = std::lower_bound(from, starts.end(), s.location + s.length);
        const auto kept = starts.erase(from, to);
        const int64_t shift = int64_t(s.inserted) - int64_t(s.length);
        for (auto at = kept; at != starts.end(); ++at)
            *at = uint64_t(int64_t(*at) + shift);
        std::vector<uint64_t> found;
        find_runs(shadow, reach, s.location + s.inserted, found);
        starts.insert(kept, found.begin(), found.end());
        return;
    }
    const std::vector<uint64_t>& old = gw->fence_marks->starts;
    std::vector<uint64_t> now;
    now.reserve(old.size());
    size_t next = 0;   // the first old run not yet kept or dropped
    int64_t shift = 0; // units the splices so far added
    // Keeps the old runs that start before `below`, moved by the splices so far, past any
    // run found again already.
    const auto keep_old_before = [&](uint64_t below) {
        for (; next < old.size() && old[next] < below; ++next) {
            const uint64_t moved = uint64_t(int64_t(old[next]) + shift);
            if (now.empty() || moved > now.back()) now.push_back(moved);
        }
    };
    for (size_t i = 0; i < count; ++i) {
        const ShadowSplice& s = splices[i];
        // A run that starts up to two units before the splice reaches into it.
        keep_old_before(reach_back(s.location));
        // Those reaching into it, or inside what it replaced, are looked for again in the
        // new text, with the runs that its text makes with the units on either side.
        while (next < old.size() && old[next] < s.location + s.length)
            ++next;
        const uint64_t at = uint64_t(int64_t(s.location) + shift);
        find_runs(shadow, reach_back(at), at + s.inserted, now);
        shift += int64_t(s.inserted) - int64_t(s.length);
    }
    keep_old_before(UINT64_MAX);
    gw->fence_marks->starts = std::move(now);
}

void gw_drop_fence_marks(_Glyphwork* gw) {
    if (!gw) return;
    delete gw->fence_marks;
    gw->fence_marks = nullptr;
}

bool fence_mark_in(const FenceMarks& marks, uint64_t from, uint64_t to) {
    const auto first = std::lower_bound(marks.starts.begin(), marks.starts.end(), from);
    return first != marks.starts.end() && *first < to;
}
