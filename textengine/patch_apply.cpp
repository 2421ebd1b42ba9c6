// SPDX-License-Identifier: MIT
// Applying patches to a text that may have changed since they were made: each
// hunk is found near where it is expected; a hunk that cannot be placed is
// skipped and reported, never half applied.
#include "textengine/match.h"
#include "textengine/heap_copy.h"
#include "textengine/patch.h"
#include "textengine/patch_runs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

bool has_change(const dmp::Hunk& h) {
    for (const dmp::Run& r : h.diffs)
        if (r.op != DIFF_EQUAL) return true;
    return false;
}

int64_t find(const std::string& text, std::string_view pattern, int64_t expected,
             const dmp_settings& s) {
    return dmp_match_pattern_in_string(text.data(), text.size(), pattern.data(), pattern.size(),
                                       expected < 0 ? 0 : expected, &s);
}

// Walks a hunk (over its old text1) and the differences from text1 to the text2 that
// was found, both by positions of text1, and builds text2 with the hunk's changes:
// bytes the hunk keeps stay, bytes it deletes go, its insertions go in. Text2's own
// insertions are text the patch never saw: they are always kept, and when one lies
// inside a deletion of the hunk the hunk is refused rather than cut around it.
class HunkMerge {
  public:
    HunkMerge(const dmp::Runs& hunk, const dmp::Runs& found) : h_(hunk), d_(found) {}

    bool run(std::string& out) {
        bool previous_deleted = false;
        while (true) {
            skip_empty();
            while (d_.i < d_.runs.size() && d_.runs[d_.i].op == DIFF_INSERT) {
                if (previous_deleted && next_hunk_op() == DIFF_DELETE) return false;
                out += d_.runs[d_.i++].text;
                skip_empty();
            }
            while (h_.i < h_.runs.size() && h_.runs[h_.i].op == DIFF_INSERT) {
                out += h_.runs[h_.i++].text;
                skip_empty();
            }
            bool h_done = h_.i == h_.runs.size(), d_done = d_.i == d_.runs.size();
            if (h_done && d_done) return true;
            if (h_done || d_done) return false; // the two do not cover the same text1
            const dmp::Run& hr = h_.runs[h_.i];
            const dmp::Run& dr = d_.runs[d_.i];
            size_t n = std::min(hr.text.size() - h_.off, dr.text.size() - d_.off);
            if (dr.op == DIFF_EQUAL && hr.op == DIFF_EQUAL) out.append(dr.text, d_.off, n);
            previous_deleted = hr.op == DIFF_DELETE;
            h_.advance(n);
            d_.advance(n);
        }
    }

  private:
    struct Cursor {
        explicit Cursor(const dmp::Runs& r) : runs(r) {}
        const dmp::Runs& runs;
        size_t i = 0, off = 0;
        void advance(size_t n) {
            off += n;
            if (off == runs[i].text.size()) ++i, off = 0;
        }
    };

    void skip_empty() {
        for (Cursor* c : {&h_, &d_})
            while (c->i < c->runs.size() && c->runs[c->i].text.empty())
                ++c->i, c->off = 0;
    }

    // The op of the hunk at the next byte of text1, past insertions at this position.
    int32_t next_hunk_op() const {
        for (size_t i = h_.i; i < h_.runs.size(); ++i)
            if (h_.runs[i].op != DIFF_INSERT && h_.runs[i].text.size() > (i == h_.i ? h_.off : 0))
                return h_.runs[i].op;
        return DIFF_EQUAL;
    }

    Cursor h_, d_;
};

// Applies one hunk found at `start` of the working text; false (nothing changed) when
// its surroundings differ too much or it would delete text it never saw.
bool apply_found(std::string& text, const dmp::Hunk& h, const std::string& text1, size_t start,
                 size_t span, const dmp_settings& s) {
    const size_t bits = s.match_max_bits > 0 ? size_t(s.match_max_bits) : 0;
    std::string text2 = text.substr(start, span);
    if (text1 == text2) {
        text.replace(start, text1.size(), dmp::new_text(h.diffs));
        return true;
    }
    dmp::Runs diffs = dmp::diff_tidy(text1, text2, DMP_DIFF_DEADLINE_SECONDS);
    if (text1.size() > bits && static_cast<double>(dmp::levenshtein(diffs)) / text1.size() >
                                   static_cast<double>(s.patch_delete_threshold))
        return false;
    dmp::semantic_lossless_cleanup(diffs);
    std::string merged;
    if (!HunkMerge(h.diffs, diffs).run(merged)) return false;
    text.replace(start, text2.size(), merged);
    return true;
}

} // namespace

char* dmp_apply_patch_to_string(const patch* chain, const char* text, bool* applied,
                                const dmp_settings* settings) {
    if (!chain || !settings || !text) {
        if (applied) *applied = false;
        return text ? heap_copy(text) : nullptr;
    }
    if (applied) *applied = true;
    if (!chain->diffs && !chain->next) return heap_copy(text);

    const dmp_settings& s = *settings;
    const size_t bits = s.match_max_bits > 0 ? size_t(s.match_max_bits) : 0;
    dmp::Hunks hunks = dmp::hunks_copy(chain);
    const std::string padding = dmp::add_padding(hunks, s);
    dmp::splitmax(hunks, s);
    std::string work = padding + text + padding;
    bool all = true;
    int64_t delta = 0;
    for (const dmp::Hunk& h : hunks) {
        if (!has_change(h)) continue; // context only: nothing to place, nothing to fail
        const int64_t expected = static_cast<int64_t>(h.start2) + delta;
        const std::string text1 = dmp::old_text(h.diffs);
        int64_t start = -1, end = -1;
        if (bits > 0 && text1.size() > bits) {
            start = find(work, std::string_view(text1).substr(0, bits), expected, s);
            if (start != -1) {
                end = find(work, std::string_view(text1).substr(text1.size() - bits),
                           expected + static_cast<int64_t>(text1.size() - bits), s);
                if (end == -1 || start >= end) start = -1;
            }
        } else {
            start = find(work, text1, expected, s);
        }
        if (start == -1) {
            all = false;
            delta += static_cast<int64_t>(h.length1) - static_cast<int64_t>(h.length2);
            continue;
        }
        // The drift of this hunk from where it was made, so that every later hunk is
        // looked for where all the drifts before it put it.
        delta = start - static_cast<int64_t>(h.start2);
        size_t span = end == -1 ? text1.size() : size_t(end) + bits - size_t(start);
        if (!apply_found(work, h, text1, size_t(start), span, s)) all = false;
    }

    // The padding is only context: strip it, and report a text whose padding did not
    // survive as not applied rather than cut real bytes.
    std::string_view result(work);
    if (result.substr(0, padding.size()) == padding)
        result.remove_prefix(padding.size());
    else
        all = false;
    if (result.size() >= padding.size() && result.substr(result.size() - padding.size()) == padding)
        result.remove_suffix(padding.size());
    else
        all = false;
    if (applied) *applied = all;
    return heap_copy(result);
}
