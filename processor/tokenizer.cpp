#include "processor/tokenizer.h"

#include "processor/lexer.h"
#include "processor/orvelle.h"
#include "processor/scanners.h"
#include "processor/token.h"

#include <cstdio>

namespace {

struct Tokenizer {
    orv_engine* e;
    const char* source;
    token* root;
    token* line;
};

void append_text(Tokenizer& t, const char* from, const char* to) {
    if (to > from)
        token_append_child(t.line, token_new(TEXT, static_cast<size_t>(from - t.source),
                                             static_cast<size_t>(to - from)));
}

// Classifies the current line, hangs it under the root and applies the first-line
// rule for metadata: a text opens a metadata block only with its first line.
void finish_line(Tokenizer& t) {
    orv_engine* e = t.e;
    orv_assign_line_type(e, t.line);
    token_append_child(t.root, t.line);
    if (!e->allow_meta || t.root->child != t.line) return;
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

bool is_line_end(int type) {
    return type == NEWLINE || type == LINEBREAK || type == NEWLINE_SPACE || type == LINEBREAK_SPACE;
}

} // namespace

token* orv_tokenize_string(orv_engine* e, size_t start, size_t len, bool stop_on_empty_line) {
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

    Tokenizer t{e, d->text, token_new(DOCUMENT, start, 0), token_new(DOCUMENT, start, 0)};
    const char* begin = d->text + start;
    const char* stop = begin + len;
    Scanner s{begin, begin, begin, begin};
    const char* text_from = begin;

    while (int type = scan(&s, stop)) {
        append_text(t, text_from, s.start);
        text_from = s.cur;
        const size_t at = static_cast<size_t>(s.start - t.source);
        size_t tlen = static_cast<size_t>(s.cur - s.start);
        if (!is_line_end(type)) {
            token_append_child(t.line, token_new(static_cast<unsigned short>(type), at, tlen));
            continue;
        }
        // A line end that took one following space along hands that space to the
        // next line as its indentation.
        const bool space_follows = type == NEWLINE_SPACE || type == LINEBREAK_SPACE;
        if (space_follows) --tlen;
        const unsigned short end_type = (type == LINEBREAK || type == LINEBREAK_SPACE)
                                            ? static_cast<unsigned short>(LINEBREAK)
                                            : static_cast<unsigned short>(NEWLINE);
        token_append_child(t.line, token_new(end_type, at, tlen));
        finish_line(t);
        if (stop_on_empty_line && t.line->type == LINE_EMPTY) return t.root;
        t.line = token_new(DOCUMENT, at + tlen, 0);
        if (space_follows) token_append_child(t.line, token_new(NON_INDENT_SPACE, at + tlen, 1));
    }
    append_text(t, text_from, stop);
    finish_line(t);
    return t.root;
}
