// SPDX-License-Identifier: MIT
// The tokenizer of the case engine. It reads nothing at or past the end it is given, nor
// past a NUL: every look-ahead goes through View::at, which answers 0 there.
#include "textengine/case_engine.h"

#include <utf8proc.h>

#include <cstring>
#include <string_view>

namespace {

using byte = unsigned char;

struct View {
    const byte* base;
    size_t size; // bytes before the end or the first NUL

    byte at(size_t i) const { return i < size ? base[i] : 0; }
};

bool is_lower(byte c) {
    return c >= 'a' && c <= 'z';
}
bool is_upper(byte c) {
    return c >= 'A' && c <= 'Z';
}
bool is_letter(byte c) {
    return is_lower(c) || is_upper(c);
}
bool is_digit(byte c) {
    return c >= '0' && c <= '9';
}
bool is_blank(byte c) {
    return c == ' ' || c == '\t';
}
bool is_ascii_punctuation(byte c) {
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}

// The code point at i and its length in bytes; length 0 when none is there.
utf8proc_int32_t code_point_at(const View& v, size_t i, size_t* length) {
    *length = 0;
    if (i >= v.size) return -1;
    utf8proc_int32_t cp = -1;
    utf8proc_ssize_t n = utf8proc_iterate(v.base + i, static_cast<utf8proc_ssize_t>(v.size - i), &cp);
    if (n <= 0) return -1;
    *length = static_cast<size_t>(n);
    return cp;
}

// A non-ASCII letter (or combining mark) at i: its length, else 0.
size_t non_ascii_letter(const View& v, size_t i) {
    if (v.at(i) < 0x80) return 0;
    size_t n = 0;
    utf8proc_int32_t cp = code_point_at(v, i, &n);
    if (cp < 0) return 0;
    switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
        return n;
    default:
        return 0;
    }
}

bool has_bytes(const View& v, size_t i, std::string_view s) {
    for (size_t k = 0; k < s.size(); ++k)
        if (v.at(i + k) != static_cast<byte>(s[k])) return false;
    return true;
}

constexpr std::string_view kRightSingleQuote = "\xE2\x80\x99";

// An apostrophe (' or U+2019) at i: its length, else 0.
size_t apostrophe(const View& v, size_t i) {
    if (v.at(i) == '\'') return 1;
    return has_bytes(v, i, kRightSingleQuote) ? 3 : 0;
}

// Any letter, ASCII or not, at i: its length, else 0.
size_t letter(const View& v, size_t i) {
    return is_letter(v.at(i)) ? 1 : non_ascii_letter(v, i);
}

bool is_small_word(std::string_view w) {
    static constexpr std::string_view kSmall[] = {"a",  "an", "and", "as", "at",  "but", "by",
                                                  "en", "for", "if", "in", "of",  "on",  "or",
                                                  "the", "to", "v",  "via", "vs"};
    if (w.size() > 3) return false;
    char lower[4] = {};
    for (size_t k = 0; k < w.size(); ++k) {
        byte c = static_cast<byte>(w[k]);
        lower[k] = static_cast<char>(is_upper(c) ? c + 32 : c);
    }
    std::string_view l(lower, w.size());
    for (auto s : kSmall)
        if (s == l) return true;
    return false;
}

// Letters, full stops, colons, at signs, slashes, hyphens and apostrophes from i on.
size_t address_end(const View& v, size_t i) {
    for (;;) {
        byte c = v.at(i);
        if (is_letter(c) || c == '.' || c == ':' || c == '@' || c == '/' || c == '-' || c == '\'')
            ++i;
        else if (size_t n = non_ascii_letter(v, i))
            i += n;
        else
            return i;
    }
}

// After a word ending at i: full stops, a colon or an at sign and then a letter (or,
// for a scheme, "://"): the end of the address token, else 0.
size_t dotted_continuation(const View& v, size_t i) {
    size_t k = i;
    byte c = v.at(k);
    if (c == '.') {
        while (v.at(k) == '.')
            ++k;
    } else if (c == ':' || c == '@') {
        ++k;
        if (c == ':' && v.at(k) == '/' && v.at(k + 1) == '/') return address_end(v, k);
    } else {
        return 0;
    }
    return letter(v, k) ? address_end(v, k) : 0;
}

// A closing mark at i (", ”, «, ', ’, ) or ]): its length, else 0.
size_t closing_mark(const View& v, size_t i) {
    byte c = v.at(i);
    if (c == '"' || c == '\'' || c == ')' || c == ']') return 1;
    if (has_bytes(v, i, "\xE2\x80\x9D") || has_bytes(v, i, kRightSingleQuote)) return 3;
    if (has_bytes(v, i, "\xC2\xAB")) return 2;
    return 0;
}

// An opening mark at i (", ', (, [, “ or ‘): its length, else 0.
size_t opening_mark(const View& v, size_t i) {
    byte c = v.at(i);
    if (c == '"' || c == '\'' || c == '(' || c == '[') return 1;
    if (has_bytes(v, i, "\xE2\x80\x9C") || has_bytes(v, i, "\xE2\x80\x98")) return 3;
    return 0;
}

bool at_end(const View& v, size_t i) {
    return i >= v.size;
}

// The position after the run of ASCII and non-ASCII letters from i.
size_t letters_end(const View& v, size_t i) {
    while (size_t n = letter(v, i))
        i += n;
    return i;
}

// Class of a small word ending at i: 5 where it is capitalised, else 1.
int small_word_class(const View& v, size_t i) {
    byte c = v.at(i);
    if (at_end(v, i)) return CASE_SMALL_CAPITAL;
    if (is_ascii_punctuation(c) && at_end(v, i + 1)) return CASE_SMALL_CAPITAL;
    if (c == ':') return CASE_SMALL_CAPITAL;
    if (size_t n = closing_mark(v, i)) {
        size_t k = i + n;
        while (is_blank(v.at(k)))
            ++k;
        if (at_end(v, k) || letter(v, k)) return CASE_SMALL_CAPITAL;
    }
    if ((c == '!' || c == ';' || c == '?') && letter(v, i + 1)) return CASE_SMALL_CAPITAL;
    if (c == '-' && letter(v, i + 1) && at_end(v, letters_end(v, i + 1))) return CASE_SMALL_CAPITAL;
    return CASE_SMALL_LOWER;
}

// Class of an ASCII word by the case of its letters before and after the first apostrophe.
int ascii_word_class(const View& v, size_t start, size_t end, bool closer_attached) {
    size_t letters = 0, upper = 0, head_lower = 0, tail_upper = 0;
    bool in_tail = false;
    for (size_t k = start; k < end;) {
        if (size_t n = apostrophe(v, k)) {
            in_tail = true;
            k += n;
            continue;
        }
        byte c = v.at(k++);
        ++letters;
        if (is_upper(c)) {
            ++upper;
            if (in_tail) ++tail_upper;
        } else if (!in_tail) {
            ++head_lower;
        }
    }
    bool capitalised = is_upper(v.at(start)) && upper == 1;
    if (closer_attached) {
        if (capitalised) return CASE_WORD; // also a single capital letter
        if (upper == letters) return CASE_UNCHANGED;
    }
    if (upper == 0) return CASE_WORD;
    if (head_lower == 0 && tail_upper == 0) return CASE_UPPER;
    return CASE_UNCHANGED;
}

struct Token {
    int kind;
    size_t start;
    size_t end;
};

// "q&a" and "at&t" in any case, with "'s" or "’s" attached: the end, else 0.
size_t ampersand_form(const View& v, size_t start, size_t word_end) {
    auto lower = [&](size_t k) {
        byte c = v.at(k);
        return is_upper(c) ? static_cast<byte>(c + 32) : c;
    };
    size_t k = 0;
    if (word_end - start == 1 && lower(start) == 'q' && v.at(word_end) == '&' &&
        lower(word_end + 1) == 'a')
        k = word_end + 2;
    else if (word_end - start == 2 && lower(start) == 'a' && lower(start + 1) == 't' &&
             v.at(word_end) == '&' && lower(word_end + 1) == 't')
        k = word_end + 2;
    if (!k || is_letter(v.at(k))) return 0;
    if (size_t n = apostrophe(v, k); n && lower(k + n) == 's' && !letter(v, k + n + 1))
        k += n + 1;
    return k;
}

// A word that begins at i with an ASCII letter, or with one non-ASCII letter before an
// ASCII letter.
Token word_token(const View& v, size_t i) {
    size_t end = i;
    bool non_ascii = false, has_apostrophe = false;
    for (;;) {
        if (is_letter(v.at(end))) {
            ++end;
        } else if (size_t n = non_ascii_letter(v, end)) {
            non_ascii = true;
            end += n;
        } else if (size_t a = apostrophe(v, end); a && end > i) {
            // Inside a word or at its end (a possessive plural), never at its start.
            has_apostrophe = true;
            end += a;
        } else {
            break;
        }
    }
    size_t letters_only_end = end;
    while (letters_only_end > i && v.at(letters_only_end - 1) == '\'')
        --letters_only_end;
    if (non_ascii) return {CASE_NON_ASCII_WORD, i, end};

    if (size_t amp = ampersand_form(v, i, end)) return {CASE_UPPER, i, amp};
    if (!has_apostrophe) {
        if (size_t address = dotted_continuation(v, end)) return {CASE_ADDRESS, i, address};
        std::string_view w(reinterpret_cast<const char*>(v.base + i), end - i);
        if (!is_small_word(w) && has_bytes(v, end, "...")) {
            size_t k = end + 3;
            while (v.at(k) == '.')
                ++k;
            return {CASE_ADDRESS, i, letters_end(v, k)};
        }
        if (is_small_word(w)) {
            int kind = small_word_class(v, end);
            if (v.at(end) == ')' || v.at(end) == ']') ++end;
            return {kind, i, end};
        }
    }
    bool closer = v.at(end) == ')' || v.at(end) == ']';
    int kind = ascii_word_class(v, i, end, closer);
    if (closer) ++end;
    return {kind, i, end};
}

Token next_token(const View& v, size_t i) {
    while (i < v.size) {
        byte c = v.at(i);
        if (is_letter(c)) return word_token(v, i);
        if (c >= 0x80) {
            size_t n = non_ascii_letter(v, i);
            if (n && is_letter(v.at(i + n))) return word_token(v, i);
            if (n) { // a word of non-ASCII letters only: passed over whole
                i = letters_end(v, i);
                continue;
            }
            size_t closing = closing_mark(v, i);
            if (closing && is_blank(v.at(i + closing))) {
                size_t k = i + closing;
                while (is_blank(v.at(k)))
                    ++k;
                return {CASE_CLOSING, i, k};
            }
            size_t skip = 0;
            code_point_at(v, i, &skip);
            i += skip ? skip : 1;
            continue;
        }
        if (is_digit(c)) {
            size_t k = i;
            while (is_digit(v.at(k)))
                ++k;
            if (k - i >= 2 || letter(v, k)) return {CASE_UNCHANGED, i, letters_end(v, k)};
            i = k;
            continue;
        }
        if (c == ' ') {
            if (size_t n = opening_mark(v, i + 1)) return {CASE_OPENING, i, i + 1 + n};
            byte slash = v.at(i + 1);
            if ((slash == '/' || slash == '\\') && is_letter(v.at(i + 2))) {
                byte third = v.at(i + 3);
                if (is_letter(third) || third == '/' || third == '\\' || third == '-' || third == '_') {
                    size_t k = i + 3;
                    for (byte d = v.at(k); is_letter(d) || d == '/' || d == '\\' || d == '-' || d == '_';
                         d = v.at(++k)) {
                    }
                    return {CASE_ADDRESS, i, k};
                }
            }
            ++i;
            continue;
        }
        if (c == '.' || c == '!' || c == '?' || c == ';' || c == ':') {
            if (is_blank(v.at(i + 1))) return {CASE_SENTENCE_STOP, i, i + 1};
            return {CASE_PUNCTUATION, i, i + 1};
        }
        if (size_t n = closing_mark(v, i); n && is_blank(v.at(i + n))) {
            size_t k = i + n;
            while (is_blank(v.at(k)))
                ++k;
            return {CASE_CLOSING, i, k};
        }
        if (is_ascii_punctuation(c)) return {CASE_PUNCTUATION, i, i + 1};
        ++i; // blanks, control characters
    }
    return {CASE_END, v.size, v.size};
}

} // namespace

int scan_case_token(case_scanner* s, const char* end) {
    if (!s || !s->cur) return CASE_END;
    const size_t size = s->cur < end ? static_cast<size_t>(end - s->cur) : 0;
    return scan_case_token_in(s, s->cur + strnlen(s->cur, size));
}

int scan_case_token_in(case_scanner* s, const char* end) {
    if (!s || !s->cur) return CASE_END;
    const size_t size = s->cur < end ? static_cast<size_t>(end - s->cur) : 0;
    View v{reinterpret_cast<const byte*>(s->cur), size};
    Token t = next_token(v, 0);
    s->start = s->cur + t.start;
    s->ptr = s->ctx = s->cur + t.end;
    s->cur += t.end;
    return t.kind;
}
