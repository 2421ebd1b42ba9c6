// Applying patches to a text that may have changed since they were made: each
// hunk is found near where it is expected; a hunk that cannot be placed is
// skipped and reported, never half applied.
#include "textengine/match.h"
#include "textengine/patch.h"
#include "textengine/patch_runs.h"

#include <cstdlib>
#include <cstring>

namespace {

char* heap_copy(std::string_view s) {
    char* out = static_cast<char*>(malloc(s.size() + 1));
    if (!out) return nullptr;
    memcpy(out, s.data(), s.size());
    out[s.size()] = '\0';
    return out;
}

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

// Applies one hunk found at `start` of the working text; false when its
// surroundings differ too much from what it was made against.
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
    size_t index1 = 0;
    for (const dmp::Run& d : h.diffs) {
        if (d.op != DIFF_EQUAL) {
            size_t index2 = dmp::modified_offset(diffs, index1);
            size_t at = start + index2 < text.size() ? start + index2 : text.size();
            if (d.op == DIFF_INSERT) {
                text.insert(at, d.text);
            } else {
                size_t end = dmp::modified_offset(diffs, index1 + d.text.size());
                size_t len = end > index2 ? end - index2 : 0;
                text.erase(at, len); // std::string::erase clips at the end
            }
        }
        if (d.op != DIFF_DELETE) index1 += d.text.size();
    }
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
