#include "processor/tokenizer.h"

#include "processor/lexer.h"
#include "processor/orvelle.h"
#include "processor/scanners.h"
#include "processor/token.h"

#include <cstdio>

namespace {

// Lines and their tokens are linked as they come, each chain's last token kept at
// hand; a line's tail and length, and the root's, are set once it is complete.
struct Tokenizer {
    orv_engine* e;
    const char* source;
    token* root;
    token* last_line; // last line made so far
    token* line;
    token* last;   // last token of the current line so far
    LineSink sink; // takes each line, or NULL to hang them under the root
    void* context; // the sink's
};

// link_after, add and append_text run for every token of the text: they are kept
// inline in the scanning loop, where a call for each token would cost as much as
// the work itself.
[[gnu::always_inline]] inline void link_after(token*& last, token* parent, token* t) {
    if (!t || !parent) return;
    if (last) {
        last->next = t;
        t->prev = last;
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
    parent->child->tail = last;
    stretch_to(parent, last);
}

[[gnu::always_inline]] inline void add(Tokenizer& t, unsigned short type, size_t start,
                                       size_t len) {
    link_after(t.last, t.line, token_new(type, start, len));
}

[[gnu::always_inline]] inline void append_text(Tokenizer& t, const char* from, const char* to) {
    if (to > from)
        add(t, TEXT, static_cast<size_t>(from - t.source), static_cast<size_t>(to - from));
}

// Classifies the current line, hangs it under the root and applies the first-line
// rule for metadata: a text opens a metadata block only with its first line.
void finish_line(Tokenizer& t) {
    orv_engine* e = t.e;
    close_chain(t.line, t.last);
    orv_assign_line_type(e, t.line);
    const bool first = !t.last_line;
    if (t.sink)
        t.last_line = t.line;
    else
        link_after(t.last_line, t.root, t.line);
    if (e->allow_meta && first) {
        if (t.line->type == LINE_META) {
            if (scan_empty_meta_line(t.source + t.line->start)) {
                t.line->type = LINE_PLAIN;
                e->allow_meta = 0;
            }
        } else if (t.line->type == LINE_SETEXT_2) {
            t.line->type = LINE_META_DASHES;
        } else {
            e->allow_meta = 0;
        }
    }
    if (t.sink && t.line) {
        // The root spans the lines as if they hung under it.
        stretch_to(t.root, t.line);
        t.sink(t.context, t.line); // the line is the sink's now
    }
}

token* finish_root(Tokenizer& t) {
    if (!t.sink) close_chain(t.root, t.last_line);
    return t.root;
}

token* tokenize(orv_engine* e, size_t start, size_t len, bool stop_on_empty_line, LineSink sink,
                void* context);

bool is_line_end(int type) {
    return type == NEWLINE || type == LINEBREAK || type == NEWLINE_SPACE || type == LINEBREAK_SPACE;
}

} // namespace

token* orv_tokenize_string(orv_engine* e, size_t start, size_t len, bool stop_on_empty_line) {
    return tokenize(e, start, len, stop_on_empty_line, nullptr, nullptr);
}

token* orv_tokenize_lines(orv_engine* e, size_t start, size_t len, LineSink sink, void* context) {
    if (!sink) return nullptr;
    return tokenize(e, start, len, false, sink, context);
}

namespace {

token* tokenize(orv_engine* e, size_t start, size_t len, bool stop_on_empty_line, LineSink sink,
                void* context) {
    if (!e || !e->source) return nullptr;
    const DString* d = e->source;
    if (d->length > kMaxTokenText) {
        fprintf(stderr, "Text of %zu bytes is too long to parse (at most %u bytes)\n", d->length,
                static_cast<unsigned>(kMaxTokenText));
        return nullptr;
    }
    // The range never reaches past the text, so the scanner's stop lies at or before
    // the terminating NUL.
    if (start > d->length) start = d->length;
    if (len > d->length - start) len = d->length - start;

    e->allow_meta = (e->extensions & (EXT_COMPATIBILITY | EXT_SKIP_METADATA)) ? 0 : 1;

    Tokenizer t{e,
                d->text,
                token_new(DOCUMENT, start, 0),
                nullptr,
                token_new(DOCUMENT, start, 0),
                nullptr,
                sink,
                context};
    const char* begin = d->text + start;
    const char* stop = begin + len;
    Scanner s{begin, begin};
    const char* text_from = begin;

    while (int type = scan(&s, stop)) {
        append_text(t, text_from, s.start);
        text_from = s.cur;
        const size_t at = static_cast<size_t>(s.start - t.source);
        size_t tlen = static_cast<size_t>(s.cur - s.start);
        if (!is_line_end(type)) {
            add(t, static_cast<unsigned short>(type), at, tlen);
            continue;
        }
        // A line end that took one following space along hands that space to the
        // next line as its indentation.
        const bool space_follows = type == NEWLINE_SPACE || type == LINEBREAK_SPACE;
        if (space_follows) --tlen;
        const unsigned short end_type = (type == LINEBREAK || type == LINEBREAK_SPACE)
                                            ? static_cast<unsigned short>(LINEBREAK)
                                            : static_cast<unsigned short>(NEWLINE);
        add(t, end_type, at, tlen);
        finish_line(t);
        if (stop_on_empty_line && !sink && t.line->type == LINE_EMPTY) return finish_root(t);
        t.line = token_new(DOCUMENT, at + tlen, 0);
        t.last = nullptr;
        if (space_follows) add(t, NON_INDENT_SPACE, at + tlen, 1);
    }
    append_text(t, text_from, stop);
    finish_line(t);
    return finish_root(t);
}

} // namespace
