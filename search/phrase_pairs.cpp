// SPDX-License-Identifier: MIT
#include "search/phrase_pairs.h"

#include "search/bloom_words.h"

#include "processor/huge_pages.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <sys/mman.h>

namespace zephnote::search {

namespace {

// How much of each word a pair keeps: a pair is set once for every family, each keeping
// so many bytes of the left word's end and of the right word's start (fewer where the word
// is shorter). A phrase's edge word tells only as many bytes of the note's word as it has
// itself, so a phrase tests the families its edge words are long enough for; a note holds
// every family of each of its pairs, so lacking any one of them rules it out.
//  - Two bytes a side tell most neighbours apart ("of the" from "in the") and serve phrases
//    that begin or end in two-letter words ("in order to"); alone, many neighbours share
//    them ("or ha" stands in "error handling" and in "for having").
//  - One byte and four serve a phrase that begins in a one-letter word ("a program") and
//    tell "error handling" from "for having"; four and one the same at the other end.
// Over 310 phrases on the 609 corpus notes (ten common phrases, a hundred runs of whole
// words, two hundred with an edge word cut), the notes ruled in beyond those that hold the
// phrase were 579, 11,030 and 26,916 with two bytes a side alone (483 bytes of pairs a
// note at the share below of 0.4), 484, 9,042 and 22,993 with two bytes and four bytes a
// side (975), and 53, 3,292 and 10,241 with these three (1,457).
//  - Three bytes a side: each family is tested alone, so a note passes where other pairs
//    supply each family's bytes: "or ha" (for handling), "r hand" (or handled) and
//    "rror h" (error has) let "error handling" through without it, and a long note
//    seldom lacks all three. One family holding more of both words rules that out.
//    Over 310 other phrases of the corpus (ten common, a hundred runs of whole words, two
//    hundred with an edge word cut), the notes ruled in beyond those that hold the phrase
//    were 224, 707 and 7,168 (2.0, 14.6 and 91.9 MB to read) with the three families
//    above at a share of 0.4 (1,460 bytes a note); with this fourth at the share below,
//    221, 619 and 6,741 (1.9, 11.4 and 78.1 MB; 1,652 bytes). A notebook of the corpus
//    notes then reads no note lacking "the first time" (two of 610, 255 KB, before).
struct Family {
    size_t left, right; // bytes of the left word's end and of the right word's start
};
constexpr Family kFamilies[] = {{2, 2}, {1, 4}, {4, 1}, {3, 3}};
// The most bytes a family keeps of a word: its bytes go into 32 bits.
constexpr size_t kMostEndBytes = 4;
static_assert(std::all_of(std::begin(kFamilies), std::end(kFamilies), [](Family f) {
    return f.left <= kMostEndBytes && f.right <= kMostEndBytes;
}));
// Bits set per pair and family.
constexpr uint64_t kProbes = 2;
// Bits per pair of the filter a note's pairs are first set in, before it is folded down.
constexpr size_t kStartingBitsPerPair = 16;
// Folding stops before more than this share of the bits would be set: a missing key then
// passes at most about one test in six (the share squared, two probes). With the three
// families and the phrases above, the notes ruled in beyond those holding the phrase were
// 53, 3,292 and 10,241 at this share (1,457 bytes a note), 113, 3,922 and 11,722 at 0.5
// (1,009 bytes) and 193, 4,882 and 13,720 at 0.6 (812 bytes). Each note ruled in costs a
// phrase search an open and a read of the whole file (only notes that hold the phrase stop
// early): at 10,000 notes, the first "error handling" after opening made 431 read calls
// (6.8 MB) at this share against 578 (8.9 MB) at 0.5, "the first time" 441 (10.2 MB)
// against 539 (12.3 MB), for 4.5 MB more kept beside the filters. A fourth family, four
// bytes a side, at 0.5 takes as much room (1,464 bytes) but ruled in a fifth more than
// this share over 300 other phrases of the corpus (2,801 against 2,291 notes for 100 runs
// of whole words, 10,818 against 8,982 for 200 with an edge word cut). With four families
// (three bytes a side above), 0.45 rules in fewer notes than three families at 0.4 for
// 13 % more room; at 0.5 more common phrases pass (302 notes against 224), at 0.4 it
// takes 1,908 bytes a note.
constexpr double kMostSetShare = 0.45;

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

// The first and the last kMostEndBytes of a word (fewer when it is shorter), the first
// byte lowest in `first` and the last byte lowest in `last`, so that a family's part of
// either is its low bytes.
struct Ends {
    uint32_t first = 0, last = 0;
    uint32_t length = 0; // the word's, at most kMostEndBytes
};

Ends ends_of(const char* word, size_t length) {
    Ends e;
    const size_t n = std::min(length, kMostEndBytes);
    e.length = static_cast<uint32_t>(n);
    if constexpr (std::endian::native == std::endian::little && kMostEndBytes == 4) {
        if (n == 4) { // most words: two loads instead of a loop with a shift per byte
            memcpy(&e.first, word, 4);
            memcpy(&e.last, word + length - 4, 4);
            e.last = __builtin_bswap32(e.last);
            return e;
        }
    }
    for (size_t i = 0; i < n; i++) {
        e.first |= static_cast<uint32_t>(static_cast<unsigned char>(word[i])) << (8 * i);
        e.last |= static_cast<uint32_t>(static_cast<unsigned char>(word[length - 1 - i]))
                  << (8 * i);
    }
    return e;
}

// `keep` bytes of one end (fewer when the word is shorter) and how many.
struct Part {
    uint32_t bytes, count;
};
Part part(uint32_t end, uint32_t length, size_t keep) {
    const auto n = static_cast<uint32_t>(std::min<size_t>(length, keep));
    return {n >= 4 ? end : end & ((uint32_t{1} << (8 * n)) - 1), n};
}

// The bytes between two words, hashed once for every family of their pair.
uint64_t gap_of(std::string_view between) {
    uint64_t gap = between.size();
    for (const char c : between)
        gap = (gap ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
    return gap;
}

// One family's parts of a pair, before they are mixed: equal for two families of the same
// pair where the words are too short for the two to differ.
struct Unmixed {
    uint64_t ends, counts;
    bool operator==(const Unmixed&) const = default;
};
Unmixed unmixed(const Ends& left, const Ends& right, Family f) {
    const Part l = part(left.last, left.length, f.left);
    const Part r = part(right.first, right.length, f.right);
    return {l.bytes | uint64_t{r.bytes} << 32, l.count | r.count << 4};
}

// The parts side by side and the gap with their lengths, mixed: one multiplication for the
// gap and two for the mix, as it runs for every family of every word of every note a pass
// reads.
uint64_t pair_key(Unmixed u, uint64_t gap) {
    uint64_t h = u.ends ^ (gap ^ u.counts) * 0x9e3779b97f4a7c15u;
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9u;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebu;
    h ^= h >> 31;
    return h;
}

// Calls `take` with the key of every family of a pair whose key `usable` allows, each once.
template <class Usable, class Take>
void each_family_key(const Ends& left, const Ends& right, uint64_t gap, Usable&& usable,
                     Take&& take) {
    Unmixed made[std::size(kFamilies)];
    size_t count = 0;
    for (const Family f : kFamilies) {
        if (!usable(f)) continue;
        const Unmixed u = unmixed(left, right, f);
        if (std::find(made, made + count, u) != made + count) continue;
        made[count++] = u;
        take(pair_key(u, gap));
    }
}

// The form of a pair's key above and of the probes below, as the first byte of the pairs'
// bytes in a file: any change to how a pair becomes bits must change it, or pairs kept by
// an earlier build would be read as these and rule out notes that hold a phrase.
constexpr unsigned char kKeyForm = 3;
// Words of a stamp after the bits: device, inode, size, modification and change times.
constexpr size_t kStampWords = 5;

// Bit i of the pair in a filter of `mask` + 1 bits (a power of two, so that a filter
// folded in half keeps each bit at its place modulo the new size).
uint64_t probe(uint64_t key, uint64_t i, uint64_t mask) {
    return ((key & 0xffffffffu) + i * ((key >> 32) | 1)) & mask;
}

// `words` words (a multiple of a huge page's) of fresh memory aligned to a huge page, which
// the system backs with huge pages where its policy does: the library asks nothing of the
// process's memory policy, as the token arena does not; null when none can be mapped.
std::shared_ptr<uint64_t[]> huge_block(size_t words) {
    const size_t bytes = words * sizeof(uint64_t);
    void* aligned = map_huge_aligned(bytes);
    if (!aligned) return nullptr;
    auto* block = static_cast<uint64_t*>(aligned);
    return std::shared_ptr<uint64_t[]>(block, [bytes](uint64_t* p) { munmap(p, bytes); });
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
    Ends last_ends;
    each_word(text, [&](Word w) {
        const Ends ends = ends_of(bytes + w.start, w.end - w.start);
        if (have_last)
            each_family_key(
                last_ends, ends, gap_of(text.substr(last.end, w.start - last.end)),
                [](Family) { return true; },
                [&](uint64_t key) {
                    for (uint64_t i = 0; i < kProbes; i++) {
                        const uint64_t at = probe(key, i, bits - 1);
                        filter[at / 64] |= uint64_t{1} << (at % 64);
                    }
                });
        last = w;
        last_ends = ends;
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
    pairs.words_ = bits / 64;
    std::shared_ptr<uint64_t[]> kept(new uint64_t[pairs.words_]);
    std::copy_n(filter.begin(), pairs.words_, kept.get());
    pairs.bits_ = kept.get();
    pairs.block_ = std::move(kept);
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

PhrasePairs::View PhrasePairs::view() const {
    if (!built_ || words_ == 0) return {};
    return {bits_, words_ * 64 - 1};
}

bool PhrasePairs::View::may_hold(const std::vector<uint64_t>& keys) const {
    if (!bits) return true;
    for (const uint64_t key : keys)
        for (uint64_t i = 0; i < kProbes; i++) {
            const uint64_t at = probe(key, i, mask);
            if (!(bits[at / 64] >> (at % 64) & 1)) return false;
        }
    return true;
}

void PhrasePairs::View::prefetch(uint64_t key) const {
    if (!bits) return;
    for (uint64_t i = 0; i < kProbes; i++)
        __builtin_prefetch(bits + probe(key, i, mask) / 64);
}

bool PhrasePairs::may_hold(const std::vector<uint64_t>& keys) const {
    return view().may_hold(keys);
}

std::string PhrasePairs::to_bytes() const {
    if (!built_ || words_ == 0) return {};
    std::string out(1 + (words_ + (stamp_ ? kStampWords : 0)) * sizeof(uint64_t), '\0');
    out[0] = static_cast<char>(kKeyForm);
    const auto put = [&](size_t w, uint64_t word) { // little-endian, whatever the machine's order
        for (size_t b = 0; b < sizeof(uint64_t); b++)
            out[1 + w * sizeof(uint64_t) + b] = static_cast<char>(word >> (8 * b) & 0xff);
    };
    for (size_t w = 0; w < words_; w++)
        put(w, bits_[w]);
    if (stamp_) {
        const uint64_t stamp[kStampWords] = {stamp_->device, stamp_->inode, stamp_->size,
                                             static_cast<uint64_t>(stamp_->modified_ns),
                                             static_cast<uint64_t>(stamp_->changed_ns)};
        for (size_t w = 0; w < kStampWords; w++)
            put(words_ + w, stamp[w]);
    }
    return out;
}

uint64_t* PhrasePairs::Arena::room(size_t words, std::shared_ptr<const uint64_t[]>& block) {
    if (words > kBlockWords / 4) {
        std::shared_ptr<uint64_t[]> own(new uint64_t[words]);
        block = own;
        return own.get();
    }
    if (!block_ || block_words_ - used_ < words) {
        if (!block_ || !(block_ = huge_block(kHugeBlockWords))) {
            block_.reset(new uint64_t[kBlockWords]);
            block_words_ = kBlockWords;
        } else {
            block_words_ = kHugeBlockWords;
        }
        used_ = 0;
    }
    uint64_t* at = block_.get() + used_;
    used_ += words;
    block = block_;
    return at;
}

PhrasePairs PhrasePairs::from_bytes(const void* bytes, size_t length, Arena* arena) {
    PhrasePairs pairs;
    const auto* in = static_cast<const unsigned char*>(bytes);
    if (!in || length < 1 + sizeof(uint64_t) || in[0] != kKeyForm) return pairs;
    if ((length - 1) % sizeof(uint64_t) != 0) return pairs;
    const size_t all_words = (length - 1) / sizeof(uint64_t);
    // The filter's bits are a power of two of at least 64 (probe() masks with it), and
    // its words and a stamp's are never one (2^a + 5 = 2^b has no answer).
    const bool stamped = !std::has_single_bit(all_words);
    const size_t words = stamped ? all_words - kStampWords : all_words;
    if (all_words < kStampWords + 1 && stamped) return pairs;
    if (!std::has_single_bit(words)) return pairs;
    const auto get = [&](size_t w) {
        uint64_t word = 0;
        for (size_t b = 0; b < sizeof(uint64_t); b++)
            word |= uint64_t{in[1 + w * sizeof(uint64_t) + b]} << (8 * b);
        return word;
    };
    if (stamped)
        pairs.stamp_ = FileStamp{get(words), get(words + 1), get(words + 2),
                                 static_cast<int64_t>(get(words + 3)), static_cast<int64_t>(get(words + 4))};
    Arena own;
    uint64_t* bits = (arena ? *arena : own).room(words, pairs.block_);
    for (size_t w = 0; w < words; w++)
        bits[w] = get(w);
    pairs.bits_ = bits;
    pairs.words_ = words;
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
        // An edge word thus tells as many bytes of the note's word as it has itself, and
        // a family's key is known only where each side tells the family's bytes.
        const size_t x_known = x.start > 0 ? SIZE_MAX : x.end - x.start;
        const size_t y_known = y.end < phrase.size() ? SIZE_MAX : y.end - y.start;
        each_family_key(
            ends_of(phrase.data() + x.start, x.end - x.start),
            ends_of(phrase.data() + y.start, y.end - y.start),
            gap_of(phrase.substr(x.end, y.start - x.end)),
            [&](Family f) { return x_known >= f.left && y_known >= f.right; },
            [&](uint64_t key) { keys.push_back(key); });
    }
    return keys;
}

std::vector<uint64_t> phrase_pair_bits(const std::vector<uint64_t>& keys, uint64_t bits) {
    std::vector<uint64_t> at;
    at.reserve(keys.size() * kProbes);
    for (const uint64_t key : keys)
        for (uint64_t i = 0; i < kProbes; i++)
            at.push_back(probe(key, i, bits - 1));
    return at;
}

} // namespace zephnote::search
