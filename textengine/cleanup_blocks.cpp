// SPDX-License-Identifier: MIT
// Paragraphs unwrapped, the metadata block aligned, pipe tables normalised. Each block
// is rewritten as 16-bit units so that the placeholders that protect hard breaks,
// sentence spaces and escaped pipes are values no byte of the note can take.
#include "processor/token_types.h"
#include "textengine/cleanup.h"
#include "textengine/cleanup_internal.h"
#include "textengine/line_scanners.h"

#include <string>
#include <vector>

using namespace cleanup;

namespace {

// Each marker is held as a one-unit string because replace_all works on strings. A cleaner swaps a
// protected sequence for its marker, runs the replacements that would damage it, then swaps it
// back before narrowing.
const Wide kHardBreak(1, kHardBreakMarker);
const Wide kEscapedBreak(1, kEscapedBreakMarker);
const Wide kSentence(1, kSentenceMarker);
const Wide kEscapedPipe(1, kEscapedPipeMarker);

// Each number in turn makes a pass that turns that many spaces into one, so larger numbers go
// first. Replacing separate matches once per pass, {8, 4, 2, 2} takes seven spaces to four, then
// two, then one.
void collapse_spaces(Wide& w, std::initializer_list<int> runs) {
    for (int n : runs)
        replace_all(w, Wide(static_cast<size_t>(n), u' '), u" ");
}

// Joins the block's lines with single spaces but keeps hard breaks. "one\n> two  \nthree\n"
// becomes "one two  \nthree\n": the quote mark goes, the first line end turns into a space, and
// the two-space break is restored from its marker.
std::string clean_paragraph(std::string_view bytes) {
    Wide w = widen(bytes);
    const bool crlf = w.find(u"\r\n") != Wide::npos;
    replace_all(w, u"\r\n", u"\n");
    // The block's last line end is set aside; otherwise the join below would make it a space and
    // run the block into the one after it.
    const bool final_lf = !w.empty() && w.back() == u'\n';
    if (final_lf) w.pop_back();
    // Quote marks are found by the line end before them, so this must run before line ends are
    // marked or joined. Halving lengths cover the counts between: three marks lose two, then one.
    for (std::u16string_view quotes : {u"\n>>>>>>>>", u"\n>>>>", u"\n>>", u"\n>"})
        replace_all(w, quotes, u"\n");
    // Hard breaks are marked before sentence spaces: in "x.  \n" the sentence marker would
    // otherwise take the first space and leave too few for a break.
    replace_all(w, u"  \n", kHardBreak);
    replace_all(w, u"\\\n", kEscapedBreak);
    // The marker takes in the first space after a full stop, so "a.  b" keeps its two spaces while
    // "a  b" is reduced to one.
    replace_all(w, u". ", kSentence);
    replace_all(w, u"\n", u" ");
    collapse_spaces(w, {8, 4, 2, 2});
    replace_all(w, kHardBreak, u"  \n");
    replace_all(w, kEscapedBreak, u"\\\n");
    replace_all(w, kSentence, u". ");
    if (final_lf) w.push_back(u'\n');
    // A single CRLF anywhere in the block makes all of its line ends CRLF on the way out.
    if (crlf) replace_all(w, u"\n", u"\r\n");
    return narrow(w);
}

bool is_blank_line(std::string_view line) {
    for (char c : line)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
    return true;
}

size_t skip_blanks(std::string_view s, size_t i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    return i;
}

// Gives every key line the form key, colon, tab, value, and every other non-blank line a leading
// tab. The spacing passes then run over the whole block at once.
std::string clean_metadata(std::string_view bytes) {
    std::string out;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t end = bytes.find('\n', pos);
        end = end == std::string_view::npos ? bytes.size() : end + 1;
        // Copied into a string because the scanner takes a C string, which a view into the block
        // cannot supply for one line.
        const std::string line(bytes.substr(pos, end - pos));
        pos = end;
        if (is_blank_line(line)) {
            out += line;
            continue;
        }
        // The first colon splits the line and later ones stay in the value: "time : 10:30" becomes
        // "time:\t10:30".
        const size_t colon = line.find(':');
        if (scan_metadata_line(line.c_str()) > 0 && colon != std::string::npos) {
            size_t key_end = colon;
            while (key_end > 0 && (line[key_end - 1] == ' ' || line[key_end - 1] == '\t'))
                --key_end;
            out.append(line, 0, key_end);
            out += ":\t";
            out.append(line, skip_blanks(line, colon + 1), std::string::npos);
        } else {
            out += '\t';
            out.append(line, skip_blanks(line, 0), std::string::npos);
        }
    }
    Wide w = widen(out);
    collapse_spaces(w, {16, 8, 4, 2});
    // Trailing spaces are removed before two are added to each line end, so a block that already
    // has them does not gain more when cleaned again.
    replace_all(w, u" \n", u"\n");
    replace_all(w, u"\n", u"  \n");
    return narrow(w);
}

bool is_blank_or_line_end(char16_t c) {
    return c == u'\t' || c == u'\n' || c == u'\r' || c == u' ';
}

// Puts a tab before each run of pipes and a space after it. "a | b" becomes "a\t| b", and "a||b"
// becomes "a\t\t|| b", where the second tab stands for the second pipe.
std::string clean_table(std::string_view bytes) {
    Wide w = widen(bytes);
    // Escaped pipes are hidden first so that the scan for runs does not take them for cell
    // borders.
    replace_all(w, u"\\|", kEscapedPipe);
    // Tabs from an earlier cleanup become spaces here and are collapsed with the rest, so they do
    // not pile up when the command is repeated.
    replace_all(w, u"\t", u" ");
    collapse_spaces(w, {16, 8, 4, 2});
    replace_all(w, u" \n", u"\n");
    replace_all(w, u"\n", u"  \n");

    // Every run of pipes: a tab before it (a space there becomes the tab), one more tab
    // for every further pipe of the run, and a space after it before the cell's text.
    Wide out;
    out.reserve(w.size() + w.size() / 2);
    for (size_t i = 0; i < w.size();) {
        if (w[i] != u'|') {
            out.push_back(w[i++]);
            continue;
        }
        size_t run_end = i + 1;
        while (run_end < w.size() && w[run_end] == u'|')
            ++run_end;
        // Once past the first unit, `out` holds at least one unit, so back() is valid.
        if (i > 0) {
            const char16_t before = out.back();
            if (before == u' ')
                out.back() = u'\t';
            else if (before != u'\t' && before != u'\n' && before != u'\r' && before != u'|')
                out.push_back(u'\t');
        }
        out.append(run_end - i - 1, u'\t');
        out.append(run_end - i, u'|');
        if (run_end < w.size() && !is_blank_or_line_end(w[run_end])) out.push_back(u' ');
        i = run_end;
    }
    replace_all(out, u"   \n", u"  \n");
    // A row that starts with a space before its pipe, or with two pipes, has picked up a tab by
    // now. It is dropped here after a line end, and on the next line at the start of the table.
    replace_all(out, u"\n\t|", u"\n|");
    if (!out.empty() && out.front() == u'\t') out.erase(0, 1);
    replace_all(out, kEscapedPipe, u"\\|");
    return narrow(out);
}

// The blocks a worker rewrites, in text order, as spans of the parsed text and their new
// bytes; put together with the text between them in one pass once the walk is done, so
// that a note of many blocks moves its tail once rather than twice a block.
struct Rewrites {
    struct Edit {
        uint64_t start, length;
        std::string bytes;
    };
    std::vector<Edit> edits;
    int64_t delta = 0;

    // Cleans the block now but only records the result, leaving the text and the tree's offsets as
    // they were. `delta` sums the length changes for the caller's span.
    void add(const DString* d, const token* block, std::string (*cleaner)(std::string_view)) {
        const uint64_t at = block->start;
        const uint64_t done = edits.empty() ? 0 : edits.back().start + edits.back().length;
        // Keeps the edits sorted and apart, which apply() relies on: a block that starts before
        // the last edit ends is left out.
        if (at < done || at > d->length) return;
        const uint64_t n = block->len > d->length - at ? d->length - at : block->len;
        std::string cleaned = cleaner(std::string_view(d->text + at, n));
        delta += static_cast<int64_t>(cleaned.size()) - static_cast<int64_t>(n);
        edits.push_back({at, n, std::move(cleaned)});
    }

    // Copies the untouched text between edits and the new bytes in turn. All offsets refer to the
    // old text, so it is read in full into `out` before being emptied.
    void apply(DString* d) const {
        if (edits.empty()) return;
        std::string out;
        out.reserve(static_cast<size_t>(static_cast<int64_t>(d->length) + delta));
        uint64_t from = 0;
        for (const Edit& e : edits) {
            out.append(d->text + from, e.start - from);
            out += e.bytes;
            from = e.start + e.length;
        }
        out.append(d->text + from, d->length - from);
        d->length = 0;
        d->text[0] = '\0';
        d_string_append_c_array(d, out.data(), out.size());
    }
};

bool is_atx(uint16_t type) {
    return type >= BLOCK_H1 && type <= BLOCK_H6;
}

// Walks the blocks from `first` through `last`, rewriting those `pick` chooses.
template <typename Visit> void walk_blocks(token* first, token* last, Visit visit) {
    struct Resume {
        token* next;
        token* stop;
    };
    // An explicit stack replaces recursion. The outer level stops at the block after `last`, or at
    // the end of the chain when `last` is null; nested levels run to the end of their chain.
    std::vector<Resume> resume{{first, last ? last->next : nullptr}};
    while (!resume.empty()) {
        token* t = resume.back().next;
        if (!t || t == resume.back().stop) {
            resume.pop_back();
            continue;
        }
        // The sibling is stored before the visit, because pushing a child level changes what
        // back() refers to.
        resume.back().next = t->next;
        // The visitor returns the first block of a level to enter, or null to pass over what lies
        // inside.
        token* enter = visit(t);
        if (enter) resume.push_back({enter, nullptr});
    }
}

template <typename Work>
void block_worker(orv_engine* e, uint64_t location, uint64_t length, uint64_t* replaced_location,
                  uint64_t* replaced_length, uint64_t* new_length, uint64_t* utf16_location,
                  uint64_t* utf16_length, Work work) {
    Blocks b = blocks_of_interest(e, location, length);
    if (b.first) {
        Rewrites rewrites;
        if (!work(b, rewrites)) {
            // A worker that refuses the blocks resets the span, which is then reported as nothing
            // to do.
            b.span = Span{};
        } else {
            // The tree points into the text: the text changes only once the walk is done.
            rewrites.apply(orv_engine_d_string(e));
            b.span.new_length = static_cast<uint64_t>(
                static_cast<int64_t>(b.span.replaced_length) + rewrites.delta);
        }
        // The tree still describes the old text, so it is dropped once the edits are in.
        orv_engine_reset(e);
    }
    report(b.span, replaced_location, replaced_length, new_length, utf16_location, utf16_length);
}

} // namespace

void orv_engine_cleanup_paragraphs(orv_engine* e, uint64_t location, uint64_t length,
                                   uint64_t* replaced_location, uint64_t* replaced_length,
                                   uint64_t* new_length, uint64_t* utf16_location,
                                   uint64_t* utf16_length) {
    block_worker(e, location, length, replaced_location, replaced_length, new_length,
                 utf16_location, utf16_length, [e](Blocks& b, Rewrites& rewrites) {
                     walk_blocks(b.first, b.last, [&](token* t) -> token* {
                         if (t->type == BLOCK_PARA || is_atx(t->type)) {
                             rewrites.add(orv_engine_d_string(e), t, clean_paragraph);
                             return nullptr;
                         }
                         // A tight item may hold its text directly rather than in a paragraph, so
                         // its first child is cleaned as if it were one.
                         if (t->type == BLOCK_LIST_ITEM_TIGHT && t->child &&
                             t->child->type != BLOCK_PARA) {
                             // The item's first line alone: a nested list after it keeps
                             // its own lines.
                             rewrites.add(orv_engine_d_string(e), t->child, clean_paragraph);
                             return t->child->next;
                         }
                         return is_block_container(t->type) ? t->child : nullptr;
                     });
                     return true;
                 });
}

void orv_engine_cleanup_meta(orv_engine* e, uint64_t location, uint64_t length,
                             uint64_t* replaced_location, uint64_t* replaced_length,
                             uint64_t* new_length, uint64_t* utf16_location,
                             uint64_t* utf16_length) {
    block_worker(e, location, length, replaced_location, replaced_length, new_length,
                 utf16_location, utf16_length, [e](Blocks& b, Rewrites& rewrites) {
                     // Only a metadata block at the head of the blocks found is handled; with
                     // anything else there, the command does nothing.
                     if (b.first->type != BLOCK_META) return false;
                     rewrites.add(orv_engine_d_string(e), b.first, clean_metadata);
                     return true;
                 });
}

void orv_engine_cleanup_tables(orv_engine* e, uint64_t location, uint64_t length,
                               uint64_t* replaced_location, uint64_t* replaced_length,
                               uint64_t* new_length, uint64_t* utf16_location,
                               uint64_t* utf16_length) {
    block_worker(e, location, length, replaced_location, replaced_length, new_length,
                 utf16_location, utf16_length, [e](Blocks& b, Rewrites& rewrites) {
                     walk_blocks(b.first, b.last, [&](token* t) -> token* {
                         // A table is rewritten as one block and not entered; containers are
                         // searched for tables nested in them.
                         if (t->type == BLOCK_TABLE) {
                             rewrites.add(orv_engine_d_string(e), t, clean_table);
                             return nullptr;
                         }
                         return is_block_container(t->type) ? t->child : nullptr;
                     });
                     return true;
                 });
}
