// SPDX-License-Identifier: MIT
// The driver of the case engine: rewrites each token of the scanner by its class, the
// mode and the capitalise-next flag.
#include "textengine/case_engine.h"
#include "textengine/heap_copy.h"

#include <utf8proc.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using byte = unsigned char;

char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}
char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Calls f(code point, offset, length) for each character; a malformed byte counts as a
// character of its own that is no letter.
template <typename F> void for_each_character(std::string_view s, F f) {
    size_t i = 0;
    while (i < s.size()) {
        utf8proc_int32_t cp = -1;
        auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                                  static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
        size_t width = n > 0 ? static_cast<size_t>(n) : 1;
        f(n > 0 ? cp : -1, i, width);
        i += width;
    }
}

bool holds_lower_case_letter(std::string_view s) {
    bool found = false;
    for_each_character(s, [&](utf8proc_int32_t cp, size_t, size_t) {
        if (cp >= 0 && utf8proc_category(cp) == UTF8PROC_CATEGORY_LL) found = true;
    });
    return found;
}

// Lower-cases every letter whose lower-case form is as long in UTF-8 as the letter, so
// that the copy keeps the offsets of the text it was made from.
void lower_case_letters(std::string& s) {
    for_each_character(s, [&](utf8proc_int32_t cp, size_t offset, size_t width) {
        if (cp < 0) return;
        utf8proc_int32_t lower = utf8proc_tolower(cp);
        if (lower == cp) return;
        utf8proc_uint8_t encoded[4];
        auto n = utf8proc_encode_char(lower, encoded);
        if (static_cast<size_t>(n) == width) memcpy(s.data() + offset, encoded, width);
    });
}

// The case folding of a text, or false when it fails.
bool case_fold(std::string_view s, std::string* out) {
    utf8proc_uint8_t* folded = nullptr;
    auto n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                          static_cast<utf8proc_ssize_t>(s.size()), &folded, UTF8PROC_CASEFOLD);
    if (n < 0) return false;
    out->assign(reinterpret_cast<const char*>(folded), static_cast<size_t>(n));
    free(folded);
    return true;
}

size_t first_character_length(std::string_view s) {
    if (s.empty()) return 0;
    utf8proc_int32_t cp = -1;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                              static_cast<utf8proc_ssize_t>(s.size()), &cp);
    return n > 0 ? static_cast<size_t>(n) : 1;
}

// A word with non-ASCII letters: its first character upper-cased when the rest is
// already in lower case, else as it is.
void append_non_ascii_word(std::string& out, std::string_view word) {
    if (utf8_word_type(word.data(), word.size()) != CASE_WORD) {
        out.append(word);
        return;
    }
    utf8proc_int32_t cp = -1;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(word.data()),
                              static_cast<utf8proc_ssize_t>(word.size()), &cp);
    if (n <= 0) {
        out.append(word);
        return;
    }
    utf8proc_uint8_t encoded[4];
    auto width = utf8proc_encode_char(utf8proc_toupper(cp), encoded);
    out.append(reinterpret_cast<const char*>(encoded), static_cast<size_t>(width));
    out.append(word.substr(static_cast<size_t>(n)));
}

void append_capitalised(std::string& out, std::string_view word) {
    out.push_back(ascii_upper(word[0]));
    for (size_t k = 1; k < word.size(); ++k)
        out.push_back(ascii_lower(word[k]));
}

void append_first_lowered(std::string& out, std::string_view word) {
    out.push_back(ascii_lower(word[0]));
    out.append(word.substr(1));
}

void append_upper_to_apostrophe(std::string& out, std::string_view word) {
    size_t k = 0;
    for (; k < word.size() && word[k] != '\'' && static_cast<byte>(word[k]) != 0xE2; ++k)
        out.push_back(ascii_upper(word[k]));
    out.append(word.substr(k));
}

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

std::string rewrite(std::string_view text, uint16_t mode) {
    std::string copy(text);
    // A title typed in capitals is treated as if typed in lower case. The test is on
    // characters, not bytes, so that "CAFÉ" is lowered whole instead of to "cafÉ".
    if (!holds_lower_case_letter(copy)) lower_case_letters(copy);

    const bool title = mode == CASE_TITLE;
    bool capitalise = true;
    std::string out;
    out.reserve(copy.size() + 8);
    const char* base = copy.data();
    // The scan stops at a NUL: found once here, not at every token.
    const char* end = base + strnlen(base, copy.size());
    case_scanner s{base, base, base, base};
    size_t last = 0;
    for (;;) {
        int kind = scan_case_token_in(&s, end);
        if (kind == CASE_END) {
            out.append(copy, last, std::string::npos);
            break;
        }
        size_t start = static_cast<size_t>(s.start - base);
        size_t stop = static_cast<size_t>(s.cur - base);
        out.append(copy, last, start - last);
        std::string_view token(base + start, stop - start);
        switch (kind) {
        case CASE_SMALL_LOWER:
            if (capitalise)
                append_capitalised(out, token);
            else
                append_first_lowered(out, token);
            break;
        case CASE_UPPER:
            append_upper_to_apostrophe(out, text.substr(start, stop - start));
            break;
        case CASE_WORD:
        case CASE_SMALL_CAPITAL:
            if (title || capitalise)
                append_capitalised(out, token);
            else
                append_first_lowered(out, token);
            break;
        case CASE_SENTENCE_STOP:
            out.append(token);
            capitalise = true;
            break;
        case CASE_OPENING:
            out.append(token);
            if (title) capitalise = true;
            break;
        case CASE_NON_ASCII_WORD:
            append_non_ascii_word(out, token);
            break;
        default: // unchanged words, closing marks, punctuation, addresses
            out.append(token);
            break;
        }
        if (kind != CASE_SENTENCE_STOP && kind != CASE_OPENING && kind != CASE_PUNCTUATION)
            capitalise = false;
        last = stop;
    }
    return std::string(trim_blanks(out));
}

} // namespace

int utf8_word_type(const char* word, size_t length) {
    if (!word) return CASE_UNCHANGED;
    std::string_view w(word, length);
    std::string folded;
    if (!case_fold(w, &folded)) return CASE_UNCHANGED;
    if (folded == w) return CASE_WORD;
    std::string_view rest = w.substr(first_character_length(w));
    std::string folded_rest;
    if (case_fold(rest, &folded_rest) && folded_rest == rest) return CASE_WORD;
    return CASE_UNCHANGED;
}

char* core_case_string_len(const char* text, size_t length, uint16_t mode) {
    if (!text) return nullptr;
    return heap_copy(rewrite(std::string_view(text, strnlen(text, length)), mode));
}

char* title_case_string_len(const char* text, size_t length) {
    return core_case_string_len(text, length, CASE_TITLE);
}

char* sentence_case_string_len(const char* text, size_t length) {
    return core_case_string_len(text, length, CASE_SENTENCE);
}

char* core_case_string(const char* text, uint16_t mode) {
    if (!text) return nullptr;
    std::string_view all(text);
    size_t line_end = all.find_first_of("\n\r");
    if (line_end == std::string_view::npos) line_end = all.size();
    std::string out = rewrite(all.substr(0, line_end), mode);
    out.append(all.substr(line_end));
    return heap_copy(out);
}

char* title_case_string(const char* text) {
    return core_case_string(text, CASE_TITLE);
}

char* sentence_case_string(const char* text) {
    return core_case_string(text, CASE_SENTENCE);
}
