// SPDX-License-Identifier: MIT
// Bold, Italic and Make Link. Emphasis and strong are toggles: markers go around the
// words of each prose block inside the range (never around block markup), markers of
// the same kind already there are taken away instead of nested.
#include "textengine/inline_commands.h"

#include "processor/token.h"
#include "processor/token_types.h"
#include "textengine/command_engine.h"
#include "textengine/command_parse.h"
#include "textengine/command_edits.h"
#include "textengine/glyphwork.h"
#include "textengine/heap_copy.h"
#include "textengine/replace_batch.h"
#include "textengine/selection_driver.h"
#include "textengine/small_stack.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool is_blank_or_line_end(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_marker(unsigned char c) {
    return c == '*' || c == '_';
}

// The adjustment, also telling whether adjacent markers before the range were taken in.
void adjust_range(const DString* text, uint64_t* location, uint64_t* length, uint64_t* leading,
                  uint64_t* trailing, bool* moved_back) {
    const auto* t = reinterpret_cast<const unsigned char*>(text->text);
    const uint64_t size = text->length;
    uint64_t loc = *location > size ? size : *location;
    uint64_t len = *length > size - loc ? size - loc : *length;
    if (len != 0) {
        while (len > 0 && is_blank_or_line_end(t[loc])) {
            ++loc;
            --len;
        }
        while (len > 0 && is_blank_or_line_end(t[loc + len - 1]))
            --len;
    }
    const uint64_t trimmed = loc;
    while (loc > 0 && is_marker(t[loc - 1])) {
        --loc;
        ++len;
    }
    if (moved_back) *moved_back = loc != trimmed;
    while (len < size - loc && is_marker(t[loc + len]))
        ++len;
    uint64_t lead = 0, trail = 0;
    while (lead < len && is_marker(t[loc + lead]))
        ++lead;
    while (trail < len && is_marker(t[loc + len - 1 - trail]))
        ++trail;
    *location = loc;
    *length = len;
    if (leading) *leading = lead;
    if (trailing) *trailing = trail;
}

// Erases up to `width` bytes at a position of `d` that may lie outside it (a span that
// starts before the range); returns how many bytes went.
int64_t erase_inside(DString* d, int64_t position, int64_t width) {
    if (position < 0 || static_cast<uint64_t>(position) >= d->length) return 0;
    const uint64_t rest = d->length - static_cast<uint64_t>(position);
    const uint64_t n = static_cast<uint64_t>(width) < rest ? static_cast<uint64_t>(width) : rest;
    d_string_erase(d, static_cast<size_t>(position), n);
    return static_cast<int64_t>(n);
}

// Spans and links a walk holds open without the heap: nesting deeper is rare in prose.
constexpr size_t kSpansHeld = 8;

// The spans of the wanted types that meet the range lose their delimiters. Positions
// after a removal shift by what was actually removed, so a span that starts before the
// range (its opening delimiter is not in `d`) does not throw the later positions off.
void strip_spans(DString* d, token* first, bool strong, bool emph, int64_t* offset,
                 uint64_t location, uint64_t length) {
    struct Resume {
        token* next;
        int64_t closing_removed;
    };
    SmallStack<Resume, kSpansHeld> resume;
    const uint64_t end = length > UINT64_MAX - location ? UINT64_MAX : location + length;
    const auto base = static_cast<int64_t>(location);
    token* t = first;
    while (t || !resume.empty()) {
        if (!t) {
            *offset -= resume.top().closing_removed;
            t = resume.top().next;
            resume.pop();
            continue;
        }
        if (t->start >= end) {
            // Siblings follow each other in the text: the rest of this chain lies after the
            // range, and so do their children. A word in a long paragraph would otherwise
            // walk every token after it.
            t = nullptr;
            continue;
        }
        const bool wanted =
            (t->type == PAIR_STRONG && strong) || (t->type == PAIR_EMPHASIS && emph);
        if (!wanted) {
            if (t->child) {
                resume.push({t->next, 0});
                t = t->child;
            } else {
                t = t->next;
            }
            continue;
        }
        const uint64_t t_end = static_cast<uint64_t>(t->start) + t->len;
        if (!(t->start < end && location < t_end)) {
            t = t->next;
            continue;
        }
        const int64_t w = t->type == PAIR_STRONG ? 2 : 1;
        const int64_t closing =
            erase_inside(d, static_cast<int64_t>(t_end) - base - w + *offset, w);
        const int64_t opening = erase_inside(d, static_cast<int64_t>(t->start) - base + *offset, w);
        *offset -= opening;
        resume.push({t->next, closing});
        t = t->child;
    }
}

void insert_clamped(DString* d, uint64_t position, std::string_view s) {
    if (s.empty()) return;
    if (position > d->length) position = d->length;
    d_string_insert_c_array(d, position, s.data(), s.size());
}

} // namespace

void orv_adjust_range_for_adding_markup(const DString* text, uint64_t* location, uint64_t* length,
                                        uint64_t* leading, uint64_t* trailing) {
    if (!text || !location || !length) return;
    adjust_range(text, location, length, leading, trailing, nullptr);
}

void strip_marker(DString* d, token* first, unsigned short type, int64_t* offset, uint64_t location,
                  uint64_t length) {
    if (!d || !offset || (type != PAIR_STRONG && type != PAIR_EMPHASIS)) return;
    strip_spans(d, first, type == PAIR_STRONG, type == PAIR_EMPHASIS, offset, location, length);
}

void strip_strong(DString* d, token* block, uint64_t location, uint64_t length) {
    if (!block) return;
    int64_t offset = 0;
    strip_marker(d, block->child, PAIR_STRONG, &offset, location, length);
}

void strip_emph(DString* d, token* block, uint64_t location, uint64_t length) {
    if (!block) return;
    int64_t offset = 0;
    strip_marker(d, block->child, PAIR_EMPHASIS, &offset, location, length);
}

namespace {

// A text and its parse, made when first asked for and shared by the ranges of one
// command: a range's fragment search starts at the block the previous one left.
class ParsedText {
  public:
    // `ownEngine`: the engine serves this parse alone, so the tree may stay in it, its
    // tokens taken from the engine's arena and let go with it rather than one by one.
    explicit ParsedText(orv_engine* engine, bool ownEngine = false) : engine_(engine), ownEngine_(ownEngine) {}
    // The object's kept parse, its tree already in the engine: blocks are found through
    // its index.
    explicit ParsedText(KeptCommandParse* kept, orv_engine* engine)
        : engine_(engine), ownEngine_(true), parsedInEngine_(true), kept_(kept) {}
    // Only the blocks of bytes [start, start + length) are parsed (none but top-level
    // blocks may start there).
    ParsedText(orv_engine* engine, uint64_t start, uint64_t length)
        : engine_(engine), ownEngine_(false), start_(start), length_(length) {}
    const DString* text() const { return orv_engine_d_string(engine_); }
    // The parse's top-level blocks (parsed when first asked for).
    token* blocks() {
        if (!root()) search_start(start_);
        return root() ? root()->child : nullptr;
    }
    // Where the fragment search for a range at `location` starts (NULL: nothing parsed).
    token* search_start(uint64_t location) {
        if (kept_) {
            token* found = kept_->blockAt(location);
            return found || (root() && root()->child) ? found : root();
        }
        if (!root()) {
            if (ownEngine_) {
                orv_engine_parse_string(engine_);
                parsedInEngine_ = true;
            } else {
                root_.reset(orv_engine_parse_substring(engine_, start_, length_));
            }
            // The ranges come from the last to the first: the search starts at the end.
            cursor_ = root() ? token_chain_last(root()->child) : nullptr;
            if (!cursor_) return root();
        }
        if (!cursor_) return nullptr;
        token* found = fragment_search_start(cursor_, location);
        if (found) cursor_ = found;
        return found;
    }
    // The text is the object's only before this offset (later edits are not in it): a
    // result that reads from there on must come from a fresh copy.
    uint64_t valid_end = UINT64_MAX;
    // Has the blocks a range at `location` reads loaded (the kept parse's only: another
    // is made while the command runs, its blocks fresh in the cache).
    void warm(uint64_t location) {
        if (kept_) kept_->warm(location);
    }
    // Forgets the parse: the text changed.
    void reset() {
        root_.reset();
        if (parsedInEngine_) orv_engine_reset(engine_);
        parsedInEngine_ = false;
        cursor_ = nullptr;
    }

  private:
    token* root() const { return parsedInEngine_ ? orv_engine_root(engine_) : root_.get(); }

    orv_engine* engine_;
    bool ownEngine_;
    uint64_t start_ = 0, length_ = D_STRING_TO_END;
    bool parsedInEngine_ = false;
    KeptCommandParse* kept_ = nullptr;
    TokenPtr root_;
    token* cursor_ = nullptr;
};

// What wrapping a range's fragments works in, kept from range to range by a command over
// many: a string for the result and a stack for the fragments, instead of two mallocs and a
// copy of the result for each range.
struct WrapScratch {
    DStringPtr result = make_d_string("");
    FragmentStackPtr fragments{stack_new(0)};
};

// The range's text with its fragments wrapped, in scratch.result; false when the range is
// not in the text, or (with `stale`) when the parse no longer holds what it reads.
bool wrap_fragments(ParsedText& parsed, uint64_t* location, uint64_t* length, uint64_t* sel_location,
                    uint64_t* sel_length, const char* opening, const char* closing, bool strong, bool emph,
                    bool* stale, WrapScratch& scratch);

} // namespace

char* orv_string_by_wrapping_fragments(orv_engine* e, uint64_t* location, uint64_t* length,
                                       uint64_t* sel_location, uint64_t* sel_length,
                                       const char* opening, const char* closing, bool strong,
                                       bool emph) {
    if (!e || !orv_engine_d_string(e)) return nullptr;
    ParsedText parsed(e);
    WrapScratch scratch;
    if (!scratch.result || !scratch.fragments ||
        !wrap_fragments(parsed, location, length, sel_location, sel_length, opening, closing, strong, emph,
                        nullptr, scratch))
        return nullptr;
    return heap_copy(d_string_view(scratch.result.get()));
}

namespace {

bool wrap_fragments(ParsedText& parsed, uint64_t* location, uint64_t* length, uint64_t* sel_location,
                    uint64_t* sel_length, const char* opening, const char* closing, bool strong, bool emph,
                    bool* stale, WrapScratch& scratch) {
    if (!location || !length || !sel_location || !sel_length) return false;
    const DString* text = parsed.text();
    if (*location > text->length || *length > text->length - *location) return false;
    DString* result = scratch.result.get();
    result->length = 0;
    result->text[0] = '\0';
    stack* fragments = scratch.fragments.get();
    orv_fragment_stack_clear(fragments);
    *sel_location = *location;
    *sel_length = *length;
    const bool caret = *length == 0;

    uint64_t loc = *location, len = *length, lead = 0, trail = 0;
    bool moved_back = false;
    adjust_range(text, &loc, &len, &lead, &trail, &moved_back);
    if (stale && loc + len + 1 >= parsed.valid_end) {
        *stale = true;
        return false;
    }
    std::string_view open = opening ? opening : "", close = closing ? closing : "";
    uint64_t o = open.size(), c = close.size();

    // Markers of this kind already there: they go and none come.
    if (lead > 0 && lead == trail && len >= o + c) {
        const bool only_markers = lead == len;
        if ((only_markers && (lead == 6 || lead == 2 * o)) ||
            (!only_markers && (lead == 3 || lead == o))) {
            open = close = "";
            o = c = 0;
        }
    }

    auto finish = [&](std::string_view bytes, uint64_t sel_loc) {
        *location = loc;
        *length = len;
        *sel_location = sel_loc;
        *sel_length = 0;
        d_string_append_c_array(result, bytes.data(), bytes.size());
        return true;
    };
    if (caret) {
        if (len == 0) return finish(std::string(open) + std::string(close), loc + o);
        if (!moved_back && (lead == 3 || lead == c)) {
            // The caret steps over the closing marker in front of it.
            const uint64_t sel = *sel_location + c;
            len = 0;
            return finish("", sel);
        }
        if (len == 6 && (strong || emph)) {
            if (strong) {
                loc += 1;
                len = 4;
            } else {
                loc += 2;
                len = 2;
            }
            return finish("", loc);
        }
        if (len == 4) {
            if (strong) return finish("", loc);
            loc += 2;
            len = 0;
        } else if (len == 2) {
            if (emph) return finish("", loc);
            loc += 1;
            len = 0;
        }
    }

    if (token* first = parsed.search_start(loc))
        parse_tokens_for_fragments(first, fragments, text->text, loc, len);
    if (stale) {
        // The result reads the range, the markers next to it and the prose blocks it
        // meets; the line end after them keeps a block from changing unseen.
        uint64_t reach = loc + len + 1;
        for (size_t i = 0; i < fragments->size; ++i) {
            const token* block = static_cast<token*>(fragments->item[i])->child;
            reach = std::max<uint64_t>(reach, static_cast<uint64_t>(block->start) + block->len);
        }
        if (reach >= parsed.valid_end) {
            *stale = true;
            return false;
        }
    }

    d_string_append_c_array(result, text->text + loc, len);
    bool wrapped = false;
    // Where the text inside the markers begins (after the first fragment's opening
    // marker) and ends (before the last fragment's closing marker): edits made after
    // the last closing marker went in all lie before it.
    uint64_t inside_start = 0, last_close = 0, length_after_close = 0;
    for (size_t i = fragments->size; i-- > 0;) {
        auto* fragment = static_cast<token*>(fragments->item[i]);
        if (fragment_is_empty(fragment)) continue;
        const uint64_t start = fragment->start - loc;
        const uint64_t end = std::min<uint64_t>(start + fragment->len, result->length);
        insert_clamped(result, end, close);
        if (!wrapped) {
            last_close = end;
            length_after_close = result->length;
        }
        int64_t offset = 0;
        strip_spans(result, fragment->child->child, strong, emph, &offset, loc, len);
        insert_clamped(result, start, open);
        inside_start = std::min<uint64_t>(start, result->length) + o;
        wrapped = true;
    }
    const bool none = fragments->size == 0;

    if (none) {
        d_string_prepend(result, std::string(open).c_str());
        d_string_append_c_array(result, close.data(), close.size());
        inside_start = o;
        last_close = result->length - c;
        length_after_close = result->length;
        wrapped = true;
    }
    *location = loc;
    *length = len;
    if (wrapped) {
        // The selection is the text inside the new markers, also when the first block's
        // markup (a list marker, a header's hashes) comes before them.
        const int64_t moved =
            static_cast<int64_t>(result->length) - static_cast<int64_t>(length_after_close);
        const int64_t end = static_cast<int64_t>(last_close) + moved;
        uint64_t inside_end = end < 0 ? 0 : static_cast<uint64_t>(end);
        if (inside_end > result->length) inside_end = result->length;
        if (inside_start > inside_end) inside_start = inside_end;
        *sel_location = loc + inside_start;
        *sel_length = inside_end - inside_start;
    } else {
        // Fragments that all lie in block markup add no markers: the text stays selected.
        *sel_location = loc;
        *sel_length = result->length;
    }
    return true;
}

} // namespace

namespace {

uint64_t block_end(const token* t) {
    return static_cast<uint64_t>(t->start) + t->len;
}

// The parse a toggle reads: of a copy, since the object's text changes only through
// gw_replace. Ranges edited from the last to the first share it, as the text before the
// lowest edit so far is still the copy's. A range whose blocks reach that edit reads a
// parse of the text as it now is: of its own top-level blocks when the edits left their
// structure as it was, else of a fresh copy of the whole text.
class MarkupSource {
  public:
    explicit MarkupSource(_Glyphwork* gw) : gw_(gw) {}
    ParsedText* parsed() {
        if (!parsed_) refresh();
        return parsed_.get();
    }
    void refresh() {
        parsed_.reset();
        made_.clear();
        gw_flush_replace_batch(gw_); // the parse is of the whole text
        // The object's kept parse, when the text is still the one it was made from (a
        // command run again after an undo); else it parses the text as it now is.
        KeptCommandParse* kept = gw_kept_command_parse(gw_);
        if (orv_engine* engine = kept ? kept->current(gw_) : nullptr)
            parsed_ = std::make_unique<ParsedText>(kept, engine);
    }
    WrapScratch& scratch() { return scratch_; }
    // The next range's blocks, loaded while this range is edited.
    void warm(uint64_t location) {
        if (parsed_) parsed_->warm(location);
    }
    void edited_at(uint64_t location) {
        if (parsed_) parsed_->valid_end = std::min(parsed_->valid_end, location);
    }
    // An edit made since the copy: `replaced` bytes of the text became `length` bytes.
    void made(range replaced, uint64_t length) {
        made_.push_back({replaced.location, replaced.length, length});
        copiedBefore_ = std::min(copiedBefore_, replaced.location);
    }

    // A parse of the text as it now is, of the top-level blocks from the one before
    // the range at `location` through the one after the lowest edit; NULL when the edits
    // changed those blocks (their number, kinds or bounds), and the whole text must be
    // parsed again.
    ParsedText* blocks_at(uint64_t location, uint64_t length) {
        if (!parsed_ || made_.empty()) return nullptr;
        token* first = parsed_->search_start(location);
        const uint64_t lowest = made_.back().location; // the edits come last first
        if (!first || first->start >= lowest) return nullptr;
        // One block before: markers next to the range may take it back over a block's start.
        if (first->prev()) first = first->prev();
        token* last = first;
        while (last && block_end(last) <= lowest)
            last = last->next;
        if (!last) return nullptr;
        // One block more: an edit at the end of a block may join it to the next one.
        const bool beyond = last->next != nullptr;
        if (beyond) last = last->next;
        bool fits = true;
        const uint64_t start = first->start;
        const uint64_t end = beyond ? moved(block_end(last), fits) : UINT64_MAX;
        if (!fits) return nullptr;

        local_.reset();
        localEngine_.reset();
        // The copy ends with the extra block, or with the range when it reaches further:
        // whatever of the text after that a range reads makes its result stale, and a
        // copy of the megabyte after an edit near a note's start, made again for each
        // later range whose blocks hold an edit, cost more than the parse.
        const uint64_t to = beyond ? std::max(end, location + length) : UINT64_MAX;
        DString* copy = copy_text(localCopy_, to);
        if (!copy) return nullptr;
        // Its tokens come from an arena of the object's pool and go with it, not one by one.
        localEngine_.emplace(gw_, copy);
        if (!*localEngine_) return nullptr;
        const uint64_t size = localCopy_->length;
        local_ = std::make_unique<ParsedText>(localEngine_->get(), start, std::min(end, size) - start);
        token* n = local_->blocks();
        for (token* o = first; o != last->next; o = o->next, n = n->next) {
            if (!n || n->type != o->type || n->start != moved(o->start, fits) ||
                block_end(n) != moved(block_end(o), fits) || !fits)
                return nullptr;
        }
        // A parse that stops at a block's end may close with an empty block of no bytes.
        if (n && n->type == BLOCK_EMPTY && n->len == 0) n = n->next;
        if (n) return nullptr;
        // What follows the extra block was not parsed: a range that reads up to it needs more.
        local_->valid_end = beyond ? end : UINT64_MAX;
        return local_.get();
    }

  private:
    struct Made {
        uint64_t location, length, new_length;
    };

    // Where an offset of the copy lies in the text now; `fits` turns false when an edit
    // spans it.
    uint64_t moved(uint64_t offset, bool& fits) const {
        int64_t shift = 0;
        for (const Made& m : made_) {
            if (m.location >= offset) continue;
            if (m.length > offset - m.location) fits = false;
            shift += int64_t(m.new_length) - int64_t(m.length);
        }
        return uint64_t(int64_t(offset) + shift);
    }

    // A copy of the text as it now is, up to byte `to`, in `buffer`. The buffer is kept
    // from copy to copy: freeing and taking a megabyte anew for each costs more than the
    // copying, and the edits since the last copy all lie after the lowest of them, so only
    // the text from there on is copied again. The edits held so far go into the copy, not
    // yet into the text: splicing them there would move everything after the lowest of
    // them once for each copy, and again for each later one.
    DString* copy_text(DStringPtr& buffer, uint64_t to) {
        uint64_t from = 0;
        if (!buffer) {
            buffer = make_d_string("");
            if (!buffer) return nullptr;
        } else {
            from = std::min<uint64_t>(copiedBefore_, buffer->length);
        }
        buffer->length = from;
        buffer->text[from] = '\0';
        const uint64_t size = std::min(to, gw_batched_length(gw_));
        if (size > from) d_string_reserve(buffer.get(), size - from);
        gw_append_batched_text_from(gw_, buffer.get(), from, to);
        copiedBefore_ = buffer->length;
        return buffer.get();
    }

    _Glyphwork* gw_;
    // The whole text's parse, whose tokens stay in the object's kept engine.
    std::unique_ptr<ParsedText> parsed_;
    std::vector<Made> made_; // edits since the copy, from the last in the text to the first
    DStringPtr localCopy_;
    uint64_t copiedBefore_ = 0; // the local copy's bytes before this are the text's as it now is
    std::optional<PooledCommandEngine> localEngine_;
    std::unique_ptr<ParsedText> local_;
    WrapScratch scratch_;
};

void add_markup(_Glyphwork* gw, MarkupSource& source, unsigned short type, uint64_t location,
                uint64_t length) {
    range r{location, length};
    if (!gw_validate_range(gw, &r)) {
        gw_flag_action_halted(gw);
        return;
    }
    const char* marker = type == PAIR_STRONG ? (gw->options & GLYPH_ORV_STRONG_UNDER ? "__" : "**")
                                             : (gw->options & GLYPH_ORV_EMPH_UNDER ? "_" : "*");
    WrapScratch& scratch = source.scratch();
    if (!scratch.result || !scratch.fragments) return;
    bool wrapped = false;
    uint64_t loc = 0, len = 0, sel_loc = 0, sel_len = 0;
    // The shared parse; where an earlier range's edit lies in what this one reads, a parse
    // of its blocks as they now are; failing that, of the whole text again.
    for (int attempt = 0; attempt < 3 && !wrapped; ++attempt) {
        ParsedText* parsed = attempt == 1 ? source.blocks_at(r.location, r.length) : source.parsed();
        if (!parsed && attempt != 1) return;
        if (!parsed) {
            source.refresh();
            continue;
        }
        loc = r.location;
        len = r.length;
        bool stale = false;
        wrapped = wrap_fragments(*parsed, &loc, &len, &sel_loc, &sel_len, marker, marker, type == PAIR_STRONG,
                                 type == PAIR_EMPHASIS, &stale, scratch);
        if (!stale) break;
        if (attempt == 1) source.refresh();
    }
    if (!wrapped) return;
    source.edited_at(loc);
    // The result's bytes up to its first NUL, as a copy of it gave them.
    const DString* result = scratch.result.get();
    range left = gw_replace(gw, loc, len, result->text, strnlen(result->text, result->length));
    if (range_is_not_found(left)) return;
    source.made(gw->replaced_range, gw->inserted_range.length);
    gw->selection = range{sel_loc, sel_len};
}

void add_markup_to_selections(_Glyphwork* gw, unsigned short type) {
    MarkupSource source(gw);
    gw_edit_each_selection(
        gw, [gw, &source, type](range r) { add_markup(gw, source, type, r.location, r.length); },
        [&source](range next) { source.warm(next.location); });
}

} // namespace

void add_orv_markup_to_byte_range(_Glyphwork* gw, unsigned short type, uint64_t location,
                                  uint64_t length) {
    if (!gw || (type != PAIR_EMPHASIS && type != PAIR_STRONG)) return;
    CommandEdits command(gw);
    MarkupSource source(gw);
    add_markup(gw, source, type, location, length);
}

void add_orv_link_to_byte_range(_Glyphwork* gw, uint64_t location, uint64_t length) {
    if (!gw) return;
    range r{location, length};
    if (!gw_validate_range(gw, &r)) {
        gw_flag_action_halted(gw);
        return;
    }
    CommandEdits command(gw);
    std::string replacement;
    uint64_t caret = 0;
    if (r.length > 0) {
        replacement = "[";
        replacement.append(gw_dstring(gw)->text + r.location, r.length);
        replacement += "]()";
        caret = r.location + replacement.size() - 1;
    } else {
        replacement = gw->options & GLYPH_PLACEHOLDERS ? "[](%|)" : "[]()";
        caret = r.location + 1;
    }
    range left = gw_replace(gw, r.location, r.length, replacement.data(), replacement.size());
    if (range_is_not_found(left)) return;
    gw->selection = range{caret, 0};
}

void orv_add_emphasis_to_selections(_Glyphwork* gw) {
    if (gw) add_markup_to_selections(gw, PAIR_EMPHASIS);
}

void orv_add_strong_to_selections(_Glyphwork* gw) {
    if (gw) add_markup_to_selections(gw, PAIR_STRONG);
}

void orv_make_link_from_selections(_Glyphwork* gw) {
    gw_edit_each_selection(gw,
                           [gw](range r) { add_orv_link_to_byte_range(gw, r.location, r.length); });
}
