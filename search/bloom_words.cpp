// SPDX-License-Identifier: MIT
#include "search/bloom_words.h"

#include "processor/file.h"
#include "search/note_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utf8proc.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Stable, decompose, case fold, strip marks: no recomposition, so "Café" becomes "cafe".
constexpr utf8proc_option_t kNormalise = static_cast<utf8proc_option_t>(
    UTF8PROC_STABLE | UTF8PROC_DECOMPOSE | UTF8PROC_CASEFOLD | UTF8PROC_STRIPMARK);
static_assert(kNormalise == 9234);

constexpr std::string_view kStopWords[] = {
    "a",      "about",  "above", "after", "again",   "against",   "all",       "am",
    "an",     "and",    "any",   "are",   "as",      "at",        "be",        "because",
    "been",   "before", "being", "below", "between", "both",      "but",       "by",
    "can",    "did",    "do",    "does",  "doing",   "don",       "down",      "during",
    "each",   "few",    "for",   "from",  "further", "had",       "has",       "have",
    "having", "he",     "her",   "here",  "hers",    "herself",   "him",       "himself",
    "his",    "how",    "i",     "if",    "in",      "into",      "is",        "it",
    "its",    "itself", "just",  "me",    "more",    "most",      "my",        "myself",
    "no",     "nor",    "not",   "now",   "of",      "off",       "on",        "once",
    "only",   "or",     "other", "our",   "ours",    "ourselves", "out",       "over",
    "own",    "s",      "same",  "she",   "should",  "so",        "some",      "such",
    "t",      "than",   "that",  "the",   "their",   "theirs",    "them",      "themselves",
    "then",   "there",  "these", "they",  "this",    "those",     "through",   "to",
    "too",    "under",  "until", "up",    "very",    "was",       "we",        "were",
    "what",   "when",   "where", "which", "while",   "who",       "whom",      "why",
    "will",   "with",   "you",   "your",  "yours",   "yourself",  "yourselves"};
static_assert(std::size(kStopWords) == 127);

size_t stopword_prefix(std::string_view text) {
    size_t best = 0;
    for (std::string_view w : kStopWords)
        if (w.size() > best && text.substr(0, w.size()) == w) best = w.size();
    return best;
}

char* heap_copy(std::string_view s) {
    char* out = static_cast<char*>(malloc(s.size() + 1));
    if (!out) return nullptr;
    memcpy(out, s.data(), s.size());
    out[s.size()] = '\0';
    return out;
}

enum class CharClass { Word, Connector, Other };

CharClass class_of(int32_t cp) {
    if (cp < 0x80) {
        const auto c = static_cast<unsigned char>(cp);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            return CharClass::Word;
        if (c == '-' || c == '_') return CharClass::Connector;
        return CharClass::Other;
    }
    switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
        return CharClass::Word;
    case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD:
        return CharClass::Connector;
    default:
        return CharClass::Other;
    }
}

// One build of a filter from words; owns the scratch buffers reused for every word.
class WordIndexer {
  public:
    WordIndexer(bloom_filter* filter, porter_stemmer* stemmer, const bloom_config& config)
        : filter_(filter), stemmer_(stemmer), config_(config) {}

    void index(const char* bytes, size_t length) {
        // A tag indexed as a plain word too goes round once more, without its "#".
        while (bytes && length > 0) {
            const size_t n = std::min<uint64_t>(length, config_.max_len);
            if (!bloom_words::clean_into(word_, bytes, n, stemmer_, config_)) return;
            if (config_.tags && !word_.empty() && word_[0] == '#') {
                const char* t = word_.data() + 1;
                size_t l = word_.size() - 1;
                if (const size_t c = bloom_words::cjk_length(t, l)) l = c;
                tag_.assign(t, l);
                tag_ += BLOOM_TAG_SUFFIX;
                bloom_add(filter_, tag_.data(), static_cast<long>(tag_.size()));
                if (!config_.partial) return;
                rest_.assign(t, l); // word_ is reused by the next round
                bytes = rest_.data();
                length = rest_.size();
                continue;
            }
            add_plain(word_);
            return;
        }
    }

  private:
    void add_plain(const std::string& w) {
        const char* p = w.data();
        size_t left = w.size();
        while (const size_t c = bloom_words::cjk_length(p, left)) {
            bloom_add(filter_, p, static_cast<long>(c));
            p += c;
            left -= c;
        }
        if (left == 0) return;
        if (config_.partial && !bloom_check(filter_, p, static_cast<long>(left)))
            for (size_t i = 1; i < left; i++)
                bloom_add(filter_, p, static_cast<long>(i));
        bloom_add(filter_, p, static_cast<long>(left));
    }

    bloom_filter* filter_;
    porter_stemmer* stemmer_;
    const bloom_config& config_;
    std::string word_, tag_, rest_;
};

// Growth test, skipped while the count of set bits is unchanged since the last test
// (the estimate depends on nothing else).
class GrowthTest {
  public:
    explicit GrowthTest(double error) : error_(error) {}
    bool too_full(const bloom_filter* f) {
        if (error_ == 0 || f->bits_set == last_) return false;
        last_ = f->bits_set;
        return static_cast<double>(bloom_error_rate(f)) > error_;
    }

  private:
    double error_;
    uint64_t last_ = UINT64_MAX;
};

constexpr size_t kNone = SIZE_MAX;

// One pass over the text into a filter of `size` bits; false when the filter must grow.
bool index_pass(bloom_filter* filter, const char* text, size_t end, porter_stemmer* stemmer,
                const bloom_config& config) {
    WordIndexer words(filter, stemmer, config);
    GrowthTest growth(config.error);
    size_t word = kNone, tag = kNone, part = kNone;
    auto end_word = [&](size_t pos) {
        if (tag != kNone) {
            words.index(text + tag, pos - tag);
        } else if (word != kNone) {
            words.index(text + word, pos - word);
            if (part != kNone) words.index(text + part, pos - part);
        }
        word = tag = part = kNone;
    };

    size_t pos = 0;
    while (pos < end) {
        if (config.tags && text[pos] == '#') {
            end_word(pos);
            while (pos < end && text[pos] == '#')
                pos++;
            if (pos == end) {
                words.index(text + pos - 1, 1);
                return true;
            }
            word = tag = pos - 1;
        }
        int32_t cp;
        const auto* at = reinterpret_cast<const utf8proc_uint8_t*>(text + pos);
        utf8proc_ssize_t len;
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            cp = static_cast<unsigned char>(text[pos]);
            len = 1;
        } else {
            len = utf8proc_iterate(at, static_cast<utf8proc_ssize_t>(end - pos), &cp);
        }
        if (len <= 0) {
            if (word != kNone) end_word(pos);
            if (growth.too_full(filter)) return false;
            pos++;
            continue;
        }
        switch (class_of(cp)) {
        case CharClass::Word:
            if (word == kNone) word = pos;
            break;
        case CharClass::Connector:
            if (part != kNone) words.index(text + part, pos - part);
            part = pos + static_cast<size_t>(len);
            if (word == kNone) word = pos;
            break;
        case CharClass::Other:
            if (word != kNone) end_word(pos);
            break;
        }
        pos += static_cast<size_t>(len);
        if (growth.too_full(filter)) return false;
    }
    end_word(pos);
    return true;
}

struct StemmerDeleter {
    void operator()(porter_stemmer* z) const { free_stemmer(z); }
};

} // namespace

namespace bloom_words {

bool is_cjk_code_point(int32_t cp) {
    return (cp >= 0x2E80 && cp <= 0x2EFF) || (cp >= 0x3000 && cp <= 0x9FFF) ||
           (cp >= 0xA700 && cp <= 0xA71F) || (cp >= 0xAC00 && cp <= 0xD7AF) ||
           (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) ||
           (cp >= 0xFF00 && cp <= 0xFFEF) || (cp >= 0x20000 && cp <= 0x2A6DF) ||
           (cp >= 0x2F800 && cp <= 0x2FA1F);
}

size_t cjk_length(const char* text, size_t n) {
    if (n == 0 || static_cast<unsigned char>(text[0]) < 0x80) return 0;
    int32_t cp;
    const utf8proc_ssize_t len = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text),
                                                  static_cast<utf8proc_ssize_t>(n), &cp);
    if (len <= 0 || !is_cjk_code_point(cp)) return 0;
    return static_cast<size_t>(len);
}

namespace {

// The code points one character that is not ASCII normalises to, into `mapped` (room for
// kMappedRoom); the character's byte length goes to *used. -1 when the bytes do not
// begin with a UTF-8 character.
constexpr size_t kMappedRoom = 32; // the longest full case folding and canonical
                                   // decomposition are 4 and 18 code points
utf8proc_ssize_t map_character(const char* bytes, size_t left, utf8proc_int32_t* mapped,
                               size_t* used) {
    utf8proc_int32_t cp;
    const utf8proc_ssize_t length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(bytes),
                                                     static_cast<utf8proc_ssize_t>(left), &cp);
    if (length <= 0) return -1; // not UTF-8
    *used = static_cast<size_t>(length);
    int boundclass = UTF8PROC_BOUNDCLASS_START;
    const utf8proc_ssize_t count = utf8proc_decompose_char(cp, mapped, static_cast<utf8proc_ssize_t>(kMappedRoom), kNormalise, &boundclass);
    if (count < 0 || count > static_cast<utf8proc_ssize_t>(kMappedRoom)) return -1;
    return count;
}

constexpr uint64_t kHighBits = 0x8080808080808080u;

} // namespace

bool normalise_word_bytes(const char* bytes, size_t n, std::string& out) {
    size_t length = 0;
    const bool ok = normalise_at(bytes, n, out, length);
    out.resize(length);
    return ok;
}

bool normalise_at(const char* bytes, size_t n, std::string& out, size_t& length) {
    // utf8proc_map maps each character on its own, then sorts runs of combining marks,
    // which it strips anyway: the same result comes character by character, with ASCII
    // (A-Z folded, nothing else changes) done here. Most notes are mostly ASCII, and a
    // phrase search normalises whole notes.
    size_t written = length;
    // Grown, never shrunk: growing fills the new bytes with zeros, which a buffer kept
    // from note to note then pays only for its largest note.
    if (out.size() < written + n) out.resize(written + n);
    char* to = out.data();
    size_t i = 0;
    while (i < n) {
#if defined(__SSE2__)
        // Sixteen ASCII bytes at a time, where every x86-64 processor can: 'A'..'Z' plus
        // 0x3F are the only bytes below 0x80 that become -128..-103 as signed bytes.
        while (n - i >= 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
            if (_mm_movemask_epi8(v)) break;
            const __m128i upper = _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(0x3F)), _mm_set1_epi8(-102));
            v = _mm_or_si128(v, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + written), v);
            i += 16;
            written += 16;
        }
#endif
        // Eight ASCII bytes at a time: A-Z are the bytes at or above 'A' and not above 'Z'
        // (bit 7 of each byte plus a constant tells; no carry crosses bytes below 0x80).
        while (n - i >= 8) {
            uint64_t w;
            memcpy(&w, bytes + i, 8);
            if (w & kHighBits) break;
            const uint64_t upper = ((w + 0x3F3F3F3F3F3F3F3Fu) ^ (w + 0x2525252525252525u)) & kHighBits;
            w |= upper >> 2; // 0x20 where upper
            memcpy(to + written, &w, 8);
            i += 8;
            written += 8;
        }
        if (i == n) break;
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            to[written++] = static_cast<char>(static_cast<unsigned>(c - 'A') < 26u ? c + 32 : c);
            i++;
            continue;
        }
        utf8proc_int32_t mapped[kMappedRoom];
        size_t used = 0;
        const utf8proc_ssize_t count = map_character(bytes + i, n - i, mapped, &used);
        if (count < 0) {
            length = written;
            return false;
        }
        i += used;
        // Each code point takes at most 4 bytes; the text grows when a character maps to
        // more bytes than it had.
        const size_t room = static_cast<size_t>(count) * 4;
        if (out.size() - written < room + (n - i)) {
            out.resize(written + room + (n - i));
            to = out.data();
        }
        for (utf8proc_ssize_t k = 0; k < count; k++)
            written += static_cast<size_t>(
                utf8proc_encode_char(mapped[k], reinterpret_cast<utf8proc_uint8_t*>(to + written)));
    }
    length = written;
    return true;
}

bool normalisable(const char* bytes, size_t n) {
    size_t i = 0;
    while (i < n) {
        // ASCII always normalises: 32 bytes at a time are only looked at for a high bit.
        while (n - i >= 32) {
            uint64_t w[4];
            memcpy(w, bytes + i, 32);
            if ((w[0] | w[1] | w[2] | w[3]) & kHighBits) break;
            i += 32;
        }
        while (i < n && static_cast<unsigned char>(bytes[i]) < 0x80)
            i++;
        if (i == n) break;
        // Only reading the character can fail: its mapping, with these options, fails for
        // no code point (the Normalise tests hold the two to one answer), and looking it up
        // cost a phrase search as much as the ASCII around it.
        utf8proc_int32_t cp;
        const utf8proc_ssize_t length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(bytes + i),
                                                         static_cast<utf8proc_ssize_t>(n - i), &cp);
        if (length <= 0) return false;
        i += static_cast<size_t>(length);
    }
    return true;
}

bool clean_into(std::string& out, const char* bytes, size_t n, porter_stemmer* stemmer,
                const bloom_config& config) {
    const auto* end = static_cast<const char*>(memchr(bytes, '\0', n));
    if (end) n = static_cast<size_t>(end - bytes);
    bool ascii = true;
    for (size_t i = 0; i < n && ascii; i++)
        ascii = static_cast<unsigned char>(bytes[i]) < 0x80;
    if (ascii) {
        out.resize(n);
        for (size_t i = 0; i < n; i++) {
            const char c = bytes[i];
            out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        }
    } else {
        if (!normalise_word_bytes(bytes, n, out)) return false;
    }
    if (config.stop && stopword_prefix(out) == out.size()) out.clear();
    if (stemmer && !out.empty()) {
        const int k = stem(stemmer, out.data(), static_cast<int>(out.size()) - 1);
        out.resize(static_cast<size_t>(k + 1));
    }
    return true;
}

} // namespace bloom_words

char* clean_word(const char* bytes, size_t n, porter_stemmer* stemmer, bloom_config config) {
    if (!bytes) return nullptr;
    std::string out;
    if (!bloom_words::clean_into(out, bytes, n, stemmer, config)) return nullptr;
    return heap_copy(out);
}

size_t scan_english_stopword(const char* text) {
    return text ? stopword_prefix(text) : 0;
}

size_t is_cjk(const char* text) {
    if (!text) return 0;
    return bloom_words::cjk_length(text, strnlen(text, 4));
}

char* tag_word(const char* bytes, long length) {
    if (!bytes) return nullptr;
    const size_t n = length < 0 ? strlen(bytes) : static_cast<size_t>(length);
    std::string s(bytes, n);
    s += BLOOM_TAG_SUFFIX;
    return heap_copy(s);
}

void index_word(bloom_filter* filter, const char* bytes, long length, porter_stemmer* stemmer,
                bloom_config config) {
    if (!filter || !bytes || length == 0) return;
    const size_t n = length < 0 ? strlen(bytes) : static_cast<size_t>(length);
    WordIndexer(filter, stemmer, config).index(bytes, n);
}

bloom_filter* bloom_index_string(const char* text, long length, bloom_config config) {
    std::unique_ptr<porter_stemmer, StemmerDeleter> stemmer(config.stem ? create_stemmer()
                                                                        : nullptr);
    size_t end = 0;
    if (text) {
        // The text ends at its length and in any case at its first NUL.
        end = length < 0 ? strlen(text) : strnlen(text, static_cast<size_t>(length));
    }
    uint64_t size = config.m;
    while (true) {
        BloomPtr filter(bloom_new(size, config.k, true, BLOOM_SEED1, BLOOM_SEED2));
        if (!filter) return nullptr;
        if (index_pass(filter.get(), text, end, stemmer.get(), config)) return filter.release();
        if (size > UINT64_MAX / 2) return nullptr;
        size *= 2;
    }
}

DString* custom_scan_file(const char* path) {
    return read_note_file(path);
}

DString* custom_scan_file_dir(const char* name, const char* dir) {
    if (!name) return nullptr;
    CStringPtr path(path_from_dir_base(dir, name));
    return path ? read_note_file(path.get()) : nullptr;
}

bloom_filter* bloom_index_file(const char* path, const char* extra, size_t* size,
                               bloom_config config) {
    DStringPtr text(read_note_file(path));
    if (!text) return nullptr;
    d_string_append_c(text.get(), '\n');
    if (extra) d_string_append(text.get(), extra);
    if (size) *size = text->length;
    return bloom_index_string(text->text, static_cast<long>(text->length), config);
}
