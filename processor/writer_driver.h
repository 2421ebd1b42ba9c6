// SPDX-License-Identifier: MIT
// The walk every format writer goes through. A writer brings its rule switch (what
// to write on entering a token and on leaving it), its escaper and its own state;
// the driver walks the token tree without recursion, keeps the blank-line state all
// formats share, passes over the tokens a rule consumed, and records where each
// token's output lies into a side array the caller owns. The tree is only read: a
// tree can be written twice, or by two writers, with the same output.
//
// A writer is any type with these two members:
//
//   // Writes what comes before t's children (or all of t). `mode` is the sub-writer
//   // the parent chose for its children (0 unless a rule chose another, e.g. code).
//   visit enter(writer_driver<W>& d, const token* t, uint8_t mode);
//   // Writes what comes after t's children; called only when enter returned
//   // visit::children.
//   void exit(writer_driver<W>& d, const token* t, uint8_t mode);
//
// Inside enter, the rule may tell the driver more about t (see "Inside a rule").
#pragma once

#include "processor/d_string.h"
#include "processor/limits.h"
#include "processor/marked_terms.h"
#include "processor/output_stream.h"
#include "processor/token.h"

#include <cstddef>
#include <concepts>
#include <cstdint>
#include <memory>
#include <vector>

// Where one token's output lies in the output buffer.
struct output_range {
    const token* t = nullptr;
    uint32_t start = 0;  // offset of the token's first output byte (saturated, token_offset)
    uint32_t len = 0;    // bytes of output, its children's included (saturated)
    bool hidden = false; // passed over by its parent's rule: nothing written, len 0
};

// The output ranges of one export, in the order the walk entered the tokens. The
// caller owns it (the preview keeps one per shown document) and hands it to the
// export; tokens consumed by a previous sibling's rule have no range unless that
// rule recorded one. Pointers stay those of the tree that was written.
class output_ranges {
public:
    void clear();
    const std::vector<output_range>& all() const { return ranges_; }
    // The range of `t`, or NULL when the walk did not reach it. The first call after
    // writing sorts an index by token (n log n); later calls are a binary search.
    const output_range* find(const token* t);

    // Recording, for the driver and for rules that write a token themselves.
    size_t open(const token* t, size_t start, bool hidden = false);
    void close(size_t index, size_t end);
    void record(const token* t, size_t start, size_t len);

private:
    std::vector<output_range> ranges_;
    std::vector<uint32_t> by_token_; // indexes into ranges_, sorted by token address
};

// What a rule's enter tells the driver.
enum class visit : uint8_t {
    done,     // t is written whole: no children, no exit
    children, // write t's children now (unless too deep), then call exit
};

template <class Writer>
class writer_driver {
public:
    // `marks`: the terms the search kept beside the paragraphs' texts (the engine's;
    // NULL or empty when there are none).
    writer_driver(Writer& writer, DString* out, const char* source,
                  output_ranges* ranges = nullptr, const marked_terms* marks = nullptr)
        : out(out), source(source), writer_(writer), ranges_(ranges),
          marks_(marks && !marks->empty() ? marks : nullptr), top_(nullptr) {}
    writer_driver(const writer_driver&) = delete;
    writer_driver& operator=(const writer_driver&) = delete;

    DString* const out;
    const char* const source;

    // Hands the output on in pieces while it is written, between tokens (see
    // output_stream.h); NULL: it stays whole in `out`. Not while ranges are recorded:
    // they are offsets into the whole output.
    void stream_to(output_stream* stream) {
        stream_ = ranges_ ? nullptr : stream;
        flush_at_ = stream_ ? stream_->flush_bytes() : SIZE_MAX;
    }
    // Where the output written so far ends in the whole document, what was handed on
    // included: for a rule that measures what it wrote across a walk of its own, which
    // may have handed on (and moved) what lay before.
    size_t position() const { return (stream_ ? stream_->handed_on() : 0) + out->length; }
    // While one lives, nothing is handed on: for a rule that edits what it wrote after
    // writing more through the walk (the table of contents trims an entry's blanks).
    class output_hold {
      public:
        explicit output_hold(unsigned& holds) : holds_(holds) { ++holds_; }
        ~output_hold() { --holds_; }
        output_hold(const output_hold&) = delete;
        output_hold& operator=(const output_hold&) = delete;

      private:
        unsigned& holds_;
    };
    [[nodiscard]] output_hold hold_output() { return output_hold(holds_); }
    // Hands the output on once it has reached flush_at_ and nothing holds it; held, looks
    // again once as much more is written. The walk calls it between tokens; a rule that
    // writes much in one go (a row of thousands of cells from its bytes) between pieces,
    // with only what it will not edit again before the call.
    void flush_if_due() {
        if (out->length < flush_at_) return;
        if (holds_) {
            flush_at_ = out->length + stream_->flush_bytes();
            return;
        }
        stream_->flush(out);
        flush_at_ = stream_->flush_bytes();
    }
    // Appends `n` bytes that one token writes as they are (a paragraph's text, which
    // may be all of a long note), handing the output on as it reaches flush_at_ when
    // streamed: written whole, a 10 KB paragraph held its copy and the buffer it grew to.
    void append_in_pieces(const char* bytes, size_t n) {
        while (stream_ && n > 0 && out->length + n > flush_at_) {
            // A byte at least: the stream keeps a tail it never hands on, which may
            // reach flush_at_ when pieces are that small, and a hold may have let the
            // output pass it.
            const size_t piece = flush_at_ > out->length ? flush_at_ - out->length : 1;
            d_string_append_bytes(out, bytes, piece);
            bytes += piece;
            n -= piece;
            flush_if_due();
        }
        d_string_append_bytes(out, bytes, n);
    }

    // Blank-line state: the line ends the output currently ends with. Starts at 2, so
    // that a document's first block gets no blank line before it.
    short pending_newlines = 2;
    // Appends line ends until the output ends with `n` of them.
    void pad(short n) {
        while (pending_newlines < n) {
            d_string_append_c(out, '\n');
            ++pending_newlines;
        }
    }

    // Writes the chain from `first` on (with every descendant) in `mode`. A rule may
    // call it from inside enter or exit to write another chain in place (a caption, a
    // note's text); the nesting it adds counts towards MAX_RECURSION_DEPTH.
    void write_chain(const token* first, uint8_t mode = 0) {
        run(first, nullptr, mode, nullptr, nullptr);
    }
    // Writes `t` and its descendants, not its siblings.
    void write_token(const token* t, uint8_t mode = 0) {
        if (t) run(t, t->next, mode, nullptr, nullptr);
    }
    // Writes the chain from `first` up to `stop` (not written; NULL: the chain's end),
    // passing over `hide_a` and `hide_b` as a rule's hide() would.
    void write_range(const token* first, const token* stop, uint8_t mode = 0,
                     const token* hide_a = nullptr, const token* hide_b = nullptr) {
        run(first, stop, mode, hide_a, hide_b);
    }

    // Inside a rule (enter, or exit for take_next):
    // - the entered token's children this rule passes over (consumed markers);
    void hide(const token* a, const token* b = nullptr) {
        asked_ = true;
        pending_.hide_a = a;
        pending_.hide_b = b;
    }
    // - the pair's opening marker (its first child) and that marker's mate;
    void hide_markers(const token* pair) {
        if (pair && pair->child) hide(pair->child, pair->child->mate());
    }
    // - the sub-writer its children are written with;
    void children_mode(uint8_t mode) {
        asked_ = true;
        pending_.mode = mode;
    }
    // - a word of the rule's own, set in enter and read again in exit (e.g. a setting
    //   to restore);
    int64_t& word() {
        asked_ = true;
        return pending_.word;
    }
    // - "this token takes its next siblings": the walk passes over the next `n`
    //   siblings of the entered (or, in exit, the exited) token; its rule wrote
    //   whatever of them it wanted (recording their ranges with record()).
    void take_next(unsigned n) {
        asked_ = true;
        pending_.take = n;
    }

    // Whether `t`, a child of the token whose children are being written, was hidden
    // by that token's rule.
    bool hidden(const token* t) const {
        return top_ && t && (t == top_->hide_a || t == top_->hide_b);
    }
    // Whether the walk would write `t` (the next sibling of the token being entered)
    // next in this chain: it is there, before the chain's end and not hidden. A rule
    // that writes it too then takes it (take_next).
    bool written_next(const token* t) const {
        return top_ && t && t != top_->stop && t != top_->hide_a && t != top_->hide_b;
    }

    // The range of a token a rule wrote itself, when ranges are recorded.
    void record(const token* t, size_t start, size_t len) {
        if (ranges_) ranges_->record(t, start, len);
    }
    bool recording() const { return ranges_ != nullptr; }
    // Tokens entered and not yet exited, the walk's current nesting.
    size_t depth() const { return depth_; }
    // Whether a chain written now (write_chain) is written at all: one nested deeper
    // than MAX_RECURSION_DEPTH is not.
    bool chain_fits() const { return depth_ < kMaxFrames; }
    // How many chains, each written from a rule of a token of the one before (the first
    // from the rule being run), are written: the last of them only up to its tokens'
    // rules, which write no chain deeper. 0 when chain_fits() is false.
    size_t chains_that_fit() const { return depth_ < kMaxFrames ? kMaxFrames - depth_ : 0; }
    // The entered token `up` levels above the one being written (0: its parent), or
    // NULL.
    const token* ancestor(size_t up = 0) const {
        for (size_t i = depth_; i-- > 0;)
            if (const frame& f = frame_at(i); f.owner && up-- == 0) return f.owner;
        return nullptr;
    }

private:
    // What a rule asked for the token being entered or exited.
    struct request {
        const token* hide_a = nullptr;
        const token* hide_b = nullptr;
        int64_t word = 0;
        unsigned take = 0;
        uint8_t mode = 0;
    };
    // One chain being written: the token that owns it (NULL for a chain written by
    // write_chain), the next token to write and where the chain stops.
    struct frame {
        const token* owner;
        const token* next;
        const token* stop;
        const token* hide_a;
        const token* hide_b;
        int64_t word;
        size_t range;
        uint8_t owner_mode; // the mode owner was entered in
        uint8_t mode;       // the mode of the chain's tokens
    };

    static const token* advance(const token* t, const token* stop, unsigned n) {
        while (n-- && t && t != stop)
            t = t->next;
        return t;
    }

    // The walk. Defined after the class, so that a writer may make it once, beside its
    // rules (extern template), and have them inlined into its loop.
    void run(const token* first, const token* stop, uint8_t mode, const token* hide_a,
             const token* hide_b);
    // The walk itself, made four times: a note without marked terms pays no test for
    // them at each token, and an output kept whole no test of its size.
    template <bool kMarks, bool kStream>
    void walk(const token* first, const token* stop, uint8_t mode, const token* hide_a,
              const token* hide_b);
    // Ends the chain on top: its owner's exit, then the owner's range.
    [[gnu::always_inline]] void leave();
    // A text holding marked terms, entered as the tokens a split of it would have
    // made: its text pieces and each term, a token without children. False, with
    // nothing written, when no term lies in it.
    bool write_marked_text(const token* t, uint8_t mode);
    // Returns how many tokens after the piece its rule took along (see take_next).
    unsigned enter_piece(token& piece, unsigned short type, size_t start, size_t len,
                         uint8_t mode);
    // A whole bracket pair the text holds (marked_term::pair), with the texts beside it.
    size_t enter_pair(const token& text, const marked_term*& m, const marked_term* last,
                      size_t at, uint8_t mode);

    Writer& writer_;
    output_ranges* ranges_;
    output_stream* stream_ = nullptr;
    size_t flush_at_ = SIZE_MAX;
    unsigned holds_ = 0;
    const marked_terms* marks_; // NULL when there are none
    // The walk's frames never move: a rule may write another chain while the frames
    // below it are in use. Notes nest a few levels deep; the frames beyond the first
    // few are made when a walk first goes that deep.
    static constexpr size_t kMaxFrames = static_cast<size_t>(MAX_RECURSION_DEPTH);
    static constexpr size_t kNearFrames = 48;
    frame near_[kNearFrames];
    std::unique_ptr<frame[]> far_;
    frame* top_;       // the chain being written; NULL when none
    size_t depth_ = 0; // frames in use

    const frame& frame_at(size_t i) const {
        return i < kNearFrames ? near_[i] : far_[i - kNearFrames];
    }
    frame& push(const frame& f) {
        if (depth_ < kNearFrames) {
            top_ = near_ + depth_;
        } else {
            // One past the limit: a token at the limit still gets its exit.
            if (!far_) far_.reset(new frame[kMaxFrames + 1 - kNearFrames]);
            top_ = far_.get() + (depth_ - kNearFrames);
        }
        ++depth_;
        *top_ = f;
        return *top_;
    }
    void pop() {
        --depth_;
        top_ = depth_ == 0 ? nullptr
               : depth_ <= kNearFrames ? near_ + depth_ - 1
                                       : far_.get() + (depth_ - 1 - kNearFrames);
    }
    request pending_;
    bool asked_ = false; // whether pending_ holds anything but the defaults
};

template <class Writer>
void writer_driver<Writer>::run(const token* first, const token* stop, uint8_t mode,
                                const token* hide_a, const token* hide_b) {
    if (stream_) {
        if (marks_)
            walk<true, true>(first, stop, mode, hide_a, hide_b);
        else
            walk<false, true>(first, stop, mode, hide_a, hide_b);
    } else if (marks_) {
        walk<true, false>(first, stop, mode, hide_a, hide_b);
    } else {
        walk<false, false>(first, stop, mode, hide_a, hide_b);
    }
}

template <class Writer>
template <bool kMarks, bool kStream>
void writer_driver<Writer>::walk(const token* first, const token* stop, uint8_t mode,
                                 const token* hide_a, const token* hide_b) {
    if (depth() >= kMaxFrames) return;
    // A rule that writes another chain keeps what it asked for its own token.
    const request outer = pending_;
    const bool outer_asked = asked_;
    pending_ = request{};
    asked_ = false;
    const size_t floor = depth_;
    push(frame{nullptr, first, stop, hide_a, hide_b, 0, 0, 0, mode});
    output_ranges* const ranges = ranges_;
    while (depth_ > floor) {
        frame& f = *top_;
        // The chain's bounds in registers: a rule's writes to the output could be to
        // anything, as far as the compiler knows, so fields would be read again.
        const token* const chain_stop = f.stop;
        const token* const hide_first = f.hide_a;
        const token* const hide_second = f.hide_b;
        const uint8_t chain_mode = f.mode;
        const token* t = f.next;
        visit v = visit::done;
        size_t start = 0;
        for (;;) {
            if (!t || t == chain_stop) break;
            // Whatever was written before a token is finished: the rules that edit
            // it again keep it (hold_output, kKeptTail).
            if constexpr (kStream)
                flush_if_due();
            const token* const next = t->next;
            f.next = next;
            if (t == hide_first || t == hide_second) {
                if (ranges) ranges->open(t, out->length, true);
                t = next;
                continue;
            }
            start = ranges ? out->length : 0;
            if (kMarks && t->type == TEXT && write_marked_text(t, chain_mode))
                v = visit::done;
            else
                v = writer_.enter(*this, t, chain_mode);
            // Most tokens are written whole, asking nothing.
            if (v != visit::done || asked_ || ranges) break;
            t = next;
        }
        if (!t || t == chain_stop) {
            leave();
            continue;
        }
        // What the rule asked is read once and forgotten.
        request asked;
        if (asked_) {
            asked = pending_;
            pending_ = request{};
            asked_ = false;
        }
        if (asked.take) f.next = advance(f.next, f.stop, asked.take);
        // A rule may take back output written before it (a figure takes the place
        // of its paragraph's opening tag): the token's output starts where it can.
        const size_t from = start < out->length ? start : out->length;
        if (v == visit::done) {
            if (ranges_) ranges_->close(ranges_->open(t, from), out->length);
            continue;
        }
        const size_t range = ranges_ ? ranges_->open(t, from) : 0;
        const token* children = depth() < kMaxFrames ? t->child : nullptr;
        push(frame{t, children, nullptr, asked.hide_a, asked.hide_b, asked.word, range, chain_mode,
                   asked.mode});
    }
    pending_ = outer;
    asked_ = outer_asked;
}

template <class Writer>
bool writer_driver<Writer>::write_marked_text(const token* t, uint8_t mode) {
    const marked_terms::span terms = marks_->within(t->start, t->len);
    if (terms.first == terms.last) return false;
    // The pieces stand where t stands, with its neighbours, and nothing of the tree's
    // memory: no mate, no arena, no children.
    token piece = *t;
    piece.mated = kNoMate;
    piece.in_arena = kTokenOnHeap;
    piece.child = nullptr;
    size_t at = t->start;
    const size_t end = size_t{t->start} + t->len;
    // A writer may say that in `mode` it writes a text as its own bytes, and when it
    // has come to write the terms so too (HTML, once references stop expanding): a
    // text then costs a copy a piece, or one copy for all of it.
    constexpr bool kAsked = requires(Writer& w) {
        { w.text_is_its_bytes(mode) } -> std::same_as<bool>;
        { w.terms_are_their_bytes(mode) } -> std::same_as<bool>;
    };
    const auto text_piece = [&](size_t from, size_t to) {
        if constexpr (kAsked)
            if (writer_.text_is_its_bytes(mode)) {
                // Handed on a piece at a time while streamed: once the terms too are
                // written as their bytes, the rest of a paragraph of a megabyte comes
                // here at once.
                const size_t piece_bytes = stream_ ? stream_->flush_bytes() : SIZE_MAX;
                for (; to - from > piece_bytes; from += piece_bytes) {
                    d_string_append_bytes(out, source + from, piece_bytes);
                    flush_if_due();
                }
                d_string_append_bytes(out, source + from, to - from);
                return;
            }
        enter_piece(piece, TEXT, from, to - from, mode);
    };
    for (const marked_term* m = terms.first; m != terms.last; ++m) {
        if (m->len == 0) continue; // a pair given back to the tree
        // Each term is written as the token a split of the text would have, and the
        // walk hands the output on between tokens: so may this, or a paragraph of a
        // megabyte of terms would hold its whole document.
        flush_if_due();
        if constexpr (kAsked)
            if (writer_.text_is_its_bytes(mode) && writer_.terms_are_their_bytes(mode)) break;
        if (m->pair) {
            at = enter_pair(*t, m, terms.last, at, mode);
            continue;
        }
        if (m->start > at) text_piece(at, m->start);
        enter_piece(piece, m->type(source), m->start, m->len, mode);
        at = size_t{m->start} + m->len;
    }
    if (at < end) text_piece(at, end);
    return true;
}

// A pair's rule reads its neighbours (a destination or a reference after it, see
// parse_brackets), so the pair is entered between the tokens the split would have left
// on either side of it, each a token linked to it: the text before it, and the text
// after it, or the reference pair right after an image's, then the text after that.
// Entered here too are that reference, unless the image's rule took it along, and the
// text after. Returns where the text after that is written from.
template <class Writer>
size_t writer_driver<Writer>::enter_pair(const token& text, const marked_term*& m,
                                         const marked_term* last, size_t at, uint8_t mode) {
    const size_t start = m->start;
    const size_t end = start + m->len;
    const marked_term* next = m + 1; // the next pair or term not given back
    while (next != last && next->len == 0)
        ++next;
    const bool reference = m->type(source) == PAIR_BRACKET_IMAGE && next != last && next->pair &&
                           next->type(source) == PAIR_BRACKET && next->start == end;
    const size_t pairs_end = reference ? size_t{next->start} + next->len : end;
    size_t after_end = size_t{text.start} + text.len; // the next term, or the text's end
    for (const marked_term* n = reference ? next + 1 : next; n != last; ++n)
        if (n->len != 0) {
            after_end = n->start;
            break;
        }
    token before = text;
    before.mated = kNoMate;
    before.in_arena = kTokenOnHeap;
    before.child = nullptr;
    token pair = before;
    token ref = before;
    token after = before;
    // Each with its span before any is entered: a rule reads its neighbours' spans.
    before.start = token_offset(at);
    before.len = token_offset(start - at);
    pair.type = m->type(source);
    pair.start = token_offset(start);
    pair.len = token_offset(m->len);
    ref.type = PAIR_BRACKET;
    if (reference) {
        ref.start = token_offset(next->start);
        ref.len = token_offset(next->len);
    }
    after.type = TEXT;
    after.start = token_offset(pairs_end);
    after.len = token_offset(after_end > pairs_end ? after_end - pairs_end : 0);
    // Linked as the split links them; the outer neighbours stay the text's.
    if (start > at) {
        before.next = &pair;
        pair.set_prev(&before);
    }
    token* const follows_pair = reference ? &ref : after_end > pairs_end ? &after : text.next;
    pair.next = follows_pair;
    if (follows_pair != text.next) follows_pair->set_prev(&pair);
    if (reference) {
        ref.next = after_end > pairs_end ? &after : text.next;
        if (after_end > pairs_end) after.set_prev(&ref);
    }
    if (start > at) enter_piece(before, TEXT, at, start - at, mode);
    const unsigned taken = enter_piece(pair, pair.type, start, m->len, mode);
    if (reference) {
        if (taken == 0) enter_piece(ref, PAIR_BRACKET, next->start, next->len, mode);
        m = next;
    }
    if (after_end > pairs_end) {
        enter_piece(after, TEXT, pairs_end, after_end - pairs_end, mode);
        return after_end;
    }
    return pairs_end;
}

template <class Writer>
unsigned writer_driver<Writer>::enter_piece(token& piece, unsigned short type, size_t start,
                                            size_t len, uint8_t mode) {
    piece.type = type;
    piece.start = token_offset(start);
    piece.len = token_offset(len);
    const visit v = writer_.enter(*this, &piece, mode);
    const int64_t word = asked_ ? pending_.word : 0;
    const unsigned taken = asked_ ? pending_.take : 0;
    pending_ = request{};
    asked_ = false;
    if (v != visit::children) return taken;
    // No children to write: its exit follows at once, with the word its enter set.
    pending_.word = word;
    writer_.exit(*this, &piece, mode);
    pending_ = request{};
    asked_ = false;
    return taken;
}

template <class Writer> inline void writer_driver<Writer>::leave() {
    // exit may write other chains into this frame's place: what it needs is kept.
    const token* const owner = top_->owner;
    const size_t range = top_->range;
    const uint8_t owner_mode = top_->owner_mode;
    pending_.word = top_->word;
    pop();
    if (!owner) return;
    writer_.exit(*this, owner, owner_mode);
    if (asked_) {
        if (pending_.take && top_) top_->next = advance(top_->next, top_->stop, pending_.take);
        asked_ = false;
    }
    pending_ = request{};
    if (ranges_) ranges_->close(range, out->length);
}
