// SPDX-License-Identifier: MIT
// Looks for a phrase of ASCII bytes, normalised (bloom_words::normalise_word_bytes), in a
// note's bytes as read, without normalising the note. Normalising maps each character on
// its own, and an ASCII character maps to itself with A-Z lowered, so the phrase stands in
// the normalised text exactly where either
//  - the note's bytes hold it as ASCII bytes, case aside (found by a scan that compares
//    two of the phrase's bytes at sixteen places at a time), or
//  - a place takes bytes from what a character that is not ASCII maps to, or has such a
//    character that maps to nothing (a mark) between two of its own. Such a character
//    maps to some ASCII byte or to nothing: one that maps only to other bytes (a dash, a
//    quotation mark, most letters of other scripts) can neither give a byte to the place
//    nor stand inside it. Every ASCII character of the place gives one byte of the
//    phrase, so fewer than the phrase's length of them stand on either side of the
//    character: the place lies within a stretch of such characters, each after fewer
//    than the phrase's length of ASCII bytes, widened by the phrase's length less one on
//    either side up to any other character that is not ASCII. Only these stretches are
//    normalised, and the phrase looked for in what they give.
// Characters that are not ASCII map to ASCII letters in many ways (accents taken off,
// "ß" to "ss", the Kelvin sign to "k", ligatures to their letters, marks to nothing), and
// this way none of them needs to be known: what each maps to is found by normalising it
// the first time it is met. Every character that is not ASCII is read once the whole
// text is looked through, which checks that it is UTF-8.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zephnote::search {

class RawPhraseScan {
  public:
    // Whether the scan can look for this (normalised) phrase: it is not empty and all
    // ASCII. Other phrases are looked for in the normalised text.
    static bool suits(std::string_view phrase);

    // Bytes of a long stretch normalised at a time, so that a text of few ASCII
    // characters is looked through a piece at a time, as a normalised text is.
    explicit RawPhraseScan(size_t step) : step_(step ? step : 1) {}

    // Starts looking for the phrase (suits() holds) from the start of a text.
    void start(std::string_view phrase);
    const std::string& phrase() const { return phrase_; }

    enum class Step { found, not_yet, unreadable };
    // Looks on through the text's bytes: those of the last call and perhaps more after
    // them, ending where a character begins. `complete`: they are the whole text, and
    // not_yet then means the phrase is not there. Found stays found.
    Step scan(std::string_view bytes, bool complete);
    // Bytes from the text's start known to normalise: every character that is not ASCII
    // before this was read.
    size_t checked() const { return wide_from_; }
    // Bytes of the buffer the stretches are normalised into, kept from text to text.
    size_t capacity() const { return image_.size(); }

  private:
    // What a character that is not ASCII is to a phrase of ASCII bytes.
    enum class Kind : uint8_t { unknown, apart, joins, broken };
    struct Character {
        Kind kind;
        size_t length;
    };
    Character character(const char* at, size_t left);
    Character work_out(const char* at, size_t left);
    struct Span {
        size_t from, to;
    };
    // Whether the phrase stands somewhere as ASCII bytes; `all_ascii` receives bytes the
    // look saw to be ASCII (none when it saw others).
    bool ascii_place(std::string_view bytes, Span& all_ascii);
    // Reads on from wide_from_, over the bytes known to be ASCII in one step.
    Step stretches(std::string_view bytes, bool complete, Span all_ascii);
    Step make_image_to(std::string_view bytes, size_t to);

    size_t step_;
    std::string phrase_;
    // The two bytes of the phrase compared first, chosen as the rarest in notes, and
    // what each is ORed with before the comparison (0x20 folds the case of a letter).
    size_t first_at_ = 0, second_at_ = 0;
    char first_fold_ = 0, second_fold_ = 0;
    bool found_ = false;
    size_t ascii_from_ = 0; // no ASCII place of the phrase starts before this
    // Characters that are not ASCII before wide_from_ were read; wide_end_ is where the
    // last of them ends.
    size_t wide_from_ = 0, wide_end_ = 0;
    // The open stretch: made into image_ up to stretch_made_; its last character that
    // joins ends at joins_end_.
    bool in_stretch_ = false;
    size_t stretch_made_ = 0, joins_end_ = 0;
    // What the open stretch maps to, but for bytes that cannot start the phrase: only
    // the last phrase length less one are kept once looked through.
    std::string image_;
    size_t image_length_ = 0;
    // The kinds of the characters met, by their bytes: notes use a few characters that
    // are not ASCII over and over (quotation marks, dashes, accented letters), and
    // normalising one costs as much as a few hundred ASCII bytes. Kinds do not depend on
    // the phrase or the text, so they are kept from one to the next.
    struct Known {
        uint32_t bytes = 0; // the character's bytes; 0 for none
        Kind kind = Kind::unknown;
    };
    static constexpr size_t kKnownCharacters = 256;
    std::array<Known, kKnownCharacters> known_{};
    std::string one_; // scratch: one character normalised
};

} // namespace zephnote::search
