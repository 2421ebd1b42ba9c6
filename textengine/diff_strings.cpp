// SPDX-License-Identifier: MIT
// String helpers of the diff library: substring search, common ends, and byte
// surgery on a run's text.
#include "textengine/diff.h"
#include "textengine/diff_runs.h"

#include <cstdlib>
#include <cstring>

// Searches and compares byte strings and edits the text of a single diff record. sstrnstr builds a
// border table with kmp_borders, hands it to kmp_search and frees it; a caller with many texts can
// keep the table and call the two itself. The prefix and suffix functions check for null and pass
// on to dmp::common_prefix and dmp::common_suffix. The byte edits build the whole new text and
// swap it in through set_text. Lengths are in bytes throughout.
int64_t* kmp_borders(const char* pattern, size_t length) {
    if (!pattern) return nullptr;
    auto* borders = static_cast<int64_t*>(malloc((length + 1) * sizeof(int64_t)));
    if (!borders) return nullptr;
    borders[0] = -1;
    int64_t k = -1;
    for (size_t i = 0; i < length; ++i) {
        while (k >= 0 && pattern[k] != pattern[i])
            k = borders[k];
        ++k;
        // borders[i + 1] is the length of the longest proper prefix that also ends the first i + 1
        // bytes: "abab" gives -1, 0, 0, 1, 2.
        borders[i + 1] = k;
    }
    return borders;
}

const char* kmp_search(const char* text, size_t text_length, const char* pattern,
                       size_t pattern_length, const int64_t* borders) {
    if (!text || !pattern || !borders || pattern_length > text_length) return nullptr;
    if (pattern_length == 0) return text;
    int64_t k = 0;
    for (size_t i = 0; i < text_length; ++i) {
        // On a mismatch the pattern slides and i stays. For "aab" in "aaab", at i = 2 k falls from
        // 2 to borders[2] = 1, and the match completed at i = 3 returns text + 1.
        while (k >= 0 && pattern[k] != text[i])
            k = borders[k];
        ++k;
        if (static_cast<size_t>(k) == pattern_length) return text + i + 1 - pattern_length;
    }
    return nullptr;
}

const char* sstrnstr(const char* haystack, const char* needle, size_t haystack_length,
                     size_t needle_length) {
    if (!haystack || !needle || haystack_length < needle_length) return nullptr;
    int64_t* borders = kmp_borders(needle, needle_length);
    // Null here means no memory, which the caller cannot tell from no hit.
    if (!borders) return nullptr;
    const char* hit = kmp_search(haystack, haystack_length, needle, needle_length, borders);
    free(borders);
    return hit;
}

size_t dmp_common_prefix(const char* a, size_t la, const char* b, size_t lb) {
    if (!a || !b) return 0;
    return dmp::common_prefix({a, la}, {b, lb});
}

size_t dmp_common_suffix_n(const char* a, const char* b, size_t la, size_t lb) {
    if (!a || !b) return 0;
    return dmp::common_suffix({a, la}, {b, lb});
}

size_t dmp_common_suffix(const char* a, const char* b) {
    if (!a || !b) return 0;
    return dmp::common_suffix(a, b);
}

void len_identical_leading_characters(const char* a, const char* b, size_t* out) {
    if (out) *out = (a && b) ? dmp::common_prefix(a, b) : 0;
}

void len_identical_trailing_characters(const char* a, const char* b, size_t* out) {
    if (out) *out = (a && b) ? dmp::common_suffix(a, b) : 0;
}

void dmp_modified_middle_of_string_len(const char* a, const char* b, size_t la, size_t lb,
                                       size_t* prefix, size_t* suffix) {
    size_t p = 0, s = 0;
    if (a && b) {
        p = dmp::common_prefix({a, la}, {b, lb});
        // The suffix is sought only behind the prefix, so the two cannot overlap: "aa" and "aaa"
        // give 2 and 0, not 2 and 2.
        s = dmp::common_suffix({a + p, la - p}, {b + p, lb - p});
    }
    if (prefix) *prefix = p;
    if (suffix) *suffix = s;
}

void dmp_modified_middle_of_string(const char* a, const char* b, size_t* prefix, size_t* suffix) {
    if (!a || !b) {
        if (prefix) *prefix = 0;
        if (suffix) *suffix = 0;
        return;
    }
    dmp_modified_middle_of_string_len(a, b, strlen(a), strlen(b), prefix, suffix);
}

void modified_middle_of_string(const char* a, const char* b, size_t* prefix, size_t* suffix) {
    dmp_modified_middle_of_string(a, b, prefix, suffix);
}

bool string_has_prefix(const char* s, const char* prefix) {
    std::string_view text(s ? s : ""), p(prefix ? prefix : "");
    return text.substr(0, p.size()) == p;
}

bool string_has_suffix(const char* s, const char* suffix) {
    std::string_view text(s ? s : ""), p(suffix ? suffix : "");
    // The size test comes first, as the subtraction would wrap on a shorter text and substr would
    // throw.
    return text.size() >= p.size() && text.substr(text.size() - p.size()) == p;
}

namespace {

void set_text(diff* d, const std::string& s) {
    char* copy = static_cast<char*>(malloc(s.size() + 1));
    // Without memory the record keeps its old text and length.
    if (!copy) return;
    memcpy(copy, s.data(), s.size());
    copy[s.size()] = '\0';
    // Pooled text is left to its pool, so the flag has to be read before it is cleared.
    if (!(d->in_pool & TEXT_IN_POOL)) free(d->text);
    d->in_pool &= ~TEXT_IN_POOL; // the new text is the record's own
    d->text = copy;
    d->length = s.size();
}

} // namespace

void diff_prepend_bytes(diff* d, const char* bytes, size_t n) {
    if (!d || !bytes || n == 0) return;
    // Both parts are copied before set_text frees the old text, so bytes may point into d's own
    // text.
    set_text(d, std::string(bytes, n) + std::string(d->text, d->length));
}

void diff_append_bytes(diff* d, const char* bytes, size_t n) {
    if (!d || !bytes || n == 0) return;
    set_text(d, std::string(d->text, d->length) + std::string(bytes, n));
}

void diff_trim_leading_bytes(diff* d, size_t n) {
    if (!d || n == 0) return;
    // Clamped so that the remaining length cannot wrap; cutting everything leaves an empty text in
    // a record that stays in its list.
    if (n > d->length) n = d->length;
    set_text(d, std::string(d->text + n, d->length - n));
}

void diff_trim_trailing_bytes(diff* d, size_t n) {
    if (!d || n == 0) return;
    if (n > d->length) n = d->length;
    set_text(d, std::string(d->text, d->length - n));
}

// Counts the bytes of a UTF-8 character cut off at the end: E2 82 lacks its third byte and gives
// 2, while E2 82 AC is whole and gives 0.
size_t diff_count_trailing_multibytes(const char* text, size_t length) {
    if (!text) return 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    size_t k = 0; // continuation bytes at the end
    while (k < length && k < 3 && dmp::is_continuation(s[length - 1 - k]))
        ++k;
    if (k == length) return 0; // no lead byte in reach
    unsigned char lead = s[length - 1 - k];
    size_t needed = lead >= 0xF0 && lead <= 0xF7   ? 4
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xC0 && lead <= 0xDF ? 2
                                                   : 1;
    return (needed > 1 && k + 1 < needed) ? k + 1 : 0;
}

namespace dmp {

// Eight bytes per step until they differ: the snakes of the bisection and the
// common ends of long texts spend most of a diff's time here.
size_t common_prefix(std::string_view a, std::string_view b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    size_t i = 0;
    while (n - i >= 8) {
        uint64_t x, y;
        memcpy(&x, a.data() + i, 8);
        memcpy(&y, b.data() + i, 8);
        // The first differing byte lies within these eight; the byte loop below finds it, so the
        // machine's byte order does not matter.
        if (x != y) break;
        i += 8;
    }
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

size_t common_suffix(std::string_view a, std::string_view b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    const char* ea = a.data() + a.size();
    const char* eb = b.data() + b.size();
    size_t i = 0;
    while (n - i >= 8) {
        uint64_t x, y;
        // Reads the eight bytes before the matched tail; n - i >= 8 keeps this inside both
        // strings.
        memcpy(&x, ea - i - 8, 8);
        memcpy(&y, eb - i - 8, 8);
        if (x != y) break;
        i += 8;
    }
    while (i < n && ea[-1 - static_cast<ptrdiff_t>(i)] == eb[-1 - static_cast<ptrdiff_t>(i)])
        ++i;
    return i;
}

} // namespace dmp
