// SPDX-License-Identifier: MIT
// The inline scanner, generated into a direct-coded automaton by re2c, and the
// tokenizer that links its tokens into lines. The two share this file so that the
// automaton is inlined into the tokenizer's loop: a call and a hand-over through the
// scanner record for each token would cost about as much as scanning it.
//
// End of input: every read goes through YYPEEK, which yields NUL at and beyond
// `stop` (or the nearer end of the view inside a long run of spaces, view_stop). So the automaton never touches a byte past `stop`, and the end of a range
// behaves exactly like the end of the text. No rule consumes a NUL that YYPEEK made
// up: NUL only appears in trailing context, which is not part of a token.
//
// Longest match wins; among equally long matches the first rule listed wins.
// Trailing context ("/") binds to a whole rule, so rules that need it stand alone.

#include "processor/engine_state.h"
#include "processor/footnote_nests.h"
#include "processor/lexer.h"
#include "processor/orvelle.h"
#include "processor/scanners.h"
#include "processor/table_rows.h"
#include "processor/token.h"
#include "processor/token_arena.h"
#include "processor/token_types.h"
#include "processor/tokenizer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Bytes that start no token, as the automaton's rule for skipped runs lists them.
constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> plain{};
    for (int c = 'A'; c <= 'Z'; ++c)
        plain[c] = plain[c + 'a' - 'A'] = true;
    for (unsigned char c : {',', ';', '?', '@'})
        plain[c] = true;
    for (int c = 0x80; c <= 0xFF; ++c)
        plain[c] = c != 0xC2 && c != 0xEF; // no-break space, object replacement
    return plain;
}();

// True for the bytes after which a space may start a token: another blank (a
// no-break space starts with 0xC2) or a line end.
bool space_may_start_token_before(unsigned char next) {
    return next == ' ' || next == '\t' || next == '\n' || next == '\r' || next == 0xC2;
}

// The bytes of a stretch told at once, and the lookahead that telling needs.
constexpr std::ptrdiff_t kStretch = 64;
constexpr std::ptrdiff_t kLookahead = 2;

// Bits of a stretch's bytes of some classes, bit i for byte i.
struct ByteClasses {
    uint64_t plain = 0;
    uint64_t space = 0;
    uint64_t dot = 0;
    uint64_t blank = 0; // what may follow a space that starts a token
    uint64_t digit = 0;
};

#if defined(__SSE2__)
// The classes of the 16 bytes at `p`, as bits 0-15.
ByteClasses classes_of_16(const char* p) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto equal = [&c](char byte) { return _mm_cmpeq_epi8(c, _mm_set1_epi8(byte)); };
    const auto bits = [](__m128i mask) {
        return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(mask)));
    };
    // Letters: lower-cased, then 'a'..'z' moved to the bottom of the signed range.
    const __m128i lower = _mm_or_si128(c, _mm_set1_epi8(0x20));
    const __m128i shifted = _mm_add_epi8(lower, _mm_set1_epi8(static_cast<char>(0x80 - 'a')));
    __m128i plain = _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(0x80 + 26)));
    plain = _mm_or_si128(plain, _mm_or_si128(_mm_or_si128(equal(','), equal(';')),
                                             _mm_or_si128(equal('?'), equal('@'))));
    const __m128i nbsp_lead = equal(static_cast<char>(0xC2));
    const __m128i special = _mm_or_si128(nbsp_lead, equal(static_cast<char>(0xEF)));
    const __m128i space = equal(' ');
    const __m128i blank =
        _mm_or_si128(_mm_or_si128(space, nbsp_lead),
                     _mm_or_si128(equal('\t'), _mm_or_si128(equal('\n'), equal('\r'))));
    ByteClasses k;
    k.plain = bits(plain) | (bits(c) & ~bits(special));
    k.space = bits(space);
    k.dot = bits(equal('.'));
    k.blank = bits(blank);
    // Digits: '0'..'9' moved to the bottom of the signed range.
    k.digit = bits(_mm_cmplt_epi8(_mm_add_epi8(c, _mm_set1_epi8(static_cast<char>(0x80 - '0'))),
                                  _mm_set1_epi8(static_cast<char>(0x80 + 10))));
    return k;
}
#endif

// Whether a token may start at each of the kStretch bytes from `p` (bit i for
// p[i]), given the classes of those bytes: not at plain bytes, nor at single spaces
// that no blank or line end follows (a space starts a token only then), nor at full
// stops that cannot begin an ellipsis ("..." or ". . ."), nor in runs of digits but
// at the start of one that a full stop follows (a list number may). Each byte but a
// digit is told from the two after it, so the kStretch + kLookahead bytes from `p`
// must all lie before the stop; a run of digits that reaches the end of the stretch
// keeps its start, and the automaton then reads the whole run.
[[gnu::always_inline]] inline uint64_t start_bits_of(const ByteClasses& k, const char* p) {
    // The same classes one and two bytes on, the lookahead bytes filling the top.
    const auto c64 = static_cast<unsigned char>(p[kStretch]);
    const auto c65 = static_cast<unsigned char>(p[kStretch + 1]);
    const uint64_t top = uint64_t{1} << 63;
    const uint64_t blank_next = (k.blank >> 1) | (space_may_start_token_before(c64) ? top : 0);
    const uint64_t space_next = (k.space >> 1) | (c64 == ' ' ? top : 0);
    const uint64_t dot_next = (k.dot >> 1) | (c64 == '.' ? top : 0);
    const uint64_t dot_after_next =
        (k.dot >> 2) | (c64 == '.' ? top >> 1 : 0) | (c65 == '.' ? top : 0);
    // A run of digits starts where the byte before is no digit; at bit 0 as far as
    // the stretch can tell, which is where a scan enters a run anyway.
    const uint64_t run_starts = k.digit & ~(k.digit << 1);
    uint64_t list_ends = k.digit & ~(k.digit >> 1) & (dot_next | top);
    uint64_t list_starts = 0;
    while (list_ends) {
        const uint64_t up_to_end = list_ends ^ (list_ends - 1); // bits 0 to the run's end
        list_ends &= list_ends - 1;
        list_starts |= uint64_t{1} << (63 - __builtin_clzll(run_starts & up_to_end));
    }
    const uint64_t skippable = k.plain | (k.space & ~blank_next) |
                               (k.dot & ~dot_next & ~(space_next & dot_after_next)) |
                               (k.digit & ~list_starts);
    return ~skippable;
}

// The start bits of the stretch at `p` (start_bits_of), 16 bytes at a time. Out of
// line: it runs once per stretch, while the skips below run inline for every token.
[[gnu::noinline]] uint64_t token_start_bits(const char* p) {
    ByteClasses k;
#if defined(__SSE2__)
    for (int i = 0; i < 4; ++i) {
        const ByteClasses part = classes_of_16(p + 16 * i);
        const int shift = 16 * i;
        k.plain |= part.plain << shift;
        k.space |= part.space << shift;
        k.dot |= part.dot << shift;
        k.blank |= part.blank << shift;
        k.digit |= part.digit << shift;
    }
#else
    for (std::ptrdiff_t i = 0; i < kStretch; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        const uint64_t bit = uint64_t{1} << i;
        if (kPlain[c]) k.plain |= bit;
        if (c == ' ') k.space |= bit;
        if (c == '.') k.dot |= bit;
        if (space_may_start_token_before(c)) k.blank |= bit;
        if (c >= '0' && c <= '9') k.digit |= bit;
    }
#endif
    return start_bits_of(k, p);
}

#if defined(__x86_64__)
// The same 32 bytes at a time, on processors with the wider registers and a byte
// shuffle. Telling stretches takes about one in twenty of a conversion's
// instructions, and in the 16-byte form most of them go to a compare for each byte
// value of a class and to moving the bits of four parts into place. Here a byte's
// ASCII classes are looked up by its two halves: each class bit below stands for the
// bytes whose high half lies in one set and low half in another, and is set in the
// entries of those halves, so the bits two entries share are the byte's classes.
// Bytes from 0x80 have no ASCII class.
enum ascii_class : uint8_t {
    kLettersFromA = 0x01, // 0x41-0x4F and 0x61-0x6F
    kLettersToZ = 0x02,   // 0x40-0x4A, 0x50-0x5A and 0x70-0x7A
    kComma = 0x04,
    kSemicolonOrQuestion = 0x08,
    kSpace = 0x10,
    kDot = 0x20,
    kDigit = 0x40,
    kControlBlank = 0x80, // tab, line feed, carriage return
    kPlainAscii = kLettersFromA | kLettersToZ | kComma | kSemicolonOrQuestion,
};

constexpr std::array<uint8_t, 16> kClassesByLowHalf = [] {
    std::array<uint8_t, 16> by_low{};
    for (int low = 0; low < 16; ++low) {
        uint8_t bits = 0;
        if (low >= 1) bits |= kLettersFromA;
        if (low <= 0xA) bits |= kLettersToZ;
        if (low == 0xC) bits |= kComma;
        if (low == 0xB || low == 0xF) bits |= kSemicolonOrQuestion;
        if (low == 0) bits |= kSpace;
        if (low == 0xE) bits |= kDot;
        if (low <= 9) bits |= kDigit;
        if (low == 0x9 || low == 0xA || low == 0xD) bits |= kControlBlank;
        by_low[static_cast<size_t>(low)] = bits;
    }
    return by_low;
}();

constexpr std::array<uint8_t, 16> kClassesByHighHalf = [] {
    std::array<uint8_t, 16> by_high{};
    by_high[0x0] = kControlBlank;
    by_high[0x2] = kComma | kSpace | kDot;
    by_high[0x3] = kSemicolonOrQuestion | kDigit;
    by_high[0x4] = kLettersFromA | kLettersToZ;
    by_high[0x5] = kLettersToZ;
    by_high[0x6] = kLettersFromA;
    by_high[0x7] = kLettersToZ;
    return by_high;
}();

// The halves' entries give every ASCII byte the classes the 16-byte form gives it.
constexpr bool tables_agree() {
    for (int c = 0; c < 0x80; ++c) {
        const unsigned bits = kClassesByLowHalf[c & 15] & kClassesByHighHalf[c >> 4];
        if (((bits & kPlainAscii) != 0) != kPlain[static_cast<size_t>(c)]) return false;
        if (((bits & kSpace) != 0) != (c == ' ')) return false;
        if (((bits & kDot) != 0) != (c == '.')) return false;
        if (((bits & kDigit) != 0) != (c >= '0' && c <= '9')) return false;
        const bool blank = c == '\t' || c == '\n' || c == '\r';
        if (((bits & kControlBlank) != 0) != blank) return false;
    }
    return true;
}
static_assert(tables_agree());

[[gnu::target("avx2")]] inline __m256i table_in_both_lanes(const std::array<uint8_t, 16>& table) {
    return _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data())));
}

// Bit 7 - kBy of each byte, moved to its top bit by a shift of 16-bit lanes, which
// carries no bit from one byte into the other's top bit.
template <int kBy> [[gnu::target("avx2")]] inline uint64_t class_bits(__m256i classes) {
    static_assert(kBy >= 0 && kBy < 8);
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(classes, kBy)));
}

[[gnu::target("avx2")]] inline ByteClasses classes_of_32(const char* p, __m256i by_low,
                                                        __m256i by_high) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i halves = _mm256_set1_epi8(0x0F);
    const __m256i low = _mm256_and_si256(c, halves);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(c, 4), halves);
    const __m256i classes =
        _mm256_and_si256(_mm256_shuffle_epi8(by_low, low), _mm256_shuffle_epi8(by_high, high));
    const auto not_plain_ascii = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(
        _mm256_and_si256(classes, _mm256_set1_epi8(kPlainAscii)), _mm256_setzero_si256())));
    const auto nbsp_lead = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(c, _mm256_set1_epi8(static_cast<char>(0xC2)))));
    const auto replacement_lead = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(c, _mm256_set1_epi8(static_cast<char>(0xEF)))));
    const auto non_ascii = static_cast<uint32_t>(_mm256_movemask_epi8(c));
    ByteClasses k;
    k.plain = static_cast<uint32_t>(~not_plain_ascii | (non_ascii & ~(nbsp_lead | replacement_lead)));
    k.space = class_bits<3>(classes);
    k.dot = class_bits<2>(classes);
    k.digit = class_bits<1>(classes);
    k.blank = k.space | nbsp_lead | class_bits<0>(classes);
    return k;
}

[[gnu::target("avx2"), gnu::noinline]] uint64_t token_start_bits_avx2(const char* p) {
    const __m256i by_low = table_in_both_lanes(kClassesByLowHalf);
    const __m256i by_high = table_in_both_lanes(kClassesByHighHalf);
    const ByteClasses low = classes_of_32(p, by_low, by_high);
    const ByteClasses high = classes_of_32(p + 32, by_low, by_high);
    ByteClasses k;
    k.plain = low.plain | high.plain << 32;
    k.space = low.space | high.space << 32;
    k.dot = low.dot | high.dot << 32;
    k.blank = low.blank | high.blank << 32;
    k.digit = low.digit | high.digit << 32;
    return start_bits_of(k, p);
}
#endif

// The start bits of the stretch at `p`, by the widest form the processor runs.
[[gnu::always_inline]] inline uint64_t stretch_start_bits(const char* p) {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) return token_start_bits_avx2(p);
#endif
    return token_start_bits(p);
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

// Marks inside a word, in a tree for one HTML export whose paragraph texts join (the
// whole-text parse says so, see words_keep_marks): a colon, slash or single equals sign
// after a letter or digit ("node:fs", "a/b", "--x=1"), a single underscore between two
// ("max_old_space", which can neither open nor close emphasis there) and, with smart
// typography, a single dash after a letter ("built-in"). The HTML writer writes each as
// its own byte, the dash's role makes it a text and the underscore's leaves it inert;
// no stage reads them there but in a few places:
// the first token of a line (a letter stands before these), a definition's colon (after
// its ']'), a table's lines (its head gets no roles, which would make such a dash a
// text, and the line after it may be its caption, told by how many tokens it holds), a
// fence's line (the token after the fence is its language word, and the tokens after
// that are written as code), and a nest deep enough that roles do not reach it. As
// tokens they were joined back into the text around them after every stage had walked
// them: a note of option names and addresses held a token for every few bytes. So no
// token starts at them, but on a fence's line, next to a table's lines and in a line
// that may open a deep nest, where they stay tokens. Told a stretch of the scanner's at
// a time, from the bytes alone.
struct WordMarks {
    const char* text;          // the first byte scanned, before which nothing is read
    const char* line;          // where the line being scanned starts
    const char* previous_line; // where the line before it starts (its own start at first)
    bool dashes;               // single dashes too: with smart typography
    bool off = false;          // for the rest of the text, after a line that may nest deep

    WordMarks(const char* text_start, const char* first_line, bool smart)
        : text(text_start), line(first_line), previous_line(first_line), dashes(smart) {}

    void new_line(const char* start) {
        previous_line = line;
        line = start;
    }

    // Of the token starts of the stretch at `p`, the bits of the marks that start none.
    uint64_t passed_over(const char* p, uint64_t starts, const char* stop);

  private:
    // Each level of nesting takes at least a byte of a line's start ('>', a list's
    // marker, indentation) and nests a line's tokens at most three deeper (see
    // inline_stages_reach_item_line in block_hooks.cpp): a nest opened within this many
    // bytes of a line's start lies well within the depth the roles reach.
    static constexpr std::ptrdiff_t kDeepPrefix = 256; // bytes
    static_assert(3 * kDeepPrefix + 16 < kMaxInlineDepth);

    // The first place from a start that only moves on where something stands (a bar),
    // found once and kept until the start has passed it, and where its line starts.
    struct NextFound {
        const char* at = nullptr;
        const char* line = nullptr;
        bool none = false; // nothing from the start to the stop

        // Whether it stands, from `from` on, in a line that starts before `end`.
        template <class Find>
        bool in_lines_before(const char* from, const char* end, const char* stop, Find find);
    };

    const char* deep_checked = nullptr; // the line last looked at for its depth
    NextFound bar;                      // '|', from the line before on
    // Where the last run of three backticks or tildes (a fence's, maybe) seen in a
    // stretch starts. Every such run starts a token, so the stretches hold them all.
    const char* last_fence = nullptr;
};

namespace {

// Bits of a stretch's bytes of the classes the marks inside words are told by, bit i
// for byte i.
struct WordMarkBytes {
    uint64_t letter = 0;
    uint64_t letter_or_digit = 0;
    uint64_t colon_or_slash = 0;
    uint64_t equals = 0;
    uint64_t dash = 0;
    uint64_t backtick = 0;
    uint64_t tilde = 0;
    uint64_t underscore = 0;
};

bool is_ascii_letter(unsigned char c) {
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

bool is_ascii_letter_or_digit(unsigned char c) {
    return is_ascii_letter(c) || (c >= '0' && c <= '9');
}

WordMarkBytes word_mark_bytes(const char* p) {
    WordMarkBytes k;
#if defined(__SSE2__)
    for (int i = 0; i < 4; ++i) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        const auto equal = [&c](char byte) { return _mm_cmpeq_epi8(c, _mm_set1_epi8(byte)); };
        const auto bits = [i](__m128i mask) {
            return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(mask))) << (16 * i);
        };
        // 'a'..'z' (after lower-casing) and '0'..'9' moved to the bottom of the signed range.
        const __m128i lower = _mm_or_si128(c, _mm_set1_epi8(0x20));
        const __m128i letter =
            _mm_cmplt_epi8(_mm_add_epi8(lower, _mm_set1_epi8(static_cast<char>(0x80 - 'a'))),
                           _mm_set1_epi8(static_cast<char>(0x80 + 26)));
        const __m128i digit =
            _mm_cmplt_epi8(_mm_add_epi8(c, _mm_set1_epi8(static_cast<char>(0x80 - '0'))),
                           _mm_set1_epi8(static_cast<char>(0x80 + 10)));
        k.letter |= bits(letter);
        k.letter_or_digit |= bits(_mm_or_si128(letter, digit));
        k.colon_or_slash |= bits(_mm_or_si128(equal(':'), equal('/')));
        k.equals |= bits(equal('='));
        k.dash |= bits(equal('-'));
        k.backtick |= bits(equal('`'));
        k.tilde |= bits(equal('~'));
        k.underscore |= bits(equal('_'));
    }
#else
    for (std::ptrdiff_t i = 0; i < kStretch; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        const uint64_t bit = uint64_t{1} << i;
        if (is_ascii_letter(c)) k.letter |= bit;
        if (is_ascii_letter_or_digit(c)) k.letter_or_digit |= bit;
        if (c == ':' || c == '/') k.colon_or_slash |= bit;
        if (c == '=') k.equals |= bit;
        if (c == '-') k.dash |= bit;
        if (c == '`') k.backtick |= bit;
        if (c == '~') k.tilde |= bit;
        if (c == '_') k.underscore |= bit;
    }
#endif
    return k;
}

#if defined(__x86_64__)
// The same 32 bytes at a time, on processors with the wider registers and a byte
// shuffle: each byte's classes looked up by its two halves, as classes_of_32 does, a
// class bit for each of the seven marks and for '@' (which shares the letters' halves).
// Letters and digits come from the scanner's own classes.
enum word_mark_class : uint8_t {
    kColon = 0x01,
    kSlash = 0x02,
    kEquals = 0x04,
    kDash = 0x08,
    kBacktick = 0x10,
    kTilde = 0x20,
    kAt = 0x40,
    kUnderscore = 0x80,
};

constexpr std::array<uint8_t, 16> kWordMarksByLowHalf = [] {
    std::array<uint8_t, 16> by_low{};
    by_low[0xA] = kColon;
    by_low[0xF] = kSlash | kUnderscore;
    by_low[0xD] = kEquals | kDash;
    by_low[0x0] = kBacktick | kAt;
    by_low[0xE] = kTilde;
    return by_low;
}();

constexpr std::array<uint8_t, 16> kWordMarksByHighHalf = [] {
    std::array<uint8_t, 16> by_high{};
    by_high[0x3] = kColon | kEquals;
    by_high[0x2] = kSlash | kDash;
    by_high[0x6] = kBacktick;
    by_high[0x7] = kTilde;
    by_high[0x4] = kAt;
    by_high[0x5] = kUnderscore;
    return by_high;
}();

// The halves' entries give each byte the classes its value has.
constexpr bool word_mark_tables_agree() {
    for (int c = 0; c < 256; ++c) {
        const unsigned bits = kWordMarksByLowHalf[c & 15] & kWordMarksByHighHalf[c >> 4];
        const unsigned expected = (c == ':' ? kColon : 0) | (c == '/' ? kSlash : 0) |
                                  (c == '=' ? kEquals : 0) | (c == '-' ? kDash : 0) |
                                  (c == '`' ? kBacktick : 0) | (c == '~' ? kTilde : 0) |
                                  (c == '@' ? kAt : 0) | (c == '_' ? kUnderscore : 0);
        if (bits != expected) return false;
    }
    return true;
}
static_assert(word_mark_tables_agree());

// Where no byte of the seven marks is among `starts`, no mark stays in a text and no fence
// starts (a run of backticks or tildes starts a token): unless `whole`, the classes are
// then all left empty, and most stretches of prose cost no more than that look.
[[gnu::target("avx2"), gnu::noinline]] WordMarkBytes word_mark_bytes_avx2(const char* p,
                                                                         uint64_t starts,
                                                                         bool whole) {
    const __m256i halves = _mm256_set1_epi8(0x0F);
    const __m256i marks_by_low = table_in_both_lanes(kWordMarksByLowHalf);
    const __m256i marks_by_high = table_in_both_lanes(kWordMarksByHighHalf);
    __m256i c[2];
    __m256i low[2];
    __m256i high[2];
    __m256i marks[2];
    uint64_t any_mark = 0;
    for (int i = 0; i < 2; ++i) {
        c[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
        low[i] = _mm256_and_si256(c[i], halves);
        high[i] = _mm256_and_si256(_mm256_srli_epi16(c[i], 4), halves);
        marks[i] = _mm256_and_si256(_mm256_shuffle_epi8(marks_by_low, low[i]),
                                    _mm256_shuffle_epi8(marks_by_high, high[i]));
        const auto none = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(
            _mm256_andnot_si256(_mm256_set1_epi8(kAt), marks[i]), _mm256_setzero_si256())));
        any_mark |= static_cast<uint64_t>(~none) << (32 * i);
    }
    WordMarkBytes k;
    if (!whole && !(any_mark & starts)) return k;
    const __m256i by_low = table_in_both_lanes(kClassesByLowHalf);
    const __m256i by_high = table_in_both_lanes(kClassesByHighHalf);
    for (int i = 0; i < 2; ++i) {
        const __m256i classes = _mm256_and_si256(_mm256_shuffle_epi8(by_low, low[i]),
                                                 _mm256_shuffle_epi8(by_high, high[i]));
        const int shift = 32 * i;
        const auto letter_halves = static_cast<uint32_t>(~_mm256_movemask_epi8(_mm256_cmpeq_epi8(
            _mm256_and_si256(classes, _mm256_set1_epi8(kLettersFromA | kLettersToZ)),
            _mm256_setzero_si256())));
        const uint64_t letter = letter_halves & ~class_bits<1>(marks[i]); // less '@'
        const uint64_t digit = class_bits<1>(classes);
        k.letter |= letter << shift;
        k.letter_or_digit |= (letter | digit) << shift;
        k.colon_or_slash |= (class_bits<7>(marks[i]) | class_bits<6>(marks[i])) << shift;
        k.equals |= class_bits<5>(marks[i]) << shift;
        k.dash |= class_bits<4>(marks[i]) << shift;
        k.backtick |= class_bits<3>(marks[i]) << shift;
        k.tilde |= class_bits<2>(marks[i]) << shift;
        k.underscore |= class_bits<0>(marks[i]) << shift;
    }
    return k;
}
#endif

// The classes of the stretch at `p`, by the widest form the processor runs; the wide
// form leaves them empty where no mark starts a token (`starts`).
WordMarkBytes stretch_word_mark_bytes(const char* p, uint64_t starts) {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) return word_mark_bytes_avx2(p, starts, false);
#endif
    return word_mark_bytes(p);
}

bool is_line_end_byte(char c) {
    return c == '\n' || c == '\r';
}

} // namespace

template <class Find>
bool WordMarks::NextFound::in_lines_before(const char* from, const char* end, const char* stop,
                                           Find find) {
    if (at && at < from) at = nullptr;
    if (!at && !none) {
        at = find(from, stop);
        if (!at) {
            none = true;
            return false;
        }
        line = at;
        while (line > from && !is_line_end_byte(line[-1]))
            --line;
    }
    return at && line < end;
}

namespace {

const char* find_bar(const char* from, const char* stop) {
    return static_cast<const char*>(memchr(from, '|', static_cast<size_t>(stop - from)));
}

// The bits of a stretch's bytes of a class that start a run of three of them, the two
// bytes after the stretch (`next`, `after_next`) read too.
uint64_t runs_of_three(uint64_t bytes, bool next, bool after_next) {
    const uint64_t top = uint64_t{1} << 63;
    const uint64_t second = (bytes >> 1) | (next ? top : 0);
    const uint64_t third = (bytes >> 2) | (next ? top >> 1 : 0) | (after_next ? top : 0);
    return bytes & second & third;
}

} // namespace

uint64_t WordMarks::passed_over(const char* p, uint64_t starts, const char* stop) {
    if (off) return 0;
    // A bar in the line before the stretch's, in its own or in one that starts inside it:
    // a table's rows, most often, whose stretches then cost no more. The fences among its
    // bytes go unseen, so the lines it overlaps are taken to hold one.
    if (bar.in_lines_before(previous_line, p + kStretch, stop, find_bar)) {
        last_fence = p + kStretch - 1;
        return 0;
    }
    // Each mark is told from the bytes on either side of it, all at once: which of them
    // stay varies from one to the next too much for a branch on each to be foreseen. The
    // byte after the stretch's last is read too (kLookahead); the byte before its first,
    // unless the text starts there.
    const WordMarkBytes k = stretch_word_mark_bytes(p, starts);
    if (!(k.colon_or_slash | k.equals | k.dash | k.backtick | k.tilde | k.underscore)) return 0;
    const uint64_t top = uint64_t{1} << 63;
    const auto before = static_cast<unsigned char>(p > text ? p[-1] : 0);
    const auto after = static_cast<unsigned char>(p[kStretch]);
    const uint64_t after_letter = (k.letter << 1) | is_ascii_letter(before);
    const uint64_t after_letter_or_digit =
        (k.letter_or_digit << 1) | is_ascii_letter_or_digit(before);
    // A doubled dash or equals sign may begin a longer token ("-->", "--}", "==}").
    const uint64_t single_equals = k.equals & ~((k.equals >> 1) | (after == '=' ? top : 0));
    const uint64_t single_dash = k.dash & ~((k.dash >> 1) | (after == '-' ? top : 0));
    // An underscore between two letters or digits can neither open nor close; one that
    // stands at the text's second byte (or first) may still open, as nothing is looked
    // at before it there.
    const uint64_t before_letter_or_digit =
        (k.letter_or_digit >> 1) | (is_ascii_letter_or_digit(after) ? top : 0);
    uint64_t inert_underscores = k.underscore & after_letter_or_digit & before_letter_or_digit;
    if (p - text < 2) inert_underscores &= ~uint64_t{0} << (2 - (p - text));
    const uint64_t passed =
        starts & (((k.colon_or_slash | single_equals) & after_letter_or_digit) |
                  (dashes ? single_dash & after_letter : 0) | inert_underscores);
    const uint64_t fences = runs_of_three(k.backtick, after == '`', p[kStretch + 1] == '`') |
                            runs_of_three(k.tilde, after == '~', p[kStretch + 1] == '~');
    if (fences) last_fence = p + 63 - __builtin_clzll(fences);
    // A fence in the stretch, or one earlier in the line the stretch starts in.
    if (!passed || fences || last_fence >= line) return 0;
    // The stretch reaches the bytes of its line from kDeepPrefix on: a line whose first
    // letter lies no nearer may open a deep nest, and its lazy lines after it.
    if (p + kStretch + kLookahead - line >= kDeepPrefix && deep_checked != line) {
        deep_checked = line;
        bool letter = false;
        for (std::ptrdiff_t i = 0; i < kDeepPrefix && !letter; ++i)
            letter = is_ascii_letter(static_cast<unsigned char>(line[i]));
        if (!letter) {
            off = true;
            return 0;
        }
    }
    return passed;
}

namespace {

// The byte-by-byte form of the skip, for the last bytes before the stop.
const char* skip_plain_tail(const char* p, const char* stop) {
    while (p < stop) {
        const auto c = static_cast<unsigned char>(*p);
        // A byte at the stop reads as the end of the text.
        const unsigned char next = stop - p > 1 ? static_cast<unsigned char>(p[1]) : 0;
        if (kPlain[c] || (c == ' ' && !space_may_start_token_before(next)) ||
            (c == '.' && next != '.' && !(next == ' ' && stop - p > 2 && p[2] == '.'))) {
            ++p;
        } else if (is_digit(static_cast<char>(c))) {
            const char* run_end = p;
            while (run_end < stop && is_digit(*run_end))
                ++run_end;
            if (run_end < stop && *run_end == '.') break; // a list number may start here
            p = run_end;
        } else {
            break;
        }
    }
    return p;
}

// End of the run of bytes from `p` that start no token. Most of a note is such
// text; skipping it here spares entering the automaton at every word and sentence.
// Whether a byte may start a token depends only on it and the two after it, so the
// answer for a whole stretch is worked out once and kept in the scanner: tokens
// often lie only a few bytes apart, and each then costs a look at the kept bits.
[[gnu::always_inline]] inline const char* skip_plain_bytes(Scanner* s, const char* p,
                                                           const char* stop) {
    for (;;) {
        if (s->stretch_stop == stop) {
            const auto offset =
                reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(s->stretch);
            if (offset < static_cast<uintptr_t>(kStretch)) {
                const uint64_t ahead = s->starts >> offset;
                if (ahead) return p + __builtin_ctzll(ahead);
                p = s->stretch + kStretch;
            }
        }
        if (stop - p <= kStretch + kLookahead) return skip_plain_tail(p, stop);
        s->stretch = p;
        s->stretch_stop = stop;
        s->starts = stretch_start_bits(p);
        if (s->word_marks) s->starts &= ~s->word_marks->passed_over(p, s->starts, stop);
    }
}

bool is_nbsp_at(const char* p, const char* stop) {
    return stop - p >= 2 && static_cast<unsigned char>(p[0]) == 0xC2 &&
           static_cast<unsigned char>(p[1]) == 0xA0;
}

// Bytes of a run of spaces that decide the token at its start when no line end
// follows the run: four spaces, or three spaces of either kind (six bytes), and the
// byte after them.
constexpr std::ptrdiff_t kBlankRunView = 8;

// How far the automaton may look from `p`. Only a hard line break reads a run of
// spaces to its end, to see whether a line end follows; where none does, every
// token inside the run is decided by its first few bytes. So the automaton is shown
// just those, and a long run (each of whose tokens would otherwise read the rest of
// it) is read once, to measure it, and not once per token.
[[gnu::always_inline]] inline const char* view_stop(Scanner* s, const char* p, const char* stop) {
    if (*p != ' ' && !is_nbsp_at(p, stop)) return stop;
    if (s->blank_run_stop != stop || p >= s->blank_run_end) {
        const char* end = p;
        for (;;) {
            if (end < stop && *end == ' ')
                ++end;
            else if (is_nbsp_at(end, stop))
                end += 2;
            else
                break;
        }
        s->blank_run_end = end;
        s->blank_run_stop = stop;
    }
    const char* end = s->blank_run_end;
    if (end - p <= kBlankRunView) return stop;
    if (end < stop && (*end == '\n' || *end == '\r')) return stop;
    return p + kBlankRunView;
}

// The automaton works on a cursor and markers of its own, which stay in registers;
// scan() hands the token's bounds back through the scanner.
[[gnu::always_inline]] inline int scan_token(Scanner* s, const char*& cur, const char*& start,
                                             const char* stop) {
    const char* marker = cur;
    const char* ctx_marker = cur;
    for (;;) {
        cur = skip_plain_bytes(s, cur, stop);
        start = cur;
        if (cur >= stop) return 0;
        const char* view = view_stop(s, cur, stop);
        /*!re2c
            re2c:api = custom;
            re2c:api:style = free-form;
            re2c:yyfill:enable = 0;
            re2c:define:YYCTYPE = "unsigned char";
            re2c:define:YYPEEK = "(cur < view ? static_cast<unsigned char>(*cur) : 0)";
            re2c:define:YYSKIP = "++cur;";
            re2c:define:YYBACKUP = "marker = cur;";
            re2c:define:YYRESTORE = "cur = marker;";
            re2c:define:YYBACKUPCTX = "ctx_marker = cur;";
            re2c:define:YYRESTORECTX = "cur = ctx_marker;";
            re2c:define:YYSHIFT = "cur += @@;";

            cont = [\x80-\xBF];
            u8multi = [\xC2-\xDF] cont
                    | [\xE0][\xA0-\xBF] cont
                    | [\xE1-\xEF] cont cont
                    | [\xF0][\x90-\xBF] cont cont
                    | [\xF1-\xF3] cont cont cont
                    | [\xF4][\x80-\x8F] cont cont;

            nbsp = [\xC2][\xA0];
            space = [ ] | nbsp;
            blank = [ \t] | nbsp;
            nl = [\n] | [\r] | [\r][\n];
            newline = [ ]? nl;
            linebreak = space space+ nl | [\\] nl;
            // What may follow the one space that a line end takes along: anything
            // but another blank or a line end; the text's end counts.
            after_space = [\x00-\x08\x0B\x0C\x0E-\x1F\x21-\x7F] | u8multi;
            punct = [\x21-\x2F\x3A-\x40\x5B-\x60\x7B-\x7E];
            line_end_ahead = [\n\r\x00];

            "{++" { return CRITIC_ADD_OPEN; }
            "++}" { return CRITIC_ADD_CLOSE; }
            "{--" { return CRITIC_DEL_OPEN; }
            "--}" { return CRITIC_DEL_CLOSE; }
            "{>>" { return CRITIC_COM_OPEN; }
            "<<}" { return CRITIC_COM_CLOSE; }
            "{~~" { return CRITIC_SUB_OPEN; }
            "~>" { return CRITIC_SUB_DIV; }
            "~~}" { return CRITIC_SUB_CLOSE; }
            "{==" { return CRITIC_HI_OPEN; }
            "==}" { return CRITIC_HI_CLOSE; }

            "*" { return STAR; }
            "_" { return UNDERSCORE; }

            "[" { return BRACKET_LEFT; }
            "]" { return BRACKET_RIGHT; }
            "[>" { return BRACKET_ABBREVIATION_LEFT; }
            "[^" { return BRACKET_FOOTNOTE_LEFT; }
            "[?" { return BRACKET_GLOSSARY_LEFT; }
            "[#" { return BRACKET_CITATION_LEFT; }
            "![" { return BRACKET_IMAGE_LEFT; }
            "[%" { return BRACKET_VARIABLE_LEFT; }
            "(" { return PAREN_LEFT; }
            ")" { return PAREN_RIGHT; }
            "<" { return ANGLE_LEFT; }
            ">" { return ANGLE_RIGHT; }

            "{{" { return BRACE_DOUBLE_LEFT; }
            "}}" { return BRACE_DOUBLE_RIGHT; }
            "{{TOC}}" { return TOC; }
            "{{TOC:" [0-9] "}}" { return TOC_SINGLE; }
            "{{TOC:" [0-9] "-" [0-9] "}}" { return TOC_RANGE; }
            "{=" { return RAW_FILTER_LEFT; }
            "{" { return BRACE_LEFT; }
            "}" { return BRACE_RIGHT; }

            "&amp;" { return AMPERSAND_LONG; }
            "&" [A-Za-z0-9]+ ";" | "&#" [0-9]+ ";" | "&#" [xX] [0-9A-Fa-f]+ ";" { return
           HTML_ENTITY; }
            "&" { return AMPERSAND; }

            "`"+ { return BACKTICK; }
            ":" { return COLON; }
            "---" { return DASH_M; }
            "-" | "--" { return DASH_N; }
            "..." | ". . ." { return ELLIPSIS; }
            "'" { return QUOTE_SINGLE; }
            "''" { return QUOTE_RIGHT_ALT; }
            ["] { return QUOTE_DOUBLE; }

            [\\] (punct | [ ]) { return ESCAPED_CHARACTER; }
            [\\] / [^\n\r] { return BACKSLASH; }
            "<!--" { return HTML_COMMENT_START; }
            "-->" { return HTML_COMMENT_STOP; }
            [\\][\\] "(" { return MATH_PAREN_OPEN; }
            [\\][\\] ")" { return MATH_PAREN_CLOSE; }
            [\\][\\] "[" { return MATH_BRACKET_OPEN; }
            [\\][\\] "]" { return MATH_BRACKET_CLOSE; }
            "$" { return MATH_DOLLAR_SINGLE; }
            "$$" { return MATH_DOLLAR_DOUBLE; }

            "=" { return EQUAL; }
            "|"+ { return PIPE; }
            "+" { return PLUS; }
            "/" { return SLASH; }
            "^" { return SUPERSCRIPT; }
            "~" { return SUBSCRIPT; }
            "%" { return PERCENT; }

            [\t] { return INDENT_TAB; }
            "    " { return INDENT_SPACE; }
            space space space? { return NON_INDENT_SPACE; }
            [ ] / [\t] { return NON_INDENT_SPACE; }

            "#" blank+ { return HASH_1; }
            "#" / line_end_ahead { return HASH_1; }
            "##" blank+ { return HASH_2; }
            "##" / line_end_ahead { return HASH_2; }
            "###" blank+ { return HASH_3; }
            "###" / line_end_ahead { return HASH_3; }
            "####" blank+ { return HASH_4; }
            "####" / line_end_ahead { return HASH_4; }
            "#####" blank+ { return HASH_5; }
            "#####" / line_end_ahead { return HASH_5; }
            "######" blank+ { return HASH_6; }
            "######" / line_end_ahead { return HASH_6; }
            "#" { return HASH; }

            [0-9]+ "." / (blank | [\n\r]) { return LIST_NUMBER; }

            newline { return NEWLINE; }
            linebreak { return LINEBREAK; }
            newline [ ] / after_space { return NEWLINE_SPACE; }
            linebreak [ ] / after_space { return LINEBREAK_SPACE; }

            [\xEF][\xBF][\xBC] { return OBJECT_REPLACEMENT; }

            // Runs of bytes that start no token are skipped in one go. A digit run
            // that does begin a list number is matched longer by that rule.
            [A-Za-z,;?@\x80-\xC1\xC3-\xEE\xF0-\xFF]+ { continue; }
            [0-9]+ { continue; }
            * { continue; }
        */
    }
}

} // namespace

bool scanner_stretch_start_bits(const char* p, bool wide, uint64_t* bits) {
    if (!wide) {
        *bits = token_start_bits(p);
        return true;
    }
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) {
        *bits = token_start_bits_avx2(p);
        return true;
    }
#endif
    return false;
}

bool scanner_word_mark_bits(const char* p, bool wide, uint64_t bits[8]) {
    WordMarkBytes k;
    if (!wide) {
        k = word_mark_bytes(p);
    } else {
#if defined(__x86_64__)
        if (!__builtin_cpu_supports("avx2")) return false;
        k = word_mark_bytes_avx2(p, 0, true);
#else
        return false;
#endif
    }
    const uint64_t all[8] = {k.letter, k.letter_or_digit, k.colon_or_slash, k.equals,
                             k.dash,   k.backtick,        k.tilde,          k.underscore};
    std::copy(std::begin(all), std::end(all), bits);
    return true;
}

int scan(Scanner* s, const char* stop) {
    const char* cur = s->cur;
    const char* start = cur;
    const int type = scan_token(s, cur, start, stop);
    s->start = start;
    s->cur = cur;
    return type;
}

namespace {

// Lines and their tokens are linked as they come, each chain's last token kept at
// hand; a line's tail and length, and the root's, are set once it is complete. The
// line under way and its last token are not kept here but in the scanning loop's
// locals, which no token link written in the loop can alias: so they stay in
// registers.
struct Tokenizer {
    orv_engine* e;
    const char* source;
    token* root;
    token* last_line; // last line made so far
    LineSink sink;    // takes each line, or NULL to hang them under the root
    void* context;    // the sink's
    bool one_row = false; // a table row made again: its line's tokens alone (orv_tokenize_row)
    bool after_blank = true; // the line under way is the range's first or follows a blank one
};

// link_after, add and append_text run for every token of the text: they are kept
// inline in the scanning loop, where a call for each token would cost as much as
// the work itself.
[[gnu::always_inline]] inline void link_after(token*& last, token* parent, token* t) {
    if (!t || !parent) return;
    if (last) {
        last->next = t;
        t->set_prev(last);
    } else {
        parent->child = t;
    }
    last = t;
}

// Stretches `parent` to the end of `last`.
void stretch_to(token* parent, const token* last) {
    const uint64_t end = uint64_t{last->start} + last->len;
    parent->len = token_offset(end > parent->start ? end - parent->start : 0);
}

// Gives `parent` its children's tail and stretches it to their end.
void close_chain(token* parent, token* last) {
    if (!last) return;
    parent->child->set_tail(last);
    stretch_to(parent, last);
}

// The free slots of the engine's token arena, held in the scanning loop's registers
// instead of being read and written in the arena for each token. The stages a
// finished line goes on to make tokens too, so the slots are given back before and
// taken again after. Without an arena, every token comes from the heap.
struct TokenSlots {
    token_arena* arena;
    token_slots slots = arena ? arena->slots : token_slots{};
    // Whether slots were given back when these were taken (the records and line ends
    // of the lines before, which a paragraph's held lines no longer keep): they serve
    // before the slab's fresh ones, or a paragraph of 600 short lines filled the first
    // slab (32 KB) with its 1,700 tokens, though a few dozen lived at a time.
    bool given = arena && arena->has_given_back();

    void give_back() const {
        if (arena) arena->slots = slots;
    }
    void take() {
        if (!arena) return;
        slots = arena->slots;
        given = arena->has_given_back();
    }

    // As token_new. Offsets in a text the tokenizer takes fit in 32 bits; passed as
    // such, they spare the check that would otherwise clamp them.
    [[gnu::always_inline]] token* make(unsigned short type, uint32_t start, uint32_t len) {
        if (given || slots.next == slots.end) {
            // The slots given back (a line's record, code joined into one token, an
            // image kept in the text) serve first, without a call for each.
            if (token* t = arena ? arena->take_given_back() : nullptr) {
                token_init(t, type, start, len, true);
                return t;
            }
            given = false;
            if (slots.next == slots.end) {
                // None at hand: the arena takes a new slab, or there is no arena.
                give_back();
                token* t = token_new_in(arena, type, start, len);
                take();
                return t;
            }
        }
        token* t = slots.next++;
        token_init(t, type, start, len, true);
        return t;
    }
};

// Appends a token to `line`, whose last token so far is `last`.
[[gnu::always_inline]] inline void add(TokenSlots& slots, token* line, token*& last,
                                       unsigned short type, uint32_t start, uint32_t len) {
    link_after(last, line, slots.make(type, start, len));
}

[[gnu::always_inline]] inline void append_text(TokenSlots& slots, token* line, token*& last,
                                               const char* source, const char* from,
                                               const char* to) {
    if (to > from)
        add(slots, line, last, TEXT, static_cast<uint32_t>(from - source),
            static_cast<uint32_t>(to - from));
}

// The cells after a bar, up to the first token that is not a bar: each the text before
// the next bar, and that bar's run. The automaton reads a bar as nothing but a run of
// bars (no token starts with one otherwise, and a bar is no blank, so the whole text is
// in view), so the run is measured here, without its dispatch or the loop's checks of
// a token's type: a wide table of small cells makes two tokens for every two or three
// bytes, and those cost several times the tokens themselves. A cell's text and its bar
// take two slots at once, linked to each other as they are made; when the slots at
// hand run out, the scanning loop takes over. Returns where the text after the last
// bar starts, with `last_made` the last token made.
[[gnu::always_inline]] inline const char* add_cells(Scanner* s, token_slots& slots,
                                                    token*& last_made, const char* source,
                                                    const char* cur, const char* stop) {
    token* last = last_made; // in a register while the cells are made
    while (last && slots.end - slots.next >= 2) {
        const char* bar = skip_plain_bytes(s, cur, stop);
        // No cell is empty: a run of bars is one token.
        if (bar >= stop || *bar != '|') break;
        const char* end = bar + 1;
        while (end < stop && *end == '|')
            ++end;
        token* text = slots.next;
        token* pipe = text + 1;
        slots.next += 2;
        token_init(text, TEXT, static_cast<uint32_t>(cur - source),
                   static_cast<uint32_t>(bar - cur), true);
        token_init(pipe, PIPE, static_cast<uint32_t>(bar - source),
                   static_cast<uint32_t>(end - bar), true);
        last->next = text;
        text->set_prev(last);
        text->next = pipe;
        pipe->set_prev(text);
        last = pipe;
        cur = end;
    }
    last_made = last;
    return cur;
}

// Whether the line after the one `p` lies in (before `stop`) is an alignment row: then a
// line of bars and cells before it is most likely a table's head row. The bytes up to
// the line's end are the line's own, which its cells' scan reads anyway.
[[gnu::noinline]] bool alignment_row_follows(const char* p, const char* stop) {
    while (p < stop && *p != '\n' && *p != '\r')
        ++p;
    if (p < stop && *p == '\r') ++p;
    if (p < stop && *p == '\n') ++p;
    return p < stop && scan_table_separator(p) != 0;
}

// The cells add_cells would make, in a line whose cells' tokens may wait (see
// restore_row_tokens): passed over, but for the last bar, which the caller makes so
// that the line ends where it ends and its last token is the bar's. Returns where the
// text after that bar starts, with `bar` where it starts (NULL: no cell passed over).
// Out of the scanning loop, which most lines never take this way.
[[gnu::noinline]] const char* pass_cells(Scanner* s, const char* cur, const char* stop,
                                         const char*& bar) {
    bar = nullptr;
    for (;;) {
        const char* next = skip_plain_bytes(s, cur, stop);
        if (next >= stop || *next != '|') break;
        bar = next;
        cur = bar + 1;
        while (cur < stop && *cur == '|')
            ++cur;
    }
    return cur;
}

// The cells of a row whose cells' tokens may wait, its bar first in its line and just
// made, when every token from `cur` to its line's end is of a type a row made again when
// written holds (row_type_may_be_remade), and some of a type a row of text and bars may
// not keep (kApart): scanned as the loop scans them, each token's liveliness taken into
// the line's, but made into no token (kMarkedRowWaits). Returns where the line's last
// run of bars starts, with `bar_end` where it ends; `cur` where the row holds no other
// bar, or a token of another type. A run of blanks that the loop would join into one
// token (add_blanks) counts as one.
[[gnu::noinline]] const char* pass_marked_cells(Scanner* s, const char* cur, const char* stop,
                                                const char*& bar_end, uint16_t& lively,
                                                const std::array<uint16_t, 256>& liveliness) {
    const char* at = cur;
    const char* start = cur;
    const char* last_run = nullptr;
    uint16_t seen = 0;
    while (const int type = scan_token(s, at, start, stop)) {
        if (ends_table_line(static_cast<unsigned short>(type))) break;
        if (!row_type_may_be_remade(static_cast<unsigned>(type)) ||
            (type == NON_INDENT_SPACE && view_stop(s, at, stop) != stop))
            return cur;
        if (type == PIPE) {
            last_run = start;
            bar_end = at;
        }
        seen |= liveliness[static_cast<unsigned>(type) & 255];
    }
    // A row of text and bars alone is its tokens' as its bytes (see pass_cells).
    if (!(seen & kApart) || !last_run) return cur;
    lively |= seen;
    return last_run;
}

// The cells of an alignment row whose first bar is its line's first byte, in a line
// whose cells may wait as a head row's do (orv_engine_state::head_cells_may_wait): from
// `cur`, past that bar's run, to the start of the line's last run of bars, scanned as
// the loop scans them, each token's liveliness taken into the line's, but made into no
// token (kAlignmentRowWaits). Only a line of bars, alignment marks and single blanks is
// passed over (the loop joins a run of blanks); returns `cur` where nothing is.
[[gnu::noinline]] const char* pass_alignment_cells(Scanner* s, const token* line,
                                                   const char* bar, const char* cur,
                                                   const char* stop, uint16_t& lively,
                                                   const std::array<uint16_t, 256>& liveliness) {
    if (line->in_arena != kTokenInArena || !scan_table_separator(bar)) return cur;
    const char* last_run = nullptr;
    // Each byte's predecessor is the line's: `cur` follows a bar.
    for (const char* p = cur; p < stop && *p != '\n' && *p != '\r'; ++p) {
        const char c = *p;
        if (c == '|') {
            if (p[-1] != '|') last_run = p;
        } else if (c == ' ' ? p[-1] == ' ' : c != '-' && c != ':' && c != '+' && c != '=') {
            return cur;
        }
    }
    if (!last_run) return cur;
    const char* at = cur;
    const char* start = cur;
    while (at < last_run)
        if (const int type = scan_token(s, at, start, last_run))
            lively |= liveliness[static_cast<unsigned>(type) & 255];
        else
            break;
    return last_run;
}

// Whether `bar`, the token just made, follows a quote's marker first in its line and
// the blanks after it alone, as quote_line_may_wait in table_rows.h reads them once the
// marker is typed.
bool bar_follows_quote_marker(const token* line, const token* bar, const char* source) {
    const token* t = line->child;
    if (!t || t == bar || t->type != ANGLE_RIGHT || t->start != line->start || t->len != 1)
        return false;
    for (t = t->next; t && t != bar; t = t->next)
        if (t->type != NON_INDENT_SPACE &&
            !(t->type == TEXT && t->len == 1 && source[t->start] == ' '))
            return false;
    return t == bar;
}

// The cells of a quote's line, in a parse whose head rows' cells may wait, whose bar
// `bar` (the token `last`, just made) follows its marker and blanks alone: where the
// line is, once the marker is gone, an alignment row or a row of marked cells, they are
// passed over as such a row's at the top level are (pass_alignment_cells,
// pass_marked_cells, whose marks the line takes), and the row's last run of bars is
// made after `last`. The grammar takes most such lines as a quote's, which lets their
// tokens go (see take_line in block_hooks.cpp); made, a quoted row of a thousand cells
// of emphasis held four thousand tokens, with the next line's made beside them before
// the grammar took it. Returns where the scan goes on, `cur` where nothing was passed.
[[gnu::noinline]] const char* pass_quote_row(Scanner* s, const char* source, token* line,
                                             token*& last, const char* bar, const char* cur,
                                             const char* stop, uint16_t& lively,
                                             const std::array<uint16_t, 256>& liveliness,
                                             TokenSlots& slots) {
    if (line->in_arena != kTokenInArena || !bar_follows_quote_marker(line, last, source))
        return cur;
    if (const char* rest = pass_alignment_cells(s, line, bar, cur, stop, lively, liveliness);
        rest != cur) {
        line->unmatched = kAlignmentRowWaits;
        return rest;
    }
    // Tried, as at the top level, where the first cell is not text alone.
    if (*skip_plain_bytes(s, cur, stop) == '|') return cur;
    const char* bar_end = nullptr;
    const char* run = pass_marked_cells(s, cur, stop, bar_end, lively, liveliness);
    if (run == cur) return cur;
    add(slots, line, last, PIPE, static_cast<uint32_t>(run - source),
        static_cast<uint32_t>(bar_end - run));
    line->unmatched = kMarkedRowWaits;
    return bar_end;
}

// The tokens of three blanks inside a long run of no-break spaces (or of both kinds),
// up to the run's last few bytes: there the automaton is shown only the run's next
// kBlankRunView bytes (see view_stop), all blanks, and of its rules only two match
// them, four plain spaces (INDENT_SPACE) or else the three blanks of either kind that
// the longest indentation rule takes (NON_INDENT_SPACE). So each of the latter is made
// here, without the automaton and the scanning loop's checks, which cost several times
// the token itself in a run of a hundred thousand blanks. Four plain spaces go back to
// the scanning loop, the one place that makes and links four-space tokens (a run of
// plain spaces never comes here), and so do the run's end and any line end after it.
// In a tree for one HTML export (`holds_runs` given), the blanks all go into one
// NON_INDENT_SPACE token longer than any the automaton makes, and `holds_runs` is set:
// before the tree is written, such a token becomes a BLANK_RUN, which the writer writes
// as the spaces their tokens would (see blank_runs.h). A megabyte of no-break spaces
// otherwise held 170,000 tokens, walked out of cache by the paragraph's joining and the
// writer. The run's first and last tokens stay as they are, and every reader of the
// tree until then takes the run as the blank it is, so whatever reads a line's first
// tokens, or a blank beside a mark, finds what it always did.
// Returns where the next token starts, with `last_made` the last token made.
[[gnu::always_inline]] inline const char* add_blanks(Scanner* s, token_slots& slots,
                                                     token*& last_made, uint16_t& lively,
                                                     const std::array<uint16_t, 256>& liveliness,
                                                     const char* source, const char* cur,
                                                     const char* stop, bool* holds_runs) {
    token* last = last_made; // in a register while the blanks are made
    while (last && slots.next != slots.end && view_stop(s, cur, stop) != stop &&
           !(cur[0] == ' ' && cur[1] == ' ' && cur[2] == ' ' && cur[3] == ' ')) {
        const char* end = cur;
        for (int blank = 0; blank < 3; ++blank)
            end += *end == ' ' ? 1 : 2;
        if (holds_runs && last != last_made) {
            last->len += static_cast<uint32_t>(end - cur);
            *holds_runs = true;
            cur = end;
            continue;
        }
        token* t = slots.next++;
        token_init(t, NON_INDENT_SPACE, static_cast<uint32_t>(cur - source),
                   static_cast<uint32_t>(end - cur), true);
        last->next = t;
        t->set_prev(last);
        last = t;
        cur = end;
    }
    if (last != last_made) lively |= liveliness[NON_INDENT_SPACE];
    last_made = last;
    return cur;
}

// What a token of each type tells of its line is in line_liveliness bits
// (processor/engine_state.h). kApart by type, made once: a table of them is set up for
// every tokenization.
constexpr auto kApartByType = [] {
    std::array<uint16_t, 256> apart{};
    for (unsigned type = 0; type < apart.size(); ++type)
        apart[type] = type < kKeptInUnsplitRow.size() && kKeptInUnsplitRow[type] ? 0 : kApart;
    return apart;
}();

// What a token of each type tells of its line, for a parse whose quiet lines are
// `quiet`. Tested type by type, the table cost as much as tokenizing a short note's
// line: here only the few types of each set are looked at, and the tables made by type
// when the program was compiled are laid over it whole. Out of line: it runs once a
// tokenization, and inline it changed how the scanning loop was compiled.
[[gnu::noinline]] std::array<uint16_t, 256> liveliness_by_type(const quiet_lines& quiet) {
    std::array<uint16_t, 256> liveliness = kApartByType;
    const auto mark = [&liveliness](const token_type_set& types, unsigned bit) {
        for (unsigned word = 0; word < std::size(types.bits); ++word)
            for (uint64_t left = types.bits[word]; left; left &= left - 1)
                liveliness[word * 64 + static_cast<unsigned>(__builtin_ctzll(left))] |= bit;
    };
    // The pairing types are those of the tables, when their bits are known.
    if (quiet.table_bits)
        for (size_t type = 0; type < liveliness.size(); ++type)
            liveliness[type] |= (*quiet.table_bits)[type];
    else
        mark(quiet.pairing_types, kPairs);
    mark(quiet.role_types, kRoles);
    if (quiet.joins_by_type)
        for (size_t type = 0; type < liveliness.size(); ++type)
            liveliness[type] |= (*quiet.joins_by_type)[type];
    return liveliness;
}

// Classifies the current line, hangs it under the root and applies the first-line
// rule for metadata: a text opens a metadata block only with its first line. A line
// handed on to a whole-text parse is noted among the quiet lines it belongs to.
void finish_line(Tokenizer& t, token* line, token* last, bool may_hold_pipe, uint16_t lively) {
    orv_engine* e = t.e;
    close_chain(line, last);
    if (t.one_row) {
        // Typed when it was first made; nothing of the parse is noted again.
        link_after(t.last_line, t.root, line);
        return;
    }
    if (t.sink && e->state) {
        const uint16_t bits = may_hold_pipe ? static_cast<uint16_t>(lively | kBar) : lively;
        e->state->quiet.lines.add_line(line->start, line->len, bits);
    }
    orv_assign_line_type_hinted(e, line, may_hold_pipe);
    // Only a table line of text and bars becomes a row whose cells' tokens may wait.
    if (row_lacks_cell_tokens(line) && (line->type != LINE_TABLE || (lively & kApart)))
        restore_row_tokens(e, line);
    // Only an alignment row's cells wait as one's (typed from its bytes, it always is).
    // A quote's line that waits as either row (pass_quote_row) is typed as a quote's
    // from its marker, and waits until the grammar takes it (see take_line).
    const bool quote = line->type == LINE_BLOCKQUOTE;
    if (alignment_row_waits(line) && line->type != LINE_TABLE_SEPARATOR && !quote)
        restore_row_tokens(e, line);
    // A row of marked cells, only while a table may take it as one of its rows.
    if (marked_row_waits(line) && line->type != LINE_TABLE && !quote) restore_row_tokens(e, line);
    const bool first = !t.last_line;
    if (t.sink)
        t.last_line = line;
    else
        link_after(t.last_line, t.root, line);
    if (e->allow_meta && first) {
        if (line->type == LINE_META) {
            if (scan_empty_meta_line(t.source + line->start)) {
                line->type = LINE_PLAIN;
                e->allow_meta = 0;
            }
        } else if (line->type == LINE_SETEXT_2) {
            line->type = LINE_META_DASHES;
        } else {
            e->allow_meta = 0;
        }
    }
    t.after_blank = line->type == LINE_EMPTY;
    if (t.sink && line) {
        // The root spans the lines as if they hung under it.
        stretch_to(t.root, line);
        t.sink(t.context, line); // the line is the sink's now
    }
}

token* finish_root(Tokenizer& t) {
    if (!t.sink) close_chain(t.root, t.last_line);
    return t.root;
}

// A piece of a row (orv_tokenize_row_piece): at least `bytes` long where the row allows,
// and where it ends.
struct RowPiece {
    size_t bytes;
    uint32_t* end;
};

// `alignment_row`: a row made again (`one_row`) that passes over an alignment row's
// cells as the whole-text parse does (orv_tokenize_alignment_row).
token* tokenize(orv_engine* e, size_t start, size_t len, bool stop_on_empty_line, LineSink sink,
                void* context, bool one_row = false, RowPiece piece = {},
                bool alignment_row = false);

bool is_line_end(int type) {
    return type == NEWLINE || type == LINEBREAK || type == NEWLINE_SPACE || type == LINEBREAK_SPACE;
}

// Whether a part of the text that starts at `begin` starts with the one space a line end
// takes along and hands the next line as its indentation: the automaton, run from the
// line end before the part, makes a NEWLINE_SPACE that ends just past that space. At the
// text's start the same space is text.
bool line_end_hands_space_to(const char* source, const char* begin, const char* stop) {
    if (begin == source || !is_line_end_byte(begin[-1]) || begin >= stop || *begin != ' ')
        return false;
    Scanner s{begin - 1, begin - 1};
    return scan(&s, stop) == NEWLINE_SPACE && s.cur == begin + 1;
}

} // namespace

token* orv_tokenize_string(orv_engine* e, size_t start, size_t len, bool stop_on_empty_line) {
    return tokenize(e, start, len, stop_on_empty_line, nullptr, nullptr);
}

token* orv_tokenize_lines(orv_engine* e, size_t start, size_t len, LineSink sink, void* context) {
    if (!sink) return nullptr;
    return tokenize(e, start, len, false, sink, context);
}

token* orv_tokenize_row(orv_engine* e, size_t start, size_t len) {
    return tokenize(e, start, len, false, nullptr, nullptr, true);
}

token* orv_tokenize_row_piece(orv_engine* e, size_t start, size_t len, size_t bytes,
                              uint32_t* piece_end) {
    return tokenize(e, start, len, false, nullptr, nullptr, true, RowPiece{bytes, piece_end});
}

token* orv_tokenize_alignment_row(orv_engine* e, size_t start, size_t len) {
    return tokenize(e, start, len, false, nullptr, nullptr, true, {}, true);
}

namespace {

// Whether the tree is read by the HTML writer alone, once: it writes a four-space
// token as one space, and a run of them joined into one token as one space each four,
// so such runs are made one token, at a line's start (its indentation, which each
// level of nesting shortens by four, see shorten_indentation_run) and after a text
// (which everything that reads blanks inside a line takes or skips whole; the code
// span writer passes over the last four of one at its end). A note indented ever
// deeper, or a run of a megabyte of spaces, would otherwise hold a token for every
// four bytes: ten times the text in memory.
bool joins_space_runs(const orv_engine* e) {
    return e->state && e->state->tree_for_one_export && e->state->one_export_is_html;
}

// Whether a four-space token at `at` extends the line's last token: a run of them that
// began at the line's start or right after a text.
[[gnu::always_inline]] inline bool extends_space_run(const token* last, uint32_t at) {
    if (!last || last->type != INDENT_SPACE || uint64_t{last->start} + last->len != at)
        return false;
    const token* before = last->prev();
    return !before || before->type == TEXT;
}

} // namespace

// A "{{" and the "}}" right after it, with only text between them, always pair with
// each other, and the HTML writer writes such a pair as the bytes it spans, which is
// what a text of those bytes writes too. With tokens of their own, a note of many
// unresolved transclusion markers (a synced note whose files are elsewhere) held four
// tokens a marker besides its line end: eleven times the text in memory. Other writers
// and the editor's kept trees read the markers, so they keep them as tokens.
bool tokenizer_leaves_plain_markers_in_text(const orv_engine* e) {
    return joins_space_runs(e);
}

// A "[", "![" or (with notes) "[?" and the "]" right after it, with only text between
// them, always pair with each other, and every reader of such a pair in a tree for one
// HTML export finds its text from its span (see whole_bracket_pair in writer.h). With
// tokens for its markers and its text, a note of many uses of one reference or
// glossary term held five tokens a use: fifty times the text in memory. Other writers
// and the editor's kept trees read the markers, so they keep them as tokens.
bool tokenizer_keeps_plain_brackets_whole(const orv_engine* e) {
    return joins_space_runs(e);
}

namespace {

// Whether a whole pair "[a]" closed at `after` stays in the text around it instead of
// being a token, its place kept beside the tree
// (marked_terms). Only in a paragraph at the top level that the inline stages pass over
// is a pair left so to the end (see processor/pairs_in_text.h), where only the
// HTML writer reads it, which enters it as the token it would have been
// (writer_driver::write_marked_text). A pair and the text after it cost two tokens, 80
// bytes: a note that uses a reference every few bytes held twenty times its text in
// tokens, where the mark costs 8 bytes. Text must come before the pair on its line,
// which keeps it apart from the pair that ends a link's text ("[a][r]") and from the
// definitions, captions and task boxes that start lines; one space and no other blank
// or line end must follow it (a no-break space starts with 0xC2), so that a text comes
// next, as the space makes no token of its own, never a destination, a reference or a
// line end that a rule reads beside the pair; and no bar may come before it, as a table
// row writes its cells from their bytes. An image's pair alone stays a token; with its
// reference right after it, the two stay in the text together (keeps_image_in_text). A
// glossary's "[?a]" stays too: its note is searched for terms, which skips the pairs
// left in a text and gives back those whose text holds a term (see automatic_search).
[[gnu::always_inline]] inline bool text_follows(const char* after, const char* stop) {
    return stop - after >= 2 && after[0] == ' ' && after[1] != ' ' && after[1] != '\t' &&
           after[1] != '\n' && after[1] != '\r' && after[1] != '\0' && after[1] != '\xC2';
}

// Text between the line's last token `last` and a pair at `open`, the pending text
// [text_from, open). Only blanks there do when they follow a pair: a pair right after
// a list item's or a quote's marker would be given back as that block ends, which
// costs more than the token. Two blanks make a token, so the text's last two bytes
// tell.
[[gnu::always_inline]] inline bool text_precedes(const char* open, const char* text_from,
                                                 const token* last) {
    if (open <= text_from) return false;
    const bool text_before = open[-1] != ' ' || (open - 1 > text_from && open[-2] != ' ');
    return text_before ||
           (last && (last->type == PAIR_BRACKET || last->type == PAIR_BRACKET_GLOSSARY));
}

[[gnu::always_inline]] inline bool keeps_pair_in_text(int open_type, const char* open,
                                                      const char* text_from, const char* after,
                                                      const char* stop, bool pipes,
                                                      const token* last) {
    return (open_type == BRACKET_LEFT || open_type == BRACKET_GLOSSARY_LEFT) && !pipes &&
           text_precedes(open, text_from, last) && text_follows(after, stop);
}

// Whether the whole image pair `image`, the line's last token, and the reference pair
// "[r]" right after it, closed at `after`, stay in the text before the image together
// ("a ![b][r] c"): the image's rule reads the reference beside it, so neither stays
// without the other. As for a pair alone, text must come before the image, and one
// space and a text after the reference.
[[gnu::always_inline]] inline bool keeps_image_in_text(const token* image, const char* source,
                                                       const char* open, const char* after,
                                                       const char* stop, bool pipes) {
    if (pipes || !image || image->type != PAIR_BRACKET_IMAGE || image->child ||
        source + image->start + image->len != open || !text_follows(after, stop))
        return false;
    const token* text = image->prev();
    return text && text->type == TEXT && text->start + text->len == image->start &&
           text_precedes(source + image->start, source + text->start, text->prev());
}

// What the scanning loop keeps in its registers about the line under way: its last
// token, where its pending text starts, and what its tokens tell (line_liveliness).
struct LinePlace {
    token* last;
    const char* text_from;
    uint16_t lively;
};

// The references a tokenization pairs itself (footnote_nests.h). A nest is scanned
// out of the scanning loop, which hands it over at a "[^" and takes back what ended
// it: the loop's locals stay in its registers, and a note without footnotes pays a
// test of each token's type. Tokens come from the arena's slots, which the loop gives
// back before and takes again after.
struct NestedFootnotes {
    footnote_nests nests;
    token_arena* arena;
    const char* source;
    const std::array<uint16_t, 256>& liveliness;

    // From a "[^" over [open, after) on: opens a reference there if start does, and
    // scans on while "[^" opens another inside the innermost and "]" closes it. Any
    // other token, or a step that finds no memory, gives the open references to the
    // line as the tokens they were scanned as, and ends the nest. Returns where the loop
    // scans on: past the "]" that closed the nest whole, or at the token that ended it,
    // which the loop scans again and takes as it always does; NULL when no reference
    // opens at `open`.
    // Its references all close or go to the line before it returns, so that the loop
    // keeps nothing of them.
    [[gnu::noinline]] static const char* run(Scanner* s, const char* source, const char* stop,
                                             token_arena* arena,
                                             const std::array<uint16_t, 256>& liveliness,
                                             token* line, const char* open, const char* after,
                                             bool pipes, LinePlace& place) {
        NestedFootnotes nested{{}, arena, source, liveliness};
        return nested.run_from(s, stop, line, open, after, pipes, place);
    }

  private:
    const char* run_from(Scanner* s, const char* stop, token* line, const char* open,
                         const char* after, bool pipes, LinePlace& place) {
        if (!start(line, open, after, pipes, place)) return nullptr;
        s->cur = after;
        for (;;) {
            const int type = scan(s, stop);
            const char* at = s->start;
            const char* end = s->cur;
            if (type == BRACKET_FOOTNOTE_LEFT && open_inside(at, end, place)) continue;
            if (type == BRACKET_RIGHT && close(line, at, end, place)) {
                if (nests.empty()) return end;
                continue;
            }
            give_to_line(line, place);
            return type ? at : end;
        }
    }

    token* make(unsigned short type, const char* from, const char* to) {
        return token_new_in(arena, type, static_cast<size_t>(from - source),
                            static_cast<size_t>(to - from));
    }

    // A "[^" at `open`, with none open: opens a reference if something other than blanks
    // comes before it on its line, the line's last token or the pending text, so that
    // whatever reads a line's first token (a note's definition, a list item's or a
    // quote's text parsed again) finds the marker as before; and no bar, as a table's
    // cells are split apart after the line is scanned. False, with nothing done, when
    // it does not.
    bool start(token* line, const char* open, const char* after, bool pipes, LinePlace& place) {
        if (pipes) return false;
        const auto blank = [](char c) { return c == ' ' || c == '\t'; };
        const token* last = place.last;
        const bool text_before = !std::all_of(place.text_from, open, blank);
        if (!text_before) {
            if (!last) return false;
            const char* text = source + last->start;
            if (last->type != BRACKET_FOOTNOTE_LEFT && last->type != PAIR_BRACKET_FOOTNOTE &&
                (last->type != TEXT || std::all_of(text, text + last->len, blank)))
                return false;
        }
        if (!nests.open(static_cast<uint32_t>(open - source))) return false;
        if (open > place.text_from) {
            token* text = make(TEXT, place.text_from, open);
            if (!text) {
                nests.close();
                return false;
            }
            link_after(place.last, line, text);
        }
        place.text_from = after;
        return true;
    }

    // The line takes what the open references hold: their markers as tokens, and the
    // tokens between them. The pending text lies after them all.
    void give_to_line(token* line, LinePlace& place) {
        nests.take_all([&](uint32_t open, token* first, token* inner_last) {
            link_after(place.last, line, token_new_in(arena, BRACKET_FOOTNOTE_LEFT, open, 2));
            if (!first) return;
            link_after(place.last, line, first);
            place.last = inner_last;
        });
        place.lively |= liveliness[BRACKET_FOOTNOTE_LEFT];
    }

    // A "[^" inside the innermost open reference: the text before it goes inside that
    // one. False when memory ran out.
    bool open_inside(const char* open, const char* after, LinePlace& place) {
        if (open > place.text_from) {
            token* text = make(TEXT, place.text_from, open);
            if (!text) return false;
            if (!nests.add(text)) {
                token_free_leaf(text);
                return false;
            }
            place.text_from = open;
        }
        if (!nests.open(static_cast<uint32_t>(open - source))) return false;
        place.text_from = after;
        return true;
    }

    // A "]" at `at` closing the innermost open reference. False, with nothing done,
    // when nothing lies inside it ("[^]", which the inline stages pair alone) or memory
    // ran out.
    bool close(token* line, const char* at, const char* after, LinePlace& place) {
        const uint32_t open = nests.innermost();
        const bool text = at > place.text_from;
        token* first = nests.inner_first();
        if (!first && !text) return false;
        const auto end = static_cast<uint32_t>(at - source);
        if (!text && first == nests.inner_last() && first->type == PAIR_BRACKET_FOOTNOTE &&
            first->start == open + 2 && uint64_t{first->start} + first->len == end) {
            // Its markers hold the next reference alone: folded into it.
            nests.close();
            first->start = open;
            first->len += 3;
        } else {
            token* pair = token_new_in(arena, PAIR_BRACKET_FOOTNOTE, open, end + 1 - open);
            token* piece = pair && text ? make(TEXT, place.text_from, at) : nullptr;
            if (!pair || (text && (!piece || !nests.add(piece)))) {
                if (piece) token_free_leaf(piece);
                if (pair) token_free_leaf(pair);
                return false;
            }
            first = nests.inner_first();
            token* const inner_last = nests.inner_last();
            nests.close();
            first->set_tail(inner_last);
            pair->child = first;
            // As the inline stages leave a pair they made a container of.
            pair->can_open = 0;
            pair->can_close = 0;
            pair->unmatched = 0;
            first = pair;
        }
        // Inside the reference that holds it, or on the line when none is open.
        if (nests.empty() || !nests.add(first)) {
            if (!nests.empty()) give_to_line(line, place); // no memory to keep it inside
            link_after(place.last, line, first);
        }
        // Its markers tell a table what they would; the inline stages see the pair alone.
        const uint16_t markers = liveliness[BRACKET_FOOTNOTE_LEFT] | liveliness[BRACKET_RIGHT];
        place.lively |= (markers & ~(kPairs | kJoins | kInTables)) | kWholePair |
                        (liveliness[PAIR_BRACKET_FOOTNOTE] & ~kApart);
        place.text_from = after;
        return true;
    }
};

// The pair a bracket of `type` makes with a "]", when the tokenizer makes it whole.
unsigned short whole_pair_type(int type) {
    return type == BRACKET_IMAGE_LEFT      ? PAIR_BRACKET_IMAGE
           : type == BRACKET_GLOSSARY_LEFT ? PAIR_BRACKET_GLOSSARY
                                           : PAIR_BRACKET;
}

token* tokenize(orv_engine* e, size_t start, size_t len, bool stop_on_empty_line, LineSink sink,
                void* context, bool one_row, RowPiece piece, bool alignment_row) {
    if (!e || !e->source) return nullptr;
    const DString* d = e->source;
    if (d->length > kMaxTokenText) {
        // Said through the engine's sink, which its owner may route; an engine made by
        // hand without a state has only standard error.
        constexpr const char* kTooLong =
            "Text of %zu bytes is too long to parse (at most %u bytes)\n";
        if (e->state)
            e->state->report(kTooLong, d->length, static_cast<unsigned>(kMaxTokenText));
        else
            fprintf(stderr, kTooLong, d->length, static_cast<unsigned>(kMaxTokenText));
        return nullptr;
    }
    // The range never reaches past the text, so the scanner's stop lies at or before
    // the terminating NUL.
    if (start > d->length) start = d->length;
    if (len > d->length - start) len = d->length - start;

    // A row made again belongs to the tree of the parse before, whose state stays.
    if (!one_row) e->allow_meta = (e->extensions & (EXT_COMPATIBILITY | EXT_SKIP_METADATA)) ? 0 : 1;
    // Line tokens and offsets of an earlier tree say nothing about this one.
    if (e->state && !one_row) {
        e->state->marks = {};
        e->state->quiet.clear();
        if (sink) e->state->quiet.lines.expect_text(len);
    }
    // By type, what a token tells of its line (see finish_line).
    const std::array<uint16_t, 256> liveliness =
        sink && e->state ? liveliness_by_type(e->state->quiet) : std::array<uint16_t, 256>{};

    const char* source = d->text;
    uint32_t* const piece_end = piece.end;
    if (piece_end) *piece_end = static_cast<uint32_t>(start + len);
    Tokenizer t{e, source, token_new_in(e->tokens, DOCUMENT, start, 0), nullptr, sink, context,
                one_row};
    token* line = token_new_in(e->tokens, DOCUMENT, start, 0);
    token* last = nullptr; // of the line
    const char* begin = source + start;
    const char* stop = begin + len;
    Scanner s{begin, begin};
    // The range's start reads as a text's start: nothing before it is looked at.
    WordMarks word_marks(begin, begin, (e->extensions & EXT_SMART) != 0);
    if (sink && e->state && e->state->words_keep_marks) s.word_marks = &word_marks;
    const char* cur = begin;
    const char* token_start = begin;
    const char* text_from = begin;
    TokenSlots slots{e->tokens};
    const bool join_space_runs = joins_space_runs(e);
    bool runs_of_row = false; // a row made again holds none (see row_may_be_remade)
    bool* const blank_runs = !join_space_runs ? nullptr
                             : one_row        ? &runs_of_row
                                              : &e->state->tree_holds_blank_runs;
    bool pipes = false;  // in the line so far
    uint16_t lively = 0; // the liveliness of the line's tokens so far
    // Whether the line's cells' tokens may wait: set by the sink, read for each line
    // with a bar (and never for a whole-text parse's first line, which starts unset).
    static constexpr bool kNever = false;
    const bool* cells_wait = sink && e->state ? &e->state->row_cells_may_wait : &kNever;
    const bool parse_heads_wait = sink && e->state && e->state->head_cells_may_wait;
    const bool heads_wait = parse_heads_wait || alignment_row;
    const bool plain_markers_as_text = tokenizer_leaves_plain_markers_in_text(e);
    const bool whole_brackets = tokenizer_keeps_plain_brackets_whole(e);
    // Without notes a "[?" makes a plain bracket pair, which a whole one could not tell
    // from one of "[": it keeps its markers.
    const bool whole_glossary_brackets = whole_brackets && (e->extensions & EXT_NOTES);
    // Whether whole pairs may stay in their texts (keeps_pair_in_text): in a tree for
    // one HTML export, read by nothing but that writer and the automatic search.
    marked_terms* const pairs_in_text =
        whole_brackets && sink && e->state && e->state->pairs_stay_in_texts ? &e->state->marked
                                                                            : nullptr;
    if (sink && e->state) e->state->marked.clear(); // an earlier tree's
    // A "[", "![" or "[?" not made a token yet: it makes one token with the "]" closing it
    // if only a text lies between them.
    const char* open_bracket = nullptr;
    int open_bracket_type = 0;
    const auto make_open_bracket = [&] {
        append_text(slots, line, last, source, text_from, open_bracket);
        const auto len = static_cast<uint32_t>(open_bracket_type == BRACKET_LEFT ? 1 : 2);
        add(slots, line, last, static_cast<unsigned short>(open_bracket_type),
            static_cast<uint32_t>(open_bracket - source), len);
        lively |= liveliness[static_cast<unsigned>(open_bracket_type)];
        text_from = open_bracket + len;
        open_bracket = nullptr;
    };
    // A "{{" not made a token yet: it stays in the text if the next token closes it.
    const char* open_marker = nullptr;
    uint32_t open_marker_len = 0;
    const auto make_open_marker = [&] {
        append_text(slots, line, last, source, text_from, open_marker);
        add(slots, line, last, BRACE_DOUBLE_LEFT, static_cast<uint32_t>(open_marker - source),
            open_marker_len);
        lively |= liveliness[BRACE_DOUBLE_LEFT];
        text_from = open_marker + open_marker_len;
        open_marker = nullptr;
    };

    // "[^" pairs made here (footnote_nests.h): with notes, in a tree for one HTML export.
    const bool nest_footnotes = whole_glossary_brackets;

    // A part of the text parsed from a line's start (the blocks an edit re-styles) reads
    // that line as the whole text's parse does after the line end before it.
    if (!one_row && line_end_hands_space_to(source, begin, stop)) {
        add(slots, line, last, NON_INDENT_SPACE, static_cast<uint32_t>(start), 1);
        lively |= liveliness[NON_INDENT_SPACE] & kJoins;
        cur = token_start = text_from = begin + 1;
    }

    while (int type = scan_token(&s, cur, token_start, stop)) {
        if (open_bracket) {
            const char* inside = open_bracket + (open_bracket_type == BRACKET_LEFT ? 1 : 2);
            if (type == BRACKET_RIGHT && token_start > inside) {
                // Its markers tell a table what they would; the inline stages see the
                // pair alone.
                const uint16_t markers = liveliness[static_cast<unsigned>(open_bracket_type)] |
                                         liveliness[BRACKET_RIGHT];
                lively |= (markers & ~(kPairs | kJoins | kInTables)) | kWholePair |
                          (liveliness[whole_pair_type(open_bracket_type)] & ~kApart);
                if (pairs_in_text && open_bracket_type == BRACKET_LEFT &&
                    keeps_image_in_text(last, source, open_bracket, cur, stop, pipes)) {
                    // The image and the text before it, made tokens already, go back to
                    // the arena, and the text runs on from that text's start.
                    token* const image = last;
                    token* const text = image->prev();
                    last = text->prev();
                    if (last)
                        last->next = nullptr;
                    else
                        line->child = nullptr;
                    if (pairs_in_text->empty())
                        pairs_in_text->reserve(static_cast<size_t>(stop - open_bracket) / 4 + 2);
                    pairs_in_text->add_pair(image->start, image->len, PAIR_BRACKET_IMAGE);
                    pairs_in_text->add_pair(static_cast<size_t>(open_bracket - source),
                                            static_cast<size_t>(cur - open_bracket));
                    text_from = source + text->start;
                    token_free_leaf(image);
                    token_free_leaf(text);
                    // Their slots serve the next tokens: a line of a thousand images
                    // took a fresh slot for each of its tokens until a slab ran out.
                    slots.given = true;
                    open_bracket = nullptr;
                    continue;
                }
                if (pairs_in_text && keeps_pair_in_text(open_bracket_type, open_bracket,
                                                        text_from, cur, stop, pipes, last)) {
                    // The text runs on over the pair. Room for as many pairs as the rest
                    // of the text can hold, four bytes each ("[a] "), is taken at the
                    // first: grown a doubling at a time, the list would leave its
                    // earlier blocks behind in the heap.
                    if (pairs_in_text->empty())
                        pairs_in_text->reserve(static_cast<size_t>(stop - open_bracket) / 4 + 1);
                    pairs_in_text->add_pair(static_cast<size_t>(open_bracket - source),
                                            static_cast<size_t>(cur - open_bracket),
                                            whole_pair_type(open_bracket_type));
                    open_bracket = nullptr;
                    continue;
                }
                append_text(slots, line, last, source, text_from, open_bracket);
                add(slots, line, last, whole_pair_type(open_bracket_type),
                    static_cast<uint32_t>(open_bracket - source),
                    static_cast<uint32_t>(cur - open_bracket));
                text_from = cur;
                open_bracket = nullptr;
                continue;
            }
            make_open_bracket();
        }
        if (open_marker) {
            if (type == BRACE_DOUBLE_RIGHT) {
                open_marker = nullptr; // the text runs on over both markers
                continue;
            }
            make_open_marker();
        }
        if (whole_brackets && (type == BRACKET_LEFT || type == BRACKET_IMAGE_LEFT ||
                               type == BRACKET_GLOSSARY_LEFT || type == BRACKET_FOOTNOTE_LEFT)) {
            if (type != BRACKET_FOOTNOTE_LEFT) {
                if (type != BRACKET_GLOSSARY_LEFT || whole_glossary_brackets) {
                    open_bracket = token_start;
                    open_bracket_type = type;
                    continue;
                }
            } else if (nest_footnotes) {
                slots.give_back();
                LinePlace place{last, text_from, lively};
                const char* resume = NestedFootnotes::run(&s, source, stop, e->tokens, liveliness,
                                                          line, token_start, cur, pipes, place);
                slots.take();
                last = place.last;
                text_from = place.text_from;
                lively = place.lively;
                if (resume) {
                    cur = resume;
                    continue;
                }
            }
        }
        if (plain_markers_as_text && type == BRACE_DOUBLE_LEFT) {
            open_marker = token_start;
            open_marker_len = static_cast<uint32_t>(cur - token_start);
            continue;
        }
        append_text(slots, line, last, source, text_from, token_start);
        text_from = cur;
        const auto at = static_cast<uint32_t>(token_start - source);
        auto tlen = static_cast<uint32_t>(cur - token_start);
        if (!is_line_end(type)) {
            if (join_space_runs && type == INDENT_SPACE && extends_space_run(last, at)) {
                last->len += tlen;
                continue;
            }
            add(slots, line, last, static_cast<unsigned short>(type), at, tlen);
            pipes |= type == PIPE;
            lively |= liveliness[static_cast<unsigned>(type) & 255];
            if (type == PIPE && piece_end) {
                // A piece of a row ends with the bar after a cell, the first that ends
                // `piece.bytes` from its start or later. Its first bar (the row's) ends no
                // cell, and no run of plain cells is made at once.
                if (!last->prev() || static_cast<size_t>(cur - begin) < piece.bytes) continue;
                *piece_end = static_cast<uint32_t>(cur - source);
                slots.give_back();
                finish_line(t, line, last, pipes, lively);
                return finish_root(t);
            }
            if (type == PIPE) {
                // In a parse whose head rows' cells may wait, so may those of a quote's
                // line that reads as a row of marked cells or an alignment row once its
                // marker is gone.
                if (parse_heads_wait && line->child->type == ANGLE_RIGHT && at != line->start)
                    if (const char* rest = pass_quote_row(&s, source, line, last, token_start,
                                                          cur, stop, lively, liveliness, slots);
                        rest != cur) {
                        text_from = cur = rest;
                        continue;
                    }
                bool wait = *cells_wait;
                // A head row's cells, or an alignment row's, wait when its bar is its
                // line's first byte (no token came before it).
                if (!wait && heads_wait && at == line->start) {
                    if (t.after_blank && alignment_row_follows(cur, stop)) {
                        wait = true;
                    } else if (const char* rest = pass_alignment_cells(
                                   &s, line, token_start, cur, stop, lively, liveliness);
                               rest != cur) {
                        line->unmatched = kAlignmentRowWaits;
                        text_from = cur = rest;
                        continue;
                    }
                }
                if (!wait) {
                    text_from = cur = add_cells(&s, slots.slots, last, source, cur, stop);
                    continue;
                }
                // Tried where the first cell is not text alone: a row of text and bars is
                // passed over below, without the automaton's scan of every cell.
                if (at == line->start && line->in_arena == kTokenInArena &&
                    *skip_plain_bytes(&s, cur, stop) != '|') {
                    const char* bar_end = nullptr;
                    if (const char* bar = pass_marked_cells(&s, cur, stop, bar_end, lively,
                                                            liveliness);
                        bar != cur) {
                        add(slots, line, last, PIPE, static_cast<uint32_t>(bar - source),
                            static_cast<uint32_t>(bar_end - bar));
                        line->unmatched = kMarkedRowWaits;
                        text_from = cur = bar_end;
                        continue;
                    }
                }
                const char* bar = nullptr;
                text_from = cur = pass_cells(&s, cur, stop, bar);
                if (bar) {
                    add(slots, line, last, PIPE, static_cast<uint32_t>(bar - source),
                        static_cast<uint32_t>(cur - bar));
                    line->unmatched = kRowWithoutCellTokens;
                    lively |= liveliness[TEXT];
                }
            } else if (type == NON_INDENT_SPACE) {
                text_from = cur =
                    add_blanks(&s, slots.slots, last, lively, liveliness, source, cur, stop,
                               blank_runs);
            }
            continue;
        }
        // A line end that took one following space along hands that space to the
        // next line as its indentation.
        const bool space_follows = type == NEWLINE_SPACE || type == LINEBREAK_SPACE;
        if (space_follows) --tlen;
        const unsigned short end_type = (type == LINEBREAK || type == LINEBREAK_SPACE)
                                            ? static_cast<unsigned short>(LINEBREAK)
                                            : static_cast<unsigned short>(NEWLINE);
        if (end_type != NEWLINE) lively |= kApart;
        add(slots, line, last, end_type, at, tlen);
        slots.give_back();
        finish_line(t, line, last, pipes, lively);
        pipes = false;
        lively = 0;
        if (stop_on_empty_line && !sink && line->type == LINE_EMPTY) return finish_root(t);
        if (one_row) return finish_root(t);
        slots.take();
        line = slots.make(DOCUMENT, at + tlen, 0);
        word_marks.new_line(source + at + tlen);
        last = nullptr;
        if (space_follows) {
            add(slots, line, last, NON_INDENT_SPACE, at + tlen, 1);
            lively |= liveliness[NON_INDENT_SPACE] & kJoins; // it tells a table nothing
        }
    }
    if (open_bracket) make_open_bracket();
    if (open_marker) make_open_marker();
    append_text(slots, line, last, source, text_from, stop);
    slots.give_back();
    finish_line(t, line, last, pipes, lively);
    return finish_root(t);
}

} // namespace
