// SPDX-License-Identifier: MIT
// Tidying diff lists: merging runs, semantic cleanups and the boundary score, and
// keeping UTF-8 characters whole.
#include "processor/char.h"
#include "textengine/diff.h"
#include "textengine/diff_runs.h"

#include <algorithm>
#include <cstring>

namespace dmp {

namespace {

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool starts_with(std::string_view s, std::string_view head) {
    return s.substr(0, head.size()) == head;
}

// One pass of joining runs; true when the shifting pass changed anything.
bool merge_pass(Runs& runs) {
    // The empty equalities at both ends are sentinels: the first gives a shared prefix an equality
    // to move into, the last flushes edits that end the list. They are not taken out again, so
    // later passes can meet empty equalities at the ends.
    runs.insert(runs.begin(), Run{DIFF_EQUAL, ""});
    runs.push_back(Run{DIFF_EQUAL, ""});
    Runs out;
    out.reserve(runs.size());
    std::string deleted, inserted;
    bool had_delete = false, had_insert = false;
    for (Run& r : runs) {
        if (r.op == DIFF_DELETE) {
            deleted += r.text;
            had_delete = true;
            continue;
        }
        if (r.op == DIFF_INSERT) {
            inserted += r.text;
            had_insert = true;
            continue;
        }
        if (had_delete && had_insert) {
            // Bytes that open both sides are unchanged text. With deleted "abc" and inserted
            // "abd", p is 2: "ab" joins the equality before, and "c" and "d" remain.
            size_t p = common_prefix(deleted, inserted);
            if (p) {
                out.back().text += inserted.substr(0, p); // out ends with an equality here
                deleted.erase(0, p);
                inserted.erase(0, p);
            }
            // Measured after the prefix is erased, so the two never claim the same byte: "aa"
            // against "a" gives a prefix of 1 and then no suffix.
            size_t s = common_suffix(deleted, inserted);
            if (s) {
                r.text.insert(0, inserted.substr(inserted.size() - s));
                deleted.erase(deleted.size() - s);
                inserted.erase(inserted.size() - s);
            }
        }
        if (!deleted.empty()) out.push_back({DIFF_DELETE, std::move(deleted)});
        if (!inserted.empty()) out.push_back({DIFF_INSERT, std::move(inserted)});
        deleted.clear();
        inserted.clear();
        had_delete = had_insert = false;
        if (!out.empty() && out.back().op == DIFF_EQUAL)
            out.back().text += r.text;
        else
            out.push_back(std::move(r));
    }
    runs = std::move(out);

    // Slide single edits over the equality on one side when that empties it.
    bool changed = false;
    for (size_t i = 2; i + 1 < runs.size(); ++i) {
        Run& left = runs[i - 1];
        Run& mid = runs[i];
        Run& right = runs[i + 1];
        if (left.op != DIFF_EQUAL || right.op != DIFF_EQUAL || mid.op == DIFF_EQUAL) continue;
        // An edit that ends with the equality before it can start there instead. Equality "c",
        // insertion "abc", equality "d" become insertion "cab", equality "cd": both readings give
        // the old text "cd" and the new text "cabcd".
        if (!left.text.empty() && ends_with(mid.text, left.text)) {
            mid.text = left.text + mid.text.substr(0, mid.text.size() - left.text.size());
            right.text = left.text + right.text;
            runs.erase(runs.begin() + static_cast<ptrdiff_t>(i - 1));
            changed = true;
        } else if (!right.text.empty() && starts_with(mid.text, right.text)) {
            left.text += right.text;
            mid.text = mid.text.substr(right.text.size()) + right.text;
            runs.erase(runs.begin() + static_cast<ptrdiff_t>(i + 1));
            changed = true;
        }
    }
    // A slide removes an equality and can bring edits next to each other, so true asks for another
    // joining pass.
    return changed;
}

// Moves bytes out of an equality into a neighbouring group of edits, on both sides
// of the group: the bytes belong to the old and to the new text alike.
void give_to_group(Runs& runs, size_t group_begin, size_t group_end, const std::string& bytes,
                   bool at_front) {
    // The value group_end stands for "not found". At the front the bytes go to the first deletion
    // and the first insertion, at the back to the last of each: only there do they keep their
    // place in both texts when a group holds several runs of one kind.
    size_t del = group_end, ins = group_end;
    for (size_t i = group_begin; i < group_end; ++i) {
        if (runs[i].op == DIFF_DELETE && (del == group_end || !at_front)) del = i;
        if (runs[i].op == DIFF_INSERT && (ins == group_end || !at_front)) ins = i;
    }
    for (size_t i : {del, ins}) {
        if (i == group_end) continue;
        if (at_front)
            runs[i].text.insert(0, bytes);
        else
            runs[i].text += bytes;
    }
    // A side the group lacks gets its own run, so neither text loses the bytes.
    if (ins == group_end)
        runs.insert(runs.begin() + static_cast<ptrdiff_t>(group_end), Run{DIFF_INSERT, bytes});
    if (del == group_end)
        runs.insert(runs.begin() + static_cast<ptrdiff_t>(group_begin), Run{DIFF_DELETE, bytes});
}

size_t leading_continuations(std::string_view s) {
    size_t n = 0;
    while (n < s.size() && is_continuation(static_cast<unsigned char>(s[n])))
        ++n;
    return n;
}

bool is_line_end(unsigned char c) {
    return char_is_line_ending(c);
}
bool is_blank_or_end(unsigned char c) {
    return char_is_whitespace_or_line_ending(c);
}

bool ends_with_blank_line(std::string_view s) {
    // Two line feeds at the end with only carriage returns after and between them;
    // the first byte of the text is not examined.
    size_t i = s.size();
    for (int feeds = 0; feeds < 2; ++feeds) {
        while (i > 1 && s[i - 1] == '\r')
            --i;
        if (i <= 1 || s[i - 1] != '\n') return false;
        --i;
    }
    return true;
}

// Here the first byte does count, so "\n\n" passes, while ends_with_blank_line refuses that same
// text.
bool starts_with_blank_line(std::string_view s) {
    size_t i = 0;
    for (int feeds = 0; feeds < 2; ++feeds) {
        while (i < s.size() && s[i] == '\r')
            ++i;
        if (i >= s.size() || s[i] != '\n') return false;
        ++i;
    }
    return true;
}

bool char_start(std::string_view s) {
    return s.empty() || !is_continuation(static_cast<unsigned char>(s[0]));
}

} // namespace

void cleanup_merge(Runs& runs) {
    while (merge_pass(runs)) {
    }
}

void utf8_cleanup(Runs& runs) {
    // Adjacent equalities first, so that every boundary left lies next to edits.
    Runs joined;
    for (Run& r : runs) {
        if (r.op == DIFF_EQUAL && !joined.empty() && joined.back().op == DIFF_EQUAL)
            joined.back().text += r.text;
        else
            joined.push_back(std::move(r));
    }
    runs = std::move(joined);

    for (size_t i = 0; i < runs.size(); ++i) {
        if (runs[i].op != DIFF_EQUAL) continue;
        size_t before = i;
        while (before > 0 && runs[before - 1].op != DIFF_EQUAL)
            --before;
        if (before < i) { // a character begun in the edits before ends here
            // With deletion C3, insertion C4 and equality A9, n is 1: the edits become C3 A9 and
            // C4 A9, and the equality stays behind as an empty run.
            size_t n = leading_continuations(runs[i].text);
            if (n) {
                std::string bytes = runs[i].text.substr(0, n);
                runs[i].text.erase(0, n);
                size_t old_size = runs.size();
                give_to_group(runs, before, i, bytes, false);
                // A run added for a missing side sits before this equality, so i has to move along
                // with it; otherwise runs[i] below would be an edit.
                i += runs.size() - old_size;
            }
        }
        size_t after = i + 1;
        while (after < runs.size() && runs[after].op != DIFF_EQUAL)
            ++after;
        if (after > i + 1) { // a character begun here ends in the edits after
            // The reverse case: equality C3, deletion A9, insertion A8 become deletion C3 A9 and
            // insertion C3 A8. Runs added here come after i, so the index needs no correction.
            size_t n = diff_count_trailing_multibytes(runs[i].text.data(), runs[i].text.size());
            if (n) {
                std::string bytes = runs[i].text.substr(runs[i].text.size() - n);
                runs[i].text.erase(runs[i].text.size() - n);
                give_to_group(runs, i + 1, after, bytes, true);
            }
        }
    }
}

// Rates the cut between two texts from 0, between two alphanumeric bytes, to 6, at the edge of a
// text. The tests run from strongest to weakest, so the highest rating that applies wins: "end.\n"
// before "Next" gets 4 for the line end, not 2 for whitespace.
int semantic_score(std::string_view left, std::string_view right) {
    if (left.empty() || right.empty()) return 6;
    unsigned char c1 = static_cast<unsigned char>(left.back());
    unsigned char c2 = static_cast<unsigned char>(right.front());
    bool non_alnum1 = !char_is_alphanumeric(c1), non_alnum2 = !char_is_alphanumeric(c2);
    bool blank1 = non_alnum1 && is_blank_or_end(c1), blank2 = non_alnum2 && is_blank_or_end(c2);
    bool break1 = blank1 && is_line_end(c1), break2 = blank2 && is_line_end(c2);
    if ((break1 && ends_with_blank_line(left)) || (break2 && starts_with_blank_line(right)))
        return 5;
    if (break1 || break2) return 4;
    // Prefers the cut right after punctuation: "end." before " Next" gets 3, "end. " before "Next"
    // only 2.
    if (non_alnum1 && !blank1 && blank2) return 3;
    if (blank1 || blank2) return 2;
    if (non_alnum1 || non_alnum2) return 1;
    return 0;
}

void semantic_lossless_cleanup(Runs& runs) {
    for (size_t i = 1; i + 1 < runs.size(); ++i) {
        // Only a lone edit between two equalities can slide; one that touches another edit stays
        // where it is.
        if (runs[i - 1].op != DIFF_EQUAL || runs[i + 1].op != DIFF_EQUAL ||
            runs[i].op == DIFF_EQUAL || runs[i].text.empty())
            continue;
        std::string eq1 = runs[i - 1].text, edit = runs[i].text, eq2 = runs[i + 1].text;
        const std::string start_eq1 = eq1;
        // Moves the edit as far left as it goes, so that the loop below need only step right. For
        // "The c", insertion "at c", "ame." common is 2, which gives "The", " cat", " came."; the
        // loop then settles on "The ", "cat ", "came.".
        size_t common = common_suffix(eq1, edit);
        if (common) {
            std::string tail = edit.substr(edit.size() - common);
            eq1.erase(eq1.size() - common);
            edit = tail + edit.substr(0, edit.size() - common);
            eq2 = tail + eq2;
        }
        // Only boundaries between whole characters are candidates.
        bool have_best = false;
        std::string best1, best_edit, best2;
        int best_score = 0;
        while (true) {
            if (char_start(edit) && char_start(eq2)) {
                int score = semantic_score(eq1, edit) + semantic_score(edit, eq2);
                // On a tie the later position wins. In that example the cuts before and after the
                // space both total 4, and the second is kept, so the space ends the edit.
                if (!have_best || score >= best_score) {
                    have_best = true;
                    best_score = score;
                    best1 = eq1;
                    best_edit = edit;
                    best2 = eq2;
                }
            }
            // A step to the right keeps both texts intact only while the byte leaving the edit
            // equals the byte entering it.
            if (edit.empty() || eq2.empty() || edit[0] != eq2[0]) break;
            eq1 += edit[0];
            edit = edit.substr(1) + eq2[0];
            eq2.erase(0, 1);
        }
        if (have_best && best1 != start_eq1) {
            runs[i - 1].text = std::move(best1);
            runs[i].text = std::move(best_edit);
            runs[i + 1].text = std::move(best2);
        }
    }
}

void semantic_cleanup(Runs& runs) {
    bool changes = false;
    std::vector<size_t> equalities;
    const std::string* last_equality = nullptr;
    // These count the edited bytes around the last equality: ins1 and del1 before it, ins2 and
    // del2 after it.
    size_t ins1 = 0, del1 = 0, ins2 = 0, del2 = 0;
    size_t pointer = 0;
    while (pointer < runs.size()) {
        if (runs[pointer].op == DIFF_EQUAL) {
            equalities.push_back(pointer);
            ins1 = ins2;
            del1 = del2;
            ins2 = del2 = 0;
            last_equality = &runs[pointer].text;
            ++pointer;
            continue;
        }
        (runs[pointer].op == DIFF_INSERT ? ins2 : del2) += runs[pointer].text.size();
        ++pointer;
        // An equality no longer than the larger edit on each side is folded into them. For
        // deletion "ab", insertion "cd", equality "x", deletion "12", 1 is within max(2, 2) and
        // max(0, 2), so merging ends with deletion "abx12" and insertion "cdx".
        if (last_equality && !last_equality->empty() &&
            last_equality->size() <= std::max(ins1, del1) &&
            last_equality->size() <= std::max(ins2, del2)) {
            size_t at = equalities.back();
            // Copied before the insert below, which may move the runs and leave last_equality
            // dangling.
            std::string text = *last_equality;
            runs[at].op = DIFF_INSERT;
            runs.insert(runs.begin() + static_cast<ptrdiff_t>(at), Run{DIFF_DELETE, text});
            equalities.pop_back();
            // The equality before goes too, because the edits after it have just grown and it must
            // be judged again. Indexes left on the stack lie before the insertion point and stay
            // valid.
            if (!equalities.empty()) equalities.pop_back();
            ins1 = del1 = ins2 = del2 = 0;
            last_equality = nullptr;
            changes = true;
            // Count again from the equality before the one split (or from the start).
            pointer = 0;
            if (!equalities.empty()) {
                pointer = equalities.back();
                equalities.pop_back();
            }
        }
    }
    // Without a split nothing is merged, so neighbouring runs of one kind remain as they came.
    if (changes) cleanup_merge(runs);
    semantic_lossless_cleanup(runs);
}

} // namespace dmp

diff* dmp_diff_cleanup(diff* list) {
    if (!list) return nullptr;
    dmp::Runs runs = dmp::runs_from_list(list);
    dmp::cleanup_merge(runs);
    return dmp::list_from_runs(runs);
}

diff* dmp_semantic_cleanup(diff* list) {
    if (!list) return nullptr;
    dmp::Runs runs = dmp::runs_from_list(list);
    dmp::semantic_cleanup(runs);
    return dmp::list_from_runs(runs);
}

diff* dmp_semantic_lossless_cleanup(diff* list) {
    if (!list) return nullptr;
    dmp::Runs runs = dmp::runs_from_list(list);
    dmp::semantic_lossless_cleanup(runs);
    return dmp::list_from_runs(runs);
}

diff* dmp_utf8_cleanup(diff* list) {
    if (!list) return nullptr;
    dmp::Runs runs = dmp::runs_from_list(list);
    dmp::utf8_cleanup(runs);
    return dmp::list_from_runs(runs);
}

// NULL reads as an empty text and so scores 6, like an edge.
int semantic_score(const char* left, const char* right) {
    return dmp::semantic_score(left ? left : "", right ? right : "");
}
