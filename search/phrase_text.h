// SPDX-License-Identifier: MIT
// A note's text as phrase searches compare it (bloom_words::normalise_word_bytes),
// looked through only as far as the phrases looked for need. Most notes a phrase search
// reads hold the phrase, most of their text lies after its first place, and the rest only
// has to be checked for being UTF-8, which costs a fraction of normalising it. A phrase of
// ASCII bytes is looked for in the bytes as read (raw_phrase_scan.h), which normalises
// only the few stretches of a note that are not ASCII; any other phrase in the text
// normalised piece by piece.
#pragma once

#include "search/raw_phrase_scan.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace zephnote::search {

class PhraseText {
  public:
    // Bytes normalised before each look for the phrase: a few pages, so that a phrase near
    // a long note's start spares most of it, while each look costs little beside them.
    static constexpr size_t kStep = 4096;

    explicit PhraseText(size_t step = kStep) : step_(step ? step : 1), raw_(step_) {}

    // Starts on another text. The bytes are not copied: they must stay while it is read.
    // `complete`: the bytes are the whole text, else its start, ending where a character
    // begins, and more may come (extend()). `normalises`: the whole text is known to
    // normalise (its file has not changed since it did), so the rest after a phrase's
    // place is not checked.
    void reset(std::string_view bytes, bool complete = true, bool normalises = false);
    // More of the text: the bytes the last call gave and more after them.
    void extend(std::string_view bytes, bool complete);

    enum class Found { yes, no, unreadable, more };
    // Whether the whole text, normalised, holds the (normalised) phrase; unreadable where
    // the whole text does not normalise (it is not UTF-8), wherever the phrase stands;
    // more where the bytes given so far cannot tell (extend() and ask again: the look
    // goes on where it stopped).
    Found find(std::string_view phrase);
    // Bytes of the buffers the normalised text is written into, kept from text to text.
    size_t capacity() const { return text_.size() + raw_.capacity(); }

  private:
    Found find_raw(std::string_view phrase);
    Found find_normalised(std::string_view phrase);
    bool normalise_next();
    bool rest_normalises(size_t from);

    size_t step_;
    std::string_view bytes_;
    size_t done_ = 0;  // bytes of bytes_ normalised into text_
    std::string text_; // kept from text to text; only its first length_ bytes hold this one's
    size_t length_ = 0;
    bool complete_ = true;
    // Where the last look, answered `more`, stopped, and for which phrase: asked again
    // for it, the look goes on from there instead of going over the text again.
    std::string stopped_phrase_;
    bool stopped_ = false;
    size_t stopped_at_ = 0;
    enum class State { reading, rest_checked, unreadable } state_ = State::reading;
    // The look for an ASCII phrase, which goes on where it stopped while it is asked
    // for the same phrase in the same text.
    RawPhraseScan raw_;
    bool raw_started_ = false;
};

} // namespace zephnote::search
