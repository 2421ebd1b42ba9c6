// SPDX-License-Identifier: MIT
#include "search/phrase_pairs.h"

#include "search/bloom_words.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace zephnote::search {

namespace {

// Bytes of each word's end a pair keeps. Two tell most neighbours apart ("of the" from
// "in the") and still give pairs for phrases that begin or end in two-letter words
// ("in order to"); with three, nine common phrases read 15% more of the real notes, and
// such phrases had no pair at all.
constexpr size_t kEndBytes = 2;
// Bits set per pair.
constexpr uint64_t kProbes = 2;
// Bits per pair of the filter a note's pairs are first set in, before it is folded down.
constexpr size_t kStartingBitsPerPair = 16;
// Folding stops before more than this share of the bits would be set: a missing pair then
// passes at most about one test in six (the share squared, two probes). Over the nine
// phrases of the indexer benchmark at 10,000 notes the files read were 19,915 without
// pairs, 9,992 with a quarter set (8.6 MB of pairs), 10,322 with this (4.8 MB) and 11,112
// with 0.55 (3.1 MB); most of what is still read holds the phrase.
constexpr double kMostSetShare = 0.4;

// The bytes words are made of: ASCII letters and digits (upper case too, though a
// normalised text has none).
constexpr std::array<bool, 256> kWordBytes = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; c++)
        table[static_cast<size_t>(c)] =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return table;
}();

bool word_byte(char c) {
    return kWordBytes[static_cast<unsigned char>(c)];
}

struct Word {
    size_t start, end;
};

// Bit j set where byte j of the eight (read in memory order) is a word byte: range tests
// on all eight at once, each byte's verdict in its top bit, then gathered into one byte.
uint64_t word_bits(uint64_t x) {
    constexpr uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
    const uint64_t low = x & ~kHigh; // no sum below carries into the next byte
    const auto within = [&](uint64_t v, uint64_t first, uint64_t last) {
        return (v + kOnes * (0x80 - first)) & ~(v + kOnes * (0x7f - last)) & kHigh;
    };
    const uint64_t hits =
        (within(low | kOnes * 0x20, 'a', 'z') | within(low, '0', '9')) & ~x & kHigh;
    return ((hits >> 7) * 0x0102040810204080u) >> 56;
}

// The words of a text in order, each handed to `take`. Sixty-four bytes at a time: the
// word bytes as a mask, then only its edges visited, since a branch per byte at every
// word's edge mispredicts and cost more than reading the note's file.
template <class Take> void each_word(std::string_view text, Take&& take) {
    const char* bytes = text.data();
    const size_t n = text.size();
    size_t i = 0, start = 0;
    bool in_word = false;
    if constexpr (std::endian::native == std::endian::little) {
        for (; n - i >= 64; i += 64) {
            uint64_t mask = 0;
            for (size_t k = 0; k < 8; k++) {
                uint64_t x;
                memcpy(&x, bytes + i + 8 * k, 8);
                mask |= word_bits(x) << (8 * k);
            }
            for (uint64_t edges = mask ^ (mask << 1 | uint64_t{in_word}); edges;
                 edges &= edges - 1) {
                const size_t at = i + static_cast<size_t>(std::countr_zero(edges));
                if (in_word)
                    take(Word{start, at});
                else
                    start = at;
                in_word = !in_word;
            }
        }
    }
    for (; i < n; i++) {
        const bool word = word_byte(bytes[i]);
        if (word == in_word) continue;
        if (in_word)
            take(Word{start, i});
        else
            start = i;
        in_word = word;
    }
    if (in_word) take(Word{start, n});
}

uint64_t byte_at(const char* bytes, size_t i) {
    return static_cast<unsigned char>(bytes[i]);
}

// The last kEndBytes of a word (fewer when it is shorter) and how many, as one number.
uint64_t end_of(const char* word, size_t length) {
    static_assert(kEndBytes == 2, "a word's end is read as two bytes");
    const char* end = word + length;
    return length >= 2 ? (byte_at(end - 2, 0) | byte_at(end - 1, 0) << 8 | uint64_t{2} << 16)
                       : (byte_at(end - 1, 0) | uint64_t{1} << 16);
}

// The first kEndBytes of a word (fewer when it is shorter) and how many.
uint64_t start_of(const char* word, size_t length) {
    return length >= 2 ? (byte_at(word, 0) | byte_at(word, 1) << 8 | uint64_t{2} << 16)
                       : (byte_at(word, 0) | uint64_t{1} << 16);
}

// The two word ends packed side by side and the bytes between them hashed, then mixed: a
// few multiplications, as it runs for every word of every note a pass reads.
uint64_t pair_key(uint64_t left_end, std::string_view between, uint64_t right_start) {
    uint64_t gap = between.size();
    for (const char c : between)
        gap = (gap ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
    uint64_t h = (left_end | right_start << 24) ^ gap * 0x9e3779b97f4a7c15u;
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9u;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebu;
    h ^= h >> 31;
    return h;
}

// The form of a pair's key above and of the probes below, as the first byte of the pairs'
// bytes in a file: any change to how a pair becomes bits must change it, or pairs kept by
// an earlier build would be read as these and rule out notes that hold a phrase.
constexpr unsigned char kKeyForm = 1;

// Bit i of the pair in a filter of `mask` + 1 bits (a power of two, so that a filter
// folded in half keeps each bit at its place modulo the new size).
uint64_t probe(uint64_t key, uint64_t i, uint64_t mask) {
    return ((key & 0xffffffffu) + i * ((key >> 32) | 1)) & mask;
}

} // namespace

PhrasePairs PhrasePairs::of_normalised(std::string_view text) {
    // Words counted first and each pair set as it is met: a list of the pairs would take
    // eight bytes for each, which a pass over a long note holds at its peak on every
    // thread (and the process keeps once it has grown).
    size_t words = 0;
    each_word(text, [&](Word) { words++; });
    // Set at a size that leaves most bits clear, then folded in half while few enough
    // bits stay set: the size follows the pairs that differ, which a note that repeats
    // itself has far fewer of than pairs.
    size_t bits = std::bit_ceil(std::max<size_t>(64, words * kStartingBitsPerPair));
    std::vector<uint64_t> filter(bits / 64, 0);
    const char* bytes = text.data();
    bool have_last = false;
    Word last{0, 0};
    each_word(text, [&](Word w) {
        if (have_last) {
            const uint64_t key = pair_key(end_of(bytes + last.start, last.end - last.start),
                                          text.substr(last.end, w.start - last.end),
                                          start_of(bytes + w.start, w.end - w.start));
            for (uint64_t i = 0; i < kProbes; i++) {
                const uint64_t at = probe(key, i, bits - 1);
                filter[at / 64] |= uint64_t{1} << (at % 64);
            }
        }
        last = w;
        have_last = true;
    });
    while (bits > 64) {
        const size_t half = bits / 128;
        size_t set = 0;
        for (size_t w = 0; w < half; w++)
            set += static_cast<size_t>(std::popcount(filter[w] | filter[w + half]));
        if (static_cast<double>(set) > kMostSetShare * static_cast<double>(bits / 2)) break;
        for (size_t w = 0; w < half; w++)
            filter[w] |= filter[w + half];
        bits /= 2;
    }
    PhrasePairs pairs;
    pairs.bits_.assign(filter.begin(), filter.begin() + static_cast<std::ptrdiff_t>(bits / 64));
    pairs.built_ = true;
    return pairs;
}

PhrasePairs PhrasePairs::of_file_text(std::string_view file) {
    std::string normalised;
    if (file.empty() || memchr(file.data(), '\0', file.size()) ||
        !bloom_words::normalise_word_bytes(file.data(), file.size(), normalised))
        return {};
    return of_normalised(normalised);
}

bool PhrasePairs::may_hold(const std::vector<uint64_t>& keys) const {
    if (!built_ || bits_.empty()) return true;
    const uint64_t mask = bits_.size() * 64 - 1;
    for (const uint64_t key : keys)
        for (uint64_t i = 0; i < kProbes; i++) {
            const uint64_t at = probe(key, i, mask);
            if (!(bits_[at / 64] >> (at % 64) & 1)) return false;
        }
    return true;
}

std::string PhrasePairs::to_bytes() const {
    if (!built_ || bits_.empty()) return {};
    std::string out(1 + bits_.size() * sizeof(uint64_t), '\0');
    out[0] = static_cast<char>(kKeyForm);
    for (size_t w = 0; w < bits_.size(); w++) // little-endian, whatever the machine's order
        for (size_t b = 0; b < sizeof(uint64_t); b++)
            out[1 + w * sizeof(uint64_t) + b] = static_cast<char>(bits_[w] >> (8 * b) & 0xff);
    return out;
}

PhrasePairs PhrasePairs::from_bytes(const void* bytes, size_t length) {
    PhrasePairs pairs;
    const auto* in = static_cast<const unsigned char*>(bytes);
    if (!in || length < 1 + sizeof(uint64_t) || in[0] != kKeyForm) return pairs;
    const size_t words = (length - 1) / sizeof(uint64_t);
    // The filter's bits are a power of two of at least 64 (probe() masks with it).
    if ((length - 1) % sizeof(uint64_t) != 0 || !std::has_single_bit(words)) return pairs;
    pairs.bits_.assign(words, 0);
    for (size_t w = 0; w < words; w++)
        for (size_t b = 0; b < sizeof(uint64_t); b++)
            pairs.bits_[w] |= uint64_t{in[1 + w * sizeof(uint64_t) + b]} << (8 * b);
    pairs.built_ = true;
    return pairs;
}

std::vector<uint64_t> phrase_pair_keys(std::string_view phrase) {
    std::vector<Word> words;
    each_word(phrase, [&](Word w) { words.push_back(w); });
    std::vector<uint64_t> keys;
    for (size_t i = 0; i + 1 < words.size(); i++) {
        const Word x = words[i], y = words[i + 1];
        // A word with a parting byte on both sides inside the phrase is a whole word of
        // any note holding the phrase; the first word may end a longer one and the last
        // begin one, which leaves their ends known only as far as the phrase goes.
        const bool x_whole = x.start > 0;
        const bool y_whole = y.end < phrase.size();
        if (!x_whole && x.end - x.start < kEndBytes) continue;
        if (!y_whole && y.end - y.start < kEndBytes) continue;
        keys.push_back(pair_key(end_of(phrase.data() + x.start, x.end - x.start),
                                phrase.substr(x.end, y.start - x.end),
                                start_of(phrase.data() + y.start, y.end - y.start)));
    }
    return keys;
}

} // namespace zephnote::search
