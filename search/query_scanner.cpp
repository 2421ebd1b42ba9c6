// SPDX-License-Identifier: MIT
#include "search/query_scanner.h"

#include "search/bloom_words.h"
#include "unicode_after_7.h"

#include <cstring>
#include <utf8proc.h>

namespace {

// Splits a search query into tokens, each with a code and a byte range, that the query parser can
// take. scan_query() moves a cursor forward one token per call, skipping bytes that begin none,
// and tokenize_query() calls it until it returns 0, chaining the tokens behind a root. What may
// begin a word is narrower than what may continue it, and the tests run in an order that lets
// operators and tag marks win over words.
bool ascii_alnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Decodes one character; length 0 when the bytes do not begin a valid one.
size_t decode(const char* p, const char* end, int* cp) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    utf8proc_int32_t out;
    const utf8proc_ssize_t n =
        utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(p), end - p, &out);
    // cp is left unset here, so callers must look at the length first.
    if (n <= 0) return 0;
    *cp = out;
    return static_cast<size_t>(n);
}

// Length of the character at p when it can continue a word, else 0.
size_t word_char(const char* p, const char* end) {
    const auto c = static_cast<unsigned char>(*p);
    // A hyphen or underscore continues a word but cannot begin one: "foo-bar" is one word, while
    // "-foo" gives "foo".
    if (c < 0x80) return (ascii_alnum(c) || c == '-' || c == '_') ? 1 : 0;
    int cp;
    const size_t n = decode(p, end, &cp);
    return (n && query_word_letter(cp)) ? n : 0;
}

bool starts(const char* p, const char* end, const char* word) {
    const size_t n = strlen(word);
    return static_cast<size_t>(end - p) >= n && memcmp(p, word, n) == 0;
}

} // namespace

bool query_word_letter(int cp) {
    switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
        // Marks and digits outside ASCII are not letters either, so they end a word and
        // scan_query() makes them tokens of their own.
        return !bloom_words::is_cjk_code_point(cp) && !unicode_age::assigned_after_7(cp);
    default:
        return false;
    }
}

int scan_query(query_cursor* c, const char* end) {
    const char* p = c->cursor;
    while (p < end) {
        // Set again on each round, so that bytes skipped before a token are not counted in it.
        c->start = p;
        const auto b = static_cast<unsigned char>(*p);
        auto token = [&](int code, size_t length) {
            c->cursor = p + length;
            return code;
        };
        // "&" and "&&" are the same operator; "&&&" gives two.
        auto doubled = [&](char ch) { return end - p >= 2 && p[1] == ch ? 2 : 1; };
        switch (b) {
        case '(':
            return token(BLOOM_QUERY_LPAREN, 1);
        case ')':
            return token(BLOOM_QUERY_RPAREN, 1);
        case '!':
            return token(BLOOM_QUERY_NOT, 1);
        case '&':
            return token(BLOOM_QUERY_AND, static_cast<size_t>(doubled('&')));
        case '|':
            return token(BLOOM_QUERY_OR, static_cast<size_t>(doubled('|')));
        case '#':
            return token(BLOOM_QUERY_TAG, 1);
        default:
            break;
        }
        // Tested before words, which would otherwise take in the "tag". In "mytag:" the word scan
        // has already passed these letters, so no tag is seen. Mixed case such as "Tag:" is an
        // ordinary word.
        if (starts(p, end, "tag:") || starts(p, end, "TAG:")) return token(BLOOM_QUERY_TAG, 4);
        if (b == '"') {
            const void* close = memchr(p + 1, '"', static_cast<size_t>(end - p - 1));
            c->marker = static_cast<const char*>(close);
            // The token keeps both quotation marks: "ab" in quotes has length 4. With an empty
            // pair only the first mark is skipped, and the second may then open a phrase.
            if (close && close != p + 1)
                return token(BLOOM_QUERY_QUOTE,
                             static_cast<size_t>(static_cast<const char*>(close) - p + 1));
            p++; // no phrase: the quotation mark alone is skipped
            continue;
        }
        static const struct {
            const char* text;
            int code;
        } operators[] = {
            {"AND", BLOOM_QUERY_AND}, {"OR", BLOOM_QUERY_OR}, {"NOT", BLOOM_QUERY_NOT}};
        for (const auto& op : operators) {
            const size_t n = strlen(op.text);
            // The name must end where a word would: "AND(" is an operator, but "ANDROID" and
            // "AND-x" are words. The end is checked first because word_char() reads a byte.
            if (starts(p, end, op.text) && (p + n == end || !word_char(p + n, end)))
                return token(op.code, n);
        }
        int cp;
        const size_t n = decode(p, end, &cp);
        if (n == 0) { // not a character: skipped byte by byte
            p++;
            continue;
        }
        if ((cp < 0x80 && ascii_alnum(b)) || (cp >= 0x80 && query_word_letter(cp))) {
            const char* q = p + n;
            while (q < end) {
                const size_t m = word_char(q, end);
                if (!m) break;
                q += m;
            }
            return token(BLOOM_QUERY_WORD, static_cast<size_t>(q - p));
        }
        // Characters outside ASCII that are not word letters, CJK ones among them, become one
        // token each, with no run gathered.
        if (cp >= 0x80 && cp <= 0x2FA1F) return token(BLOOM_QUERY_WORD, n);
        p += n;
    }
    // Further calls with this cursor return the end again.
    c->start = end;
    c->cursor = end;
    return BLOOM_QUERY_END;
}

query_token* tokenize_query(const char* query, long length) {
    if (!query) return nullptr;
    // A negative length means the query ends at its NUL.
    const size_t n = length < 0 ? strlen(query) : static_cast<size_t>(length);
    QueryTokenPtr root(simple_token_new(0, 0, n));
    if (!root) return nullptr;
    query_cursor c{query, query, query};
    const char* end = query + n;
    // The loop stops at code 0, so no real token may use it. "a AND b" gives words at 0 and 6 and
    // an operator at 2 of length 3; the spaces belong to no token but the root.
    while (int code = scan_query(&c, end)) {
        query_token* t = simple_token_new(code, static_cast<uint64_t>(c.start - query),
                                          static_cast<uint64_t>(c.cursor - c.start));
        if (!t) return nullptr;
        simple_token_chain_append(root.get(), t);
    }
    return root.release();
}

// The parser generated from the grammar numbers its tokens as the scanner does.
#include "query_grammar.h"
// Codes go to the parser as they are, so a grammar that renumbers its tokens stops the build here
// instead of misreading queries.
static_assert(QUERY_OR == BLOOM_QUERY_OR && QUERY_AND == BLOOM_QUERY_AND &&
              QUERY_NOT == BLOOM_QUERY_NOT && QUERY_LPAREN == BLOOM_QUERY_LPAREN &&
              QUERY_RPAREN == BLOOM_QUERY_RPAREN && QUERY_WORD == BLOOM_QUERY_WORD &&
              QUERY_TAG == BLOOM_QUERY_TAG && QUERY_QUOTE == BLOOM_QUERY_QUOTE);
