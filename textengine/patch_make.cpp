// SPDX-License-Identifier: MIT
// Making patches: hunks with context from a diff, cutting long hunks, padding.
#include "textengine/patch.h"
#include "textengine/patch_runs.h"

#include <cstdlib>
#include <cstring>

namespace dmp {

namespace {

// Groups the changes of a diff into hunks, gives each context from the text as it stands once the
// earlier hunks are applied, and can pad hunks or cut them to the matcher's size. The work is done
// on dmp::Hunks, copied out of a patch chain by hunks_copy and returned as records by
// chain_from_hunks or write_back. When a patch is applied, add_padding runs before splitmax,
// because padding can lengthen the outer hunks. Negative settings count as 0 throughout.
size_t margin(const dmp_settings& s) {
    return s.patch_margin > 0 ? size_t(s.patch_margin) : 0;
}
size_t max_bits(const dmp_settings& s) {
    return s.match_max_bits > 0 ? size_t(s.match_max_bits) : 0;
}

} // namespace

Hunks hunks_copy(const patch* chain) {
    Hunks hunks;
    for (const patch* p = chain; p; p = p->next)
        hunks.push_back(Hunk{runs_copy(p->diffs), p->start1, p->start2, p->length1, p->length2});
    return hunks;
}

// tail points at the link to fill next, so the head needs no special case; no hunks give NULL.
patch* chain_from_hunks(const Hunks& hunks) {
    patch* head = nullptr;
    patch** tail = &head;
    for (const Hunk& h : hunks) {
        *tail = patch_new(list_from_runs(h.diffs), h.start1, h.start2, h.length1, h.length2);
        tail = &(*tail)->next;
    }
    return head;
}

// The text must be the one start2 refers to, with the hunk's own changes not yet made: its old
// bytes are the length1 bytes from start2. Both ends are clamped to the text.
void add_context(Hunk& h, std::string_view text, const dmp_settings& s) {
    if (text.empty()) return;
    const size_t m = margin(s), size = text.size();
    const size_t start = h.start2 < size ? size_t(h.start2) : size;
    const size_t end = h.length1 < size - start ? start + size_t(h.length1) : size;

    // Widen the context until the hunk's text is unique, within what the matcher takes.
    size_t padding = 0;
    std::string_view pattern = text.substr(start, end - start);
    // An empty pattern, as for a pure insertion, is found both at 0 and at the end, so it counts
    // as repeated and gets widened. Without the m > 0 test a repeated pattern would never grow and
    // the loop would not end.
    while (m > 0 && text.find(pattern) != text.rfind(pattern) &&
           pattern.size() + 2 * m < max_bits(s)) {
        padding += m;
        size_t from = start > padding ? start - padding : 0;
        size_t to = padding < size - end ? end + padding : size;
        pattern = text.substr(from, to - from);
    }
    // One more margin comes on top of what uniqueness needed: with a margin of 4, a unique hunk
    // gets 4 bytes on each side, one that took two rounds gets 12.
    padding += m;

    // Context never starts or ends inside a UTF-8 character.
    size_t from = start > padding ? start - padding : 0;
    // Both ends move outwards, so the context may exceed the padding but no byte of the hunk is
    // lost.
    while (from > 0 && is_continuation(static_cast<unsigned char>(text[from])))
        --from;
    size_t to = padding < size - end ? end + padding : size;
    while (to < size && is_continuation(static_cast<unsigned char>(text[to])))
        ++to;

    std::string prefix(text.substr(from, start - from)), suffix(text.substr(end, to - end));
    if (!prefix.empty()) h.diffs.insert(h.diffs.begin(), Run{DIFF_EQUAL, prefix});
    if (!suffix.empty()) h.diffs.push_back(Run{DIFF_EQUAL, suffix});
    h.start1 = h.start1 > prefix.size() ? h.start1 - prefix.size() : 0;
    // Needs no clamp: the prefix is no longer than start, which is at most start2.
    h.start2 -= prefix.size();
    h.length1 += prefix.size() + suffix.size();
    h.length2 += prefix.size() + suffix.size();
}

// Cuts by length1, the old text the matcher has to find; insertions do not count towards the
// limit. With 32 bits and a margin of 4, a hunk of 60 deleted bytes becomes pieces deleting 28, 28
// and 4.
void splitmax(Hunks& hunks, const dmp_settings& s) {
    const size_t size = max_bits(s), m = margin(s);
    if (size <= 2 * m) return; // no piece could hold a change next to its context
    Hunks out;
    for (Hunk& big : hunks) {
        if (big.length1 <= size) {
            out.push_back(std::move(big));
            continue;
        }
        // Positions of the next byte to take; each piece starts before them by the length of its
        // leading context.
        uint64_t start1 = big.start1, start2 = big.start2;
        std::string precontext;
        size_t next = 0; // first diff of big not yet taken
        while (next < big.diffs.size()) {
            Hunk piece;
            bool empty = true;
            piece.start1 = start1 - precontext.size();
            piece.start2 = start2 - precontext.size();
            if (!precontext.empty()) {
                piece.length1 = piece.length2 = precontext.size();
                piece.diffs.push_back(Run{DIFF_EQUAL, precontext});
            }
            // The leading context is at most m and size exceeds 2 * m, so each piece has room for
            // at least one byte and the outer loop ends. The last m bytes are reserved for the
            // trailing context.
            while (next < big.diffs.size() && piece.length1 < size - m) {
                Run& d = big.diffs[next];
                if (d.op == DIFF_INSERT) {
                    piece.length2 += d.text.size();
                    start2 += d.text.size();
                    piece.diffs.push_back(std::move(d));
                    ++next;
                    empty = false;
                } else if (d.op == DIFF_DELETE && piece.diffs.size() == 1 &&
                           piece.diffs[0].op == DIFF_EQUAL && d.text.size() > 2 * size) {
                    // A deletion over twice the limit right after the leading context stays whole.
                    // It takes length1 past the limit, which ends the piece;
                    // dmp_apply_patch_to_string then looks for the two ends of such a long text
                    // separately.
                    piece.length1 += d.text.size();
                    start1 += d.text.size();
                    piece.diffs.push_back(std::move(d));
                    ++next;
                    empty = false;
                } else {
                    size_t room = size - size_t(piece.length1) - m;
                    std::string taken = d.text.substr(0, room);
                    piece.length1 += taken.size();
                    start1 += taken.size();
                    if (d.op == DIFF_EQUAL) {
                        piece.length2 += taken.size();
                        start2 += taken.size();
                    } else {
                        empty = false;
                    }
                    if (taken.size() == d.text.size())
                        ++next;
                    else
                        d.text.erase(0, taken.size());
                    piece.diffs.push_back(Run{d.op, std::move(taken)});
                }
            }
            // Taken from the new text, since this piece will already be applied when the next one
            // is looked for. It must be read before the trailing context is added, or bytes not
            // yet taken would count as passed.
            precontext = new_text(piece.diffs);
            if (precontext.size() > m) precontext.erase(0, precontext.size() - m);
            std::string postcontext;
            // The trailing context is old text, because later pieces are not applied yet. next
            // does not move, so the following piece takes these bytes again.
            for (size_t i = next; i < big.diffs.size() && postcontext.size() < m; ++i)
                if (big.diffs[i].op != DIFF_INSERT) postcontext += big.diffs[i].text;
            if (postcontext.size() > m) postcontext.resize(m);
            if (!postcontext.empty()) {
                piece.length1 += postcontext.size();
                piece.length2 += postcontext.size();
                if (!piece.diffs.empty() && piece.diffs.back().op == DIFF_EQUAL)
                    piece.diffs.back().text += postcontext;
                else
                    piece.diffs.push_back(Run{DIFF_EQUAL, postcontext});
            }
            // A piece without a change is dropped, but its bytes stay counted in start1 and start2
            // and its tail still serves as the next leading context.
            if (!empty) out.push_back(std::move(piece));
        }
    }
    hunks = std::move(out);
}

std::string add_padding(Hunks& hunks, const dmp_settings& s) {
    const size_t m = margin(s);
    std::string padding;
    // A margin of 4 gives the bytes 1, 2, 3, 4. Starting at 1 keeps NUL out for margins below 256,
    // which matters where the padding is handled as a C string.
    for (size_t i = 1; i <= m; ++i)
        padding += static_cast<char>(i);
    if (hunks.empty()) return padding;
    // The padded text has m more bytes in front, so every hunk moves; the first one moves back
    // below by whatever padding it takes in.
    for (Hunk& h : hunks) {
        h.start1 += m;
        h.start2 += m;
    }
    Hunk& first = hunks.front();
    if (first.diffs.empty() || first.diffs.front().op != DIFF_EQUAL) {
        first.diffs.insert(first.diffs.begin(), Run{DIFF_EQUAL, padding});
        first.start1 -= m;
        first.start2 -= m;
        first.length1 += m;
        first.length2 += m;
    } else if (first.diffs.front().text.size() < m) {
        // The tail of the padding is what touches the text: with a margin of 4 and 1 byte of
        // context, extra is 3 and the bytes 2, 3, 4 go in front.
        size_t extra = m - first.diffs.front().text.size();
        first.diffs.front().text.insert(0, padding.substr(m - extra));
        first.start1 -= extra;
        first.start2 -= extra;
        first.length1 += extra;
        first.length2 += extra;
    }
    Hunk& last = hunks.back();
    if (last.diffs.empty() || last.diffs.back().op != DIFF_EQUAL) {
        last.diffs.push_back(Run{DIFF_EQUAL, padding});
        last.length1 += m;
        last.length2 += m;
    } else if (last.diffs.back().text.size() < m) {
        // After the text the padding's front comes first, so here the bytes 1, 2, 3 would be
        // added. The starts stay, as the hunk grows at its end; it may be the same hunk as the
        // first.
        size_t extra = m - last.diffs.back().text.size();
        last.diffs.back().text += padding.substr(0, extra);
        last.length1 += extra;
        last.length2 += extra;
    }
    return padding;
}

} // namespace dmp

void dmp_add_context_to_patch(patch* p, const char* text, const dmp_settings* settings) {
    if (!p || !text || !settings) return;
    dmp::Hunk h{dmp::runs_copy(p->diffs), p->start1, p->start2, p->length1, p->length2};
    dmp::add_context(h, text, *settings);
    // The runs were copied above, so the old list can go. The record itself and its next link
    // stay, but pointers into its former diffs become invalid.
    diff_free(p->diffs);
    p->diffs = dmp::list_from_runs(h.diffs);
    p->start1 = h.start1;
    p->start2 = h.start2;
    p->length1 = h.length1;
    p->length2 = h.length2;
}

patch* dmp_patch_from_old_diffs(const char* old_text, const diff* list,
                                const dmp_settings* settings) {
    if (!old_text || !settings) return nullptr;
    const dmp_settings& s = *settings;
    const size_t m = s.patch_margin > 0 ? size_t(s.patch_margin) : 0;
    dmp::Runs runs = dmp::runs_copy(list);
    dmp::Hunks hunks;
    dmp::Hunk current;
    uint64_t c1 = 0, c2 = 0;
    // pre holds the text with all closed hunks applied, post with every edit so far; a hunk takes
    // its context from pre, as hunks are applied in order.
    std::string pre(old_text), post(pre);
    for (size_t i = 0; i < runs.size(); ++i) {
        const dmp::Run& d = runs[i];
        const size_t len = d.text.size();
        if (current.diffs.empty() && d.op != DIFF_EQUAL) {
            current.start1 = c1;
            current.start2 = c2;
        }
        if (d.op == DIFF_INSERT) {
            current.diffs.push_back(d);
            current.length2 += len;
            post.insert(c2 < post.size() ? size_t(c2) : post.size(), d.text);
        } else if (d.op == DIFF_DELETE) {
            current.diffs.push_back(d);
            current.length1 += len;
            if (c2 < post.size()) post.erase(size_t(c2), len);
        } else {
            // With a margin of 4, an equal run of 5 bytes stays inside the hunk, one of 8 is kept
            // and also closes it, and one of 9 just closes it. A final equal run is left to
            // add_context.
            if (!current.diffs.empty() && i + 1 != runs.size() && len <= 2 * m) {
                current.diffs.push_back(d);
                current.length1 += len;
                current.length2 += len;
            }
            if (len >= 2 * m && !current.diffs.empty()) {
                dmp::add_context(current, pre, s);
                hunks.push_back(std::move(current));
                current = dmp::Hunk{};
                pre = post;
                // pre now contains the closed hunk's edits, so old positions are counted in it
                // from here on; the length of this equal run is added to both below.
                c1 = c2;
            }
        }
        if (d.op != DIFF_INSERT) c1 += len;
        if (d.op != DIFF_DELETE) c2 += len;
    }
    if (!current.diffs.empty()) dmp::add_context(current, pre, s);
    // Pushed even without runs: a diff with no changes gives one empty record instead of NULL,
    // which applying treats as nothing to do.
    hunks.push_back(std::move(current));
    return dmp::chain_from_hunks(hunks);
}

patch* dmp_patch_from_diffs(const diff* list, const dmp_settings* settings) {
    char* old_text = original_string_from_diffs(list);
    patch* chain = dmp_patch_from_old_diffs(old_text, list, settings);
    // The chain was built from copies of this text. If it is NULL the builder has returned NULL,
    // and free accepts it.
    free(old_text);
    return chain;
}

patch* dmp_patch_from_old_new(const char* old_text, const char* new_text,
                              const dmp_settings* settings) {
    if (!old_text || !new_text || !settings) return nullptr;
    dmp::Runs runs = dmp::diff_tidy(old_text, new_text, DMP_DIFF_DEADLINE_SECONDS);
    dmp::cleanup_merge(runs);
    dmp::semantic_cleanup(runs);
    dmp::utf8_cleanup(runs); // hunks of whole characters
    // The builder copies the runs out of this temporary list, so it can be released on return.
    DiffPtr list(dmp::list_from_runs(runs));
    return dmp_patch_from_old_diffs(old_text, list.get(), settings);
}

namespace {

// Writes hunks back into an existing chain, reusing its records from the head on, so
// that the caller's pointer to the head stays valid; no hunk left: an empty head.
void write_back(patch* head, const dmp::Hunks& hunks) {
    patch* p = head;
    patch* last = nullptr;
    // The test for head forces one round even without hunks, which clears the head and leaves last
    // set for the code after the loop. The head must not be NULL.
    for (size_t i = 0; i < hunks.size() || p == head; ++i) {
        if (!p) {
            p = patch_new(nullptr, 0, 0, 0, 0);
            last->next = p;
        }
        diff_free(p->diffs);
        p->diffs = nullptr;
        p->start1 = p->start2 = p->length1 = p->length2 = 0;
        if (i < hunks.size()) {
            const dmp::Hunk& h = hunks[i];
            p->diffs = dmp::list_from_runs(h.diffs);
            p->start1 = h.start1;
            p->start2 = h.start2;
            p->length1 = h.length1;
            p->length2 = h.length2;
        }
        last = p;
        p = p->next;
    }
    // Cut the chain before freeing the rest, or it would lead into freed records. With three
    // records and one hunk, the head stays and the other two go.
    last->next = nullptr;
    patch_free(p); // records left over
}

} // namespace

patch* patch_splitmax(patch* chain, const dmp_settings* settings) {
    if (!chain || !settings) return chain;
    dmp::Hunks hunks = dmp::hunks_copy(chain);
    dmp::splitmax(hunks, *settings);
    write_back(chain, hunks);
    return chain;
}

// A NULL chain still yields the padding. When malloc fails the result is NULL although the chain
// has already been padded.
char* patch_add_padding(patch* chain, const dmp_settings* settings) {
    if (!settings) return nullptr;
    dmp::Hunks hunks = dmp::hunks_copy(chain);
    std::string padding = dmp::add_padding(hunks, *settings);
    if (chain) write_back(chain, hunks);
    char* out = static_cast<char*>(malloc(padding.size() + 1));
    if (out) memcpy(out, padding.c_str(), padding.size() + 1);
    return out;
}
