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
#include "processor/token.h"

#include <cstddef>
#include <cstdint>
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
    writer_driver(Writer& writer, DString* out, const char* source,
                  output_ranges* ranges = nullptr)
        : out(out), source(source), writer_(writer), ranges_(ranges) {
        stack_.reserve(64);
    }
    writer_driver(const writer_driver&) = delete;
    writer_driver& operator=(const writer_driver&) = delete;

    DString* const out;
    const char* const source;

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
    void write_chain(const token* first, uint8_t mode = 0) { run(first, nullptr, mode); }
    // Writes `t` and its descendants, not its siblings.
    void write_token(const token* t, uint8_t mode = 0) {
        if (t) run(t, t->next, mode);
    }

    // Inside a rule (enter, or exit for take_next):
    // - the entered token's children this rule passes over (consumed markers);
    void hide(const token* a, const token* b = nullptr) {
        pending_.hide_a = a;
        pending_.hide_b = b;
    }
    // - the pair's opening marker (its first child) and that marker's mate;
    void hide_markers(const token* pair) {
        if (pair && pair->child) hide(pair->child, pair->child->mate);
    }
    // - the sub-writer its children are written with;
    void children_mode(uint8_t mode) { pending_.mode = mode; }
    // - a word of the rule's own, set in enter and read again in exit (e.g. a setting
    //   to restore);
    int64_t& word() { return pending_.word; }
    // - "this token takes its next siblings": the walk passes over the next `n`
    //   siblings of the entered (or, in exit, the exited) token; its rule wrote
    //   whatever of them it wanted (recording their ranges with record()).
    void take_next(unsigned n) { pending_.take = n; }

    // Whether `t`, a child of the token whose children are being written, was hidden
    // by that token's rule.
    bool hidden(const token* t) const {
        return !stack_.empty() && t && (t == stack_.back().hide_a || t == stack_.back().hide_b);
    }

    // The range of a token a rule wrote itself, when ranges are recorded.
    void record(const token* t, size_t start, size_t len) {
        if (ranges_) ranges_->record(t, start, len);
    }
    bool recording() const { return ranges_ != nullptr; }
    // Tokens entered and not yet exited, the walk's current nesting.
    size_t depth() const { return stack_.size(); }
    // The entered token `up` levels above the one being written (0: its parent), or
    // NULL.
    const token* ancestor(size_t up = 0) const {
        size_t i = stack_.size();
        while (i > 0) {
            --i;
            if (stack_[i].owner && up-- == 0) return stack_[i].owner;
        }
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

    void run(const token* first, const token* stop, uint8_t mode) {
        if (stack_.size() >= static_cast<size_t>(MAX_RECURSION_DEPTH)) return;
        // A rule that writes another chain keeps what it asked for its own token.
        const request outer = pending_;
        const size_t floor = stack_.size();
        stack_.push_back(frame{nullptr, first, stop, nullptr, nullptr, 0, 0, 0, mode});
        while (stack_.size() > floor) {
            frame& f = stack_.back();
            const token* t = f.next;
            if (!t || t == f.stop) {
                leave();
                continue;
            }
            f.next = t->next;
            if (t == f.hide_a || t == f.hide_b) {
                if (ranges_) ranges_->open(t, out->length, true);
                continue;
            }
            const uint8_t chain_mode = f.mode;
            const size_t start = out->length;
            pending_ = request{};
            const visit v = writer_.enter(*this, t, chain_mode);
            // enter may have written other chains: the stack may have moved.
            frame& chain = stack_.back();
            if (pending_.take) chain.next = advance(chain.next, chain.stop, pending_.take);
            if (v == visit::done) {
                if (ranges_) ranges_->close(ranges_->open(t, start), out->length);
                continue;
            }
            const size_t range = ranges_ ? ranges_->open(t, start) : 0;
            const token* children =
                stack_.size() < static_cast<size_t>(MAX_RECURSION_DEPTH) ? t->child : nullptr;
            stack_.push_back(frame{t, children, nullptr, pending_.hide_a, pending_.hide_b,
                                   pending_.word, range, chain_mode, pending_.mode});
        }
        pending_ = outer;
    }

    // Ends the chain on top: its owner's exit, then the owner's range.
    void leave() {
        const frame f = stack_.back();
        stack_.pop_back();
        if (!f.owner) return;
        pending_ = request{};
        pending_.word = f.word;
        writer_.exit(*this, f.owner, f.owner_mode);
        if (pending_.take && !stack_.empty()) {
            frame& chain = stack_.back();
            chain.next = advance(chain.next, chain.stop, pending_.take);
        }
        if (ranges_) ranges_->close(f.range, out->length);
    }

    Writer& writer_;
    output_ranges* ranges_;
    std::vector<frame> stack_;
    request pending_;
};
