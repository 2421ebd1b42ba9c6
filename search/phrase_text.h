// SPDX-License-Identifier: MIT
// A note's text as phrase searches compare it (bloom_words::normalise_word_bytes),
// normalised only as far as the phrases looked for need. Most notes a phrase search reads
// hold the phrase, most of their text lies after its first place, and the rest only has to
// be checked for being UTF-8, which costs a fraction of normalising it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zephnote::search {

class PhraseText {
  public:
    // Bytes normalised before each look for the phrase: a few pages, so that a phrase near
    // a long note's start spares most of it, while each look costs little beside them.
    static constexpr size_t kStep = 4096;

    explicit PhraseText(size_t step = kStep) : step_(step ? step : 1) {}

    // Starts on another text. The bytes are not copied: they must stay while it is read.
    void reset(std::string_view bytes);

    enum class Found { yes, no, unreadable };
    // Whether the whole text, normalised, holds the (normalised) phrase; unreadable where
    // the whole text does not normalise (it is not UTF-8), wherever the phrase stands.
    Found find(std::string_view phrase);
    // Bytes of the buffer the normalised text is written into, kept from text to text.
    size_t capacity() const { return text_.size(); }

  private:
    bool normalise_next();
    bool rest_normalises();

    size_t step_;
    std::string_view bytes_;
    size_t done_ = 0;  // bytes of bytes_ normalised into text_
    std::string text_; // kept from text to text; only its first length_ bytes hold this one's
    size_t length_ = 0;
    enum class State { reading, rest_checked, unreadable } state_ = State::reading;
};

} // namespace zephnote::search
