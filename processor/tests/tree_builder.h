// SPDX-License-Identifier: MIT
// Test helper: builds token trees over a source text by hand, shaped the way
// the parser shapes them, for tests of the writer-side operations.
#pragma once

#include "processor/token.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

struct TreeBuilder {
    std::string src;

    explicit TreeBuilder(std::string text) : src(std::move(text)) {}

    const char* source() const { return src.c_str(); }

    // Offset of the n-th (0-based) occurrence of a piece of the source.
    size_t at(std::string_view piece, int n = 0) const {
        size_t pos = src.find(piece);
        while (n-- > 0 && pos != std::string::npos)
            pos = src.find(piece, pos + 1);
        EXPECT_NE(pos, std::string::npos) << "'" << piece << "' not in source";
        return pos == std::string::npos ? 0 : pos;
    }

    // A token over the n-th occurrence of a piece, with children.
    token* tok(unsigned short type, std::string_view piece, std::initializer_list<token*> kids = {},
               int n = 0) const {
        return span(type, at(piece, n), piece.size(), kids);
    }

    static token* span(unsigned short type, size_t start, size_t len,
                       std::initializer_list<token*> kids = {}) {
        token* t = token_new(type, start, len);
        for (token* k : kids)
            token_append_child(t, k);
        t->start = start;
        t->len = len;
        return t;
    }

    // A paired token over [start, start + len): opener, the given inner
    // tokens (a text token over the inside when none are given), closer.
    static token* pair(unsigned short type, size_t start, size_t len, unsigned short open_type,
                       size_t open_len, unsigned short close_type, size_t close_len,
                       std::initializer_list<token*> inner = {}) {
        token* t = token_new(type, start, len);
        token* opener = token_new(open_type, start, open_len);
        token* closer = token_new(close_type, start + len - close_len, close_len);
        token_pair_mate(opener, closer);
        token_append_child(t, opener);
        if (inner.size() == 0) {
            if (len > open_len + close_len)
                token_append_child(t,
                                   token_new(TEXT, start + open_len, len - open_len - close_len));
        } else {
            for (token* k : inner)
                token_append_child(t, k);
        }
        token_append_child(t, closer);
        t->start = start;
        t->len = len;
        return t;
    }

    // '[...]' style pair over the n-th occurrence of a piece; the opener is
    // open_len bytes ("[" 1, "[^" 2 ...), the closer one byte.
    token* bracket(unsigned short type, std::string_view piece, size_t open_len = 1,
                   std::initializer_list<token*> inner = {}, int n = 0) const {
        static const unsigned short openers[] = {BRACKET_LEFT, BRACKET_LEFT, BRACKET_FOOTNOTE_LEFT};
        return pair(type, at(piece, n), piece.size(), openers[open_len < 2 ? open_len : 2],
                    open_len, BRACKET_RIGHT, 1, inner);
    }

    // Links tokens into one chain of siblings; returns the first.
    static token* chain(std::initializer_list<token*> tokens) {
        token* first = nullptr;
        for (token* t : tokens) {
            if (!first)
                first = t;
            else
                token_chain_append(first, t);
        }
        return first;
    }
};
