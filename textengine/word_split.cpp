// SPDX-License-Identifier: MIT
// Word splitting for the completion lists. A letter is a code point of general category
// L as Unicode 7.0 had it: today's category from utf8proc, less the code points that
// were assigned later, plus the two Mongolian letters that later became marks.
#include "textengine/word_split.h"

#include "processor/char.h"
#include "unicode_after_7.h"

#include <algorithm>
#include <utf8proc.h>

namespace {

struct CodeRange {
    int32_t first, last;
};

bool is_letter(int32_t cp) {
    if (cp == 0x1885 || cp == 0x1886) return true; // letters in 7.0, marks since 9.0
    if (cp < 0x80) return char_is_alpha(cp);
    switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
        return !unicode_age::assigned_after_7(cp);
    default:
        return false;
    }
}

bool is_cjk(int32_t cp) {
    constexpr CodeRange kCjk[] = {{0x2E80, 0x2EFF}, {0x3000, 0x9FFF},   {0xA700, 0xA71F},
                                  {0xAC00, 0xD7AF}, {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},
                                  {0xFF00, 0xFFEF}, {0x20000, 0x2A6DF}, {0x2F800, 0x2FA1F}};
    return std::any_of(std::begin(kCjk), std::end(kCjk),
                       [cp](const CodeRange& r) { return cp >= r.first && cp <= r.last; });
}

// One code point at p; length 0 at the end, at a NUL or on bytes that are not UTF-8.
uint64_t decode(const char* p, const char* end, int32_t* cp) {
    if (p >= end || *p == '\0') return 0;
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    utf8proc_int32_t out;
    const utf8proc_ssize_t n =
        utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(p), end - p, &out);
    if (n <= 0) return 0;
    *cp = out;
    return static_cast<uint64_t>(n);
}

template <typename Accept> uint64_t scan_run(const char* p, const char* end, Accept accept) {
    const char* q = p;
    int32_t cp;
    for (uint64_t n; (n = decode(q, end, &cp)) && accept(cp);)
        q += n;
    return static_cast<uint64_t>(q - p);
}

} // namespace

uint64_t scan_utf8_letter(const char* p, const char* end) {
    return scan_run(p, end, is_letter);
}

uint64_t scan_utf8_intra_word(const char* p, const char* end) {
    int32_t cp;
    if (!decode(p, end, &cp) || !is_letter(cp)) return 0;
    return scan_run(p, end, [](int32_t c) { return c == '\'' || c == '-' || is_letter(c); });
}

uint64_t scan_utf8_cjk(const char* p, const char* end) {
    return scan_run(p, end, is_cjk);
}

void split_completion_words(std::string_view text,
                            const std::function<void(std::string_view)>& word) {
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        while (p < end && *p && char_is_whitespace_or_line_ending_or_punctuation(*p))
            ++p;
        if (p >= end || !*p) return;
        int32_t cp;
        const uint64_t first = decode(p, end, &cp);
        if (first && is_cjk(cp)) {
            word(std::string_view(p, first));
            p += first;
        } else if (uint64_t run = scan_utf8_intra_word(p, end)) {
            word(std::string_view(p, run));
            p += run;
        } else {
            // Neither: step byte by byte to where a letter begins.
            do
                ++p;
            while (p < end && *p && !scan_utf8_letter(p, end));
        }
    }
}
