// SPDX-License-Identifier: MIT
#include "processor/links.h"

#include "processor/export.h"
#include "processor/label.h"
#include "processor/orvelle.h"
#include "processor/scanners.h"
#include "processor/writer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

bool is_line_end_type(unsigned type) {
    return type == NEWLINE || type == LINEBREAK;
}

size_t skip_blank_bytes(const char* source, size_t pos, size_t end) {
    while (pos < end && (source[pos] == ' ' || source[pos] == '\t' || source[pos] == '\n' ||
                         source[pos] == '\r'))
        ++pos;
    return pos;
}

// Drops one enclosing pair of angle brackets from the first n bytes of text (up to a
// NUL among them), then unescapes; with validate, NULL unless the whole result is a
// URL.
char* finish_url(const char* text, size_t n, bool validate) {
    n = strnlen(text, n);
    if (n >= 2 && text[0] == '<' && text[n - 1] == '>') {
        ++text;
        n -= 2;
    }
    CStringPtr clean(clean_bytes(text, n, false, true));
    if (clean && validate && !validate_url(clean.get())) return nullptr;
    return clean.release();
}

char* target_for_id(const char* id) {
    const size_t n = strlen(id);
    auto* url = static_cast<char*>(malloc(n + 2));
    if (!url) return nullptr;
    url[0] = '#';
    memcpy(url + 1, id, n + 1);
    return url;
}

char* joined_target(const char* source, const token* label) {
    CStringPtr id(label_from_token(source, label));
    return id ? target_for_id(id.get()) : nullptr;
}

} // namespace

attr* attr_new(char* key, const char* value) {
    attr* a = static_cast<attr*>(calloc(1, sizeof(attr)));
    if (!a) {
        free(key);
        return nullptr;
    }
    a->key = key;
    size_t n = value ? strlen(value) : 0;
    const char* v = value ? value : "";
    if (n && v[n - 1] == '"') --n;
    if (n && v[0] == '"') {
        ++v;
        --n;
    }
    a->value = writer_strndup(v, n);
    return a;
}

void attr_free(attr* a) {
    while (a) {
        attr* next = a->next;
        free(a->key);
        free(a->value);
        free(a);
        a = next;
    }
}

attr* parse_attributes(const char* text) {
    if (!text) return nullptr;
    attr* head = nullptr;
    attr* last = nullptr;
    const char* p = text;
    while (*p && scan_attr(p)) {
        p += scan_spnl(p);
        const size_t key_len = scan_key(p);
        char* key = writer_strndup(p, key_len);
        p += key_len + 1; // the '='
        p += strspn(p, " \t");
        const size_t value_len = scan_value(p);
        CStringPtr value(writer_strndup(p, value_len));
        p += value_len;
        attr* a = attr_new(key, value.get());
        if (!a) break;
        if (last)
            last->next = a;
        else
            head = a;
        last = a;
    }
    return head;
}

namespace {

// A link in one block of the heap: the record, then its texts. A note makes a link for
// every header and definition and one for each inline link it writes, and a block for
// the record and for each text cost about as much as making the texts. Neither
// normalisation makes a text longer, so the spans they are made of bound their room.
// With `target_is_label`, the url is '#' and the label, which is the target's tail (a
// header's link); else the given url is copied. From `arena` when given: a link the
// engine keeps until its next parse.
struct link* new_link(const char* source, token* label, const char* url, const char* title,
                      const char* attributes, short flags, bool target_is_label,
                      record_arena* arena = nullptr) {
    const bool labelled = label && source;
    size_t inside_start = 0;
    size_t inside_len = 0;
    const bool inside =
        labelled && text_range_inside_pair(source, label, &inside_start, &inside_len);
    if (!labelled) target_is_label = false;
    if (target_is_label) url = nullptr;
    const size_t url_len = url ? strlen(url) : 0;
    const size_t title_len = title ? strlen(title) : 0;
    const size_t room = sizeof(struct link) + (target_is_label ? 1 : 0) +
                        (labelled ? label->len + size_t{1} : 0) +
                        (inside ? inside_len + size_t{1} : 0) + (url ? url_len + 1 : 0) +
                        (title ? title_len + 1 : 0);
    auto* l = static_cast<struct link*>(arena ? arena->alloc(room) : malloc(room));
    if (!l) return nullptr;
    *l = {};
    l->label = label;
    l->flags = flags;
    l->memory = arena && record_arena::holds_records() ? kLinkInArena : kLinkOneBlock;
    char* at = reinterpret_cast<char*>(l + 1);
    if (target_is_label) {
        l->url = at;
        *at++ = '#';
    }
    if (labelled) {
        l->label_id = at;
        at += label_into(at, source + label->start, label->len) + 1;
    }
    if (inside) {
        l->clean_text = at;
        at += clean_into(at, source + inside_start, inside_len, true, false) + 1;
    }
    if (url) {
        l->url = at;
        memcpy(at, url, url_len + 1);
        at += url_len + 1;
    }
    if (title) {
        l->title = at;
        memcpy(at, title, title_len + 1);
    }
    l->attributes = parse_attributes(attributes);
    return l;
}

// Where the engine keeps the links of its parse; NULL: the heap.
record_arena* link_records(orv_engine* e) {
    return e && e->state ? &e->state->link_records : nullptr;
}

} // namespace

struct link* link_new(const char* source, token* label, const char* url, const char* title,
                      const char* attributes, short flags) {
    return new_link(source, label, url, title, attributes, flags, false);
}

void link_free(struct link* l) {
    if (!l) return;
    if (l->memory != kLinkTextsApart) {
        attr_free(l->attributes);
        if (l->memory == kLinkOneBlock) free(l);
        return;
    }
    free(l->label_id);
    free(l->clean_text);
    free(l->url);
    free(l->title);
    attr_free(l->attributes);
    free(l);
}

struct link* extract_link_from_stack(scratch_pad* scratch, const char* text) {
    return text ? extract_link_from_range(scratch, text, strlen(text)) : nullptr;
}

struct link* extract_link_from_range(scratch_pad* scratch, const char* text, size_t n) {
    if (!scratch || !text) return nullptr;
    // The keys live only for the look-ups, made for every bracket a note's writer
    // resolves: a key of a short text is made in place instead of in two blocks of the
    // heap. Bytes of text: a link's text is a word or a phrase.
    constexpr size_t kKeyInPlace = 256;
    if (strnlen(text, n) <= kKeyInPlace) {
        char key[kKeyInPlace + 1]; // neither key is longer than its text
        clean_into(key, text, n, true, false);
        if (struct link** found = scratch->link_table.find(key)) return *found;
        label_into(key, text, n);
        if (struct link** found = scratch->link_table.find(key)) return *found;
        return nullptr;
    }
    CStringPtr clean(clean_bytes(text, n, true, false));
    if (clean)
        if (struct link** found = scratch->link_table.find(clean.get())) return *found;
    CStringPtr label(label_from_bytes(text, n));
    if (label)
        if (struct link** found = scratch->link_table.find(label.get())) return *found;
    return nullptr;
}

bool validate_url(const char* text) {
    if (!text || !*text) return false;
    return scan_url(text) == strlen(text);
}

char* url_accept(const char* source, size_t start, size_t max_len, size_t* end_pos, bool validate) {
    if (!source) return nullptr;
    const size_t n = scan_destination(source + start);
    if (!n) return nullptr;
    const size_t d = n < max_len ? n : max_len;
    if (end_pos) *end_pos = start + d;
    return finish_url(source + start, d, validate);
}

namespace {

// Where the run of visible characters from `pos` ends. A position right after an
// ASCII byte inside a run known from an earlier scan starts a character of that run,
// which therefore ends where it does.
size_t visible_run_end(const char* source, size_t pos, autolink_scan& scan) {
    const bool after_ascii = pos > 0 && static_cast<unsigned char>(source[pos - 1]) < 0x80;
    if (after_ascii && scan.run_from <= pos && pos < scan.run_end) return scan.run_end;
    scan.run_from = pos;
    scan.run_end = pos + scan_destination(source + pos);
    return scan.run_end;
}

// Where the first '>' (or the text's end) at or after `pos` lies.
size_t next_closing_angle(const char* source, size_t pos, autolink_scan& scan) {
    if (scan.close_from <= pos && pos <= scan.close_at) return scan.close_at;
    scan.close_from = pos;
    // Byte by byte: each scan starts past the last one's end, so the text is read at
    // most once, and a first conversion need not bring in the C library's string search.
    size_t at = pos;
    while (source[at] && source[at] != '>')
        ++at;
    scan.close_at = at;
    return scan.close_at;
}

bool is_ascii_letter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The bytes scan_url allows in a scheme, and in an e-mail address before its '@'.
bool is_scheme_byte(unsigned char c) {
    return is_ascii_letter(c) || c == '-';
}

bool is_local_part_byte(unsigned char c) {
    return is_ascii_letter(c) || (c >= '0' && c <= '9') || (c != 0 && strchr("!$%+./_~-", c));
}

// The characters of source[from, to) as cleaning leaves them, the backslashes
// dropped; "&amp;" shows as its '&', which no test below accepts either way.
struct cleaned_reader {
    const char* s;
    size_t at;
    size_t to;
    // The next character, 0 at the end.
    unsigned char next() {
        while (at < to && s[at] == '\\')
            ++at;
        return at < to ? static_cast<unsigned char>(s[at++]) : 0;
    }
};

// Whether clean text of source[from, to) is a URL as validate_url decides it, for a
// text made of visible characters with no '>': any such character may follow an
// address's scheme or '@' (urlchar), so only the part up to them needs a look. That
// part holds no '<', so the pairs nested in a text are each read on their own.
bool is_address_text(const char* source, size_t from, size_t to) {
    // A scheme, "://" and at least one more character.
    cleaned_reader r{source, from, to};
    size_t run = 0;
    unsigned char c = r.next();
    for (; is_scheme_byte(c); c = r.next())
        ++run;
    if (run && c == ':' && r.next() == '/' && r.next() == '/' && r.next()) return true;
    // An e-mail address: "mailto:" (in any case) or not, a local part, '@' and at
    // least one more character.
    r = {source, from, to};
    cleaned_reader after_mailto = r;
    bool mailto = true;
    for (const char* m = "mailto:"; *m && mailto; ++m) {
        c = after_mailto.next();
        mailto = (is_ascii_letter(c) ? static_cast<unsigned char>(c | 0x20) : c) == *m;
    }
    if (mailto) r = after_mailto;
    run = 0;
    for (c = r.next(); is_local_part_byte(c); c = r.next())
        ++run;
    return run && c == '@' && r.next();
}

} // namespace

char* autolink_accept(const char* source, const token* pair, autolink_scan& scan) {
    if (!source || !pair || pair->len < 2) return nullptr;
    const size_t start = size_t{pair->start} + 1;
    const size_t max_len = pair->len - 2;
    const size_t n = visible_run_end(source, start, scan) - start;
    if (!n) return nullptr;
    const size_t d = n < max_len ? n : max_len;
    // The text finish_url would clean and validate: one enclosing pair dropped.
    size_t from = start;
    size_t to = start + d;
    if (d >= 2 && source[from] == '<' && source[to - 1] == '>') {
        ++from;
        --to;
    }
    if (next_closing_angle(source, from, scan) < to) return nullptr; // no URL holds '>'
    if (!is_address_text(source, from, to)) return nullptr;
    return finish_url(source + start, d, true);
}

char* destination_accept(const char* source, token** cursor, bool validate) {
    if (!source || !cursor || !*cursor) return nullptr;
    token* t = *cursor;
    if (t->type == PAIR_ANGLE || t->type == PAIR_PAREN) {
        *cursor = t->next;
        size_t from = 0;
        size_t len = 0;
        if (!text_range_inside_pair(source, t, &from, &len)) return nullptr;
        return finish_url(source + from, len, validate);
    }
    if (t->type == PAIR_QUOTE_SINGLE || t->type == PAIR_QUOTE_DOUBLE) return nullptr;
    size_t start = t->start;
    while (source[start] == ' ' || source[start] == '\t')
        ++start;
    const size_t n = scan_destination(source + start);
    if (!n) return nullptr;
    const size_t end = start + n;
    token* last = nullptr;
    while (*cursor && (*cursor)->start < end) {
        last = *cursor;
        *cursor = last->next;
    }
    if (last && last->type == TEXT) {
        // The destination may end inside a text token that runs on to a title
        // or attributes: split it so the cursor lands on what follows.
        token_trim_leading_whitespace(last, source);
        token_split_on_char(last, source, ' ');
        *cursor = last->next;
    }
    return finish_url(source + start, n, validate);
}

void extract_from_paren(const token* paren, const char* source, char** url, char** title,
                        char** attributes) {
    if (url) *url = nullptr;
    if (title) *title = nullptr;
    if (attributes) *attributes = nullptr;
    if (!paren || !source || !paren->child || paren->len < 2) return;
    const size_t stop = paren->start + paren->len - 1; // the closing parenthesis
    size_t pos = paren->child->start + paren->child->len;
    if (pos > stop) return;
    pos = skip_blank_bytes(source, pos, stop);
    CStringPtr u(url_accept(source, pos, stop - pos, &pos, false));
    pos = skip_blank_bytes(source, pos, stop);
    CStringPtr t;
    if (pos < stop) {
        const size_t n = scan_title(source + pos);
        if (n >= 2 && n <= stop - pos) {
            t.reset(writer_strndup(source + pos + 1, n - 2));
            pos += n;
        }
    }
    pos = skip_blank_bytes(source, pos, stop);
    CStringPtr a;
    if (pos < stop) {
        size_t n = scan_attributes(source + pos);
        if (n > stop - pos) n = stop - pos;
        if (n) a.reset(writer_strndup(source + pos, n));
    }
    if (url) *url = u.release();
    if (title) *title = t.release();
    if (attributes) *attributes = a.release();
}

struct link* explicit_link(scratch_pad* scratch, const token* paren, const char* source) {
    char* u = nullptr;
    char* t = nullptr;
    char* a = nullptr;
    extract_from_paren(paren, source, &u, &t, &a);
    CStringPtr url(u), title(t), attributes(a);
    if (attributes && scratch && (scratch->extensions & EXT_COMPATIBILITY)) return nullptr;
    return link_new(source, nullptr, url.get(), title.get(), attributes.get(), LINK_INLINE);
}

bool definition_extract(orv_engine* e, token** cursor) {
    if (!e || !cursor || !*cursor) return false;
    const char* source = e->source->text;
    token* label = *cursor;
    switch (label->type) {
    case PAIR_BRACKET_FOOTNOTE:
    case PAIR_BRACKET_GLOSSARY:
    case PAIR_BRACKET_CITATION:
        if (e->extensions & EXT_NOTES) return false; // a note definition, not a link
        break;
    case PAIR_BRACKET:
        break;
    case PAIR_BRACKET_VARIABLE:
        // Taken, and defines nothing: a variable is not defined this way (and line
        // typing never makes a definition line of one).
        return true;
    default:
        return false;
    }
    *cursor = label->next;
    if (!token_chain_accept(cursor, COLON)) return false;

    whitespace_fix(*cursor, source);
    whitespace_accept(cursor);
    CStringPtr url(destination_accept(source, cursor, false));

    whitespace_accept(cursor);
    token* after_url = *cursor;
    token* title_pair = nullptr;
    if (*cursor && ((*cursor)->type == PAIR_QUOTE_DOUBLE || (*cursor)->type == PAIR_QUOTE_SINGLE)) {
        title_pair = *cursor;
    } else {
        // A title may stand on the next line.
        whitespace_accept(cursor);
        if (*cursor && is_line_end_type((*cursor)->type)) *cursor = (*cursor)->next;
        whitespace_accept(cursor);
        if (*cursor &&
            ((*cursor)->type == PAIR_QUOTE_DOUBLE || (*cursor)->type == PAIR_QUOTE_SINGLE))
            title_pair = *cursor;
        else
            *cursor = after_url;
    }
    CStringPtr title;
    if (title_pair) {
        title.reset(text_inside_pair(source, title_pair));
        *cursor = title_pair->next;
    }

    bool keep = true;
    CStringPtr attributes;
    whitespace_accept(cursor);
    if (*cursor && !is_line_end_type((*cursor)->type)) {
        if (e->extensions & EXT_COMPATIBILITY) {
            keep = false; // plain Markdown allows nothing after the title
        } else if (const size_t n = scan_attributes(source + (*cursor)->start)) {
            const size_t start = (*cursor)->start;
            attributes.reset(writer_strndup(source + start, n));
            while (*cursor && (*cursor)->start - start < n)
                *cursor = (*cursor)->next;
        }
    }
    if (keep) {
        struct link* l = new_link(source, label, url.get(), title.get(), attributes.get(),
                                  LINK_REFERENCE, false, link_records(e));
        if (l) stack_push(e->link_stack, l);
    }
    while (*cursor && !is_line_end_type((*cursor)->type))
        *cursor = (*cursor)->next;
    if (*cursor) *cursor = (*cursor)->next;
    return true;
}

namespace {

// The automatic link of a header, made from its manual label when it has one, else
// from the header itself: its target is '#' and the link's own label.
struct link* header_link(orv_engine* e, token* header, token* manual_label) {
    return new_link(e->source->text, manual_label ? manual_label : header, nullptr, nullptr,
                    nullptr, LINK_AUTOMATIC, true, link_records(e));
}

} // namespace

void process_header_to_links(orv_engine* e, token* header) {
    if (!e || !header) return;
    const char* source = e->source->text;
    token* label = manual_label_from_header(header, source); // marks the label
    if (struct link* l = header_link(e, header, label)) stack_push(e->link_stack, l);
}

void link_finished_headers(orv_engine* e, size_t start, size_t len) {
    // Only for a parse that an export follows: the list is made ahead of it.
    if (!e || !e->header_links || !e->header_stack || (e->extensions & EXT_NO_LABELS)) return;
    stack* made = e->header_links;
    while (made->size < e->header_stack->size) {
        auto* header = static_cast<token*>(e->header_stack->item[made->size]);
        // Only the finished block's headers: their inline stages are done.
        if (!header || header->start < start || header->start - start > len) break;
        const char* source = e->source->text;
        stack_push(made, header_link(e, header, find_manual_label(header, source)));
    }
}

void link_headers_while_parsing(orv_engine* e) {
    if (e && !e->header_links) e->header_links = stack_new(0);
}

void release_header_links(orv_engine* e) {
    if (!e || !e->header_links) return;
    for (size_t i = 0; i < e->header_links->size; ++i)
        link_free(static_cast<struct link*>(e->header_links->item[i]));
    e->header_links->size = 0;
}

void process_header_stack(orv_engine* e) {
    if (!e) return;
    // A header's trailing blanks are not its text, whatever writes it; cleared after
    // its manual label was marked, which the blanks before the label belong to.
    const auto clean = [e](token* header) {
        if (header) header_clean_trailing_whitespace(header->child, e->source->text);
    };
    // Each header's link keeps the label its writers put out, kept for them by header.
    header_labels* labels = e->state ? &e->state->headers : nullptr;
    if (labels) labels->clear();
    if (e->extensions & EXT_NO_LABELS) {
        for (size_t i = 0; i < e->header_stack->size; ++i)
            clean(static_cast<token*>(e->header_stack->item[i]));
        return;
    }
    // In a large note the headers lie far apart and out of cache: the records a
    // few headers ahead are fetched while this one is dealt with.
    const size_t n = e->header_stack->size;
    const char* source = e->source->text;
    const auto header = [e](size_t i) { return static_cast<token*>(e->header_stack->item[i]); };
    if (labels) labels->reserve(n);
    const auto keep_label = [labels](const token* h, const struct link* l) {
        if (!labels || !l || !l->label_id) return;
        const bool manual = l->label != h;
        labels->add({h, l->label_id, manual, !manual && header_text_ends_at_underline(h)});
    };
    // The links made as the blocks were finished are taken over as they are, the
    // manual labels among them marked now, as making them here would.
    stack* made = e->header_links;
    const size_t ready = made ? std::min(made->size, n) : 0;
    for (size_t i = 0; i < ready; ++i) {
        auto* l = static_cast<struct link*>(made->item[i]);
        made->item[i] = nullptr;
        if (!l || l->label != header(i)) manual_label_from_header(header(i), source);
        if (l) stack_push(e->link_stack, l);
        clean(header(i));
        keep_label(header(i), l);
    }
    release_header_links(e);
    for (size_t i = ready; i < n; ++i) {
        if (i + 8 < n) __builtin_prefetch(header(i + 8));
        if (i + 4 < n && header(i + 4)) {
            __builtin_prefetch(header(i + 4)->child);
            __builtin_prefetch(source + header(i + 4)->start); // the text its labels read
        }
        if (i + 2 < n && header(i + 2) && header(i + 2)->child)
            __builtin_prefetch(header(i + 2)->child->tail());
        if (i + 1 < n && header(i + 1) && header(i + 1)->child && header(i + 1)->child->tail())
            __builtin_prefetch(header(i + 1)->child->tail()->prev());
        const size_t links_before = e->link_stack->size;
        process_header_to_links(e, header(i));
        clean(header(i));
        if (e->link_stack->size > links_before)
            keep_label(header(i), static_cast<struct link*>(stack_peek(e->link_stack)));
    }
}

bool table_has_caption(const token* table) {
    if (!table || !table->next || table->next->type != BLOCK_PARA) return false;
    const token* c1 = table->next->child;
    if (!c1 || c1->type != PAIR_BRACKET) return false;
    const token* c2 = c1->next;
    if (!c2) return true;
    const token* c3 = c2->next;
    if (!c3) return true;
    if (c3->type == PAIR_BRACKET) {
        const token* c4 = c3->next;
        return !c4 || (is_line_end_type(c4->type) && !c4->next);
    }
    return is_line_end_type(c3->type) && !c3->next;
}

void process_table_to_link(orv_engine* e, token* table) {
    if (!e || !table_has_caption(table)) return;
    const char* source = e->source->text;
    token* c1 = table->next->child;
    token* label = c1->next && c1->next->type == PAIR_BRACKET ? c1->next : c1;
    CStringPtr url(joined_target(source, label));
    struct link* l = new_link(source, label, url.get(), nullptr, nullptr, LINK_AUTOMATIC, false,
                              link_records(e));
    if (l) stack_push(e->link_stack, l);
}

void process_table_stack(orv_engine* e) {
    if (!e) return;
    for (size_t i = 0; i < e->table_stack->size; ++i)
        process_table_to_link(e, static_cast<token*>(stack_peek_index(e->table_stack, i)));
}

void parse_brackets(const char* source, scratch_pad* scratch, const token* bracket,
                    struct link** link_out, short* skip_out, bool* free_out) {
    if (free_out) *free_out = false;
    if (link_out) *link_out = nullptr;
    if (!source || !scratch || !bracket || !link_out || !skip_out || !free_out) return;
    const token* next = bracket->next;
    if (next && next->type == PAIR_PAREN) {
        if (struct link* l = explicit_link(scratch, next, source)) {
            *link_out = l;
            *skip_out = 1;
            *free_out = true;
            return;
        }
    }
    struct link* found = nullptr;
    short skip = 0;
    if (next && next->type == PAIR_BRACKET) {
        // '[text][ref]'; '[text][]' looks up its own text.
        size_t from = 0;
        size_t len = 0;
        bool ref = text_range_inside_pair(source, next, &from, &len);
        if (!ref || strnlen(source + from, len) == 0)
            ref = text_range_inside_pair(source, bracket, &from, &len);
        if (ref) found = extract_link_from_range(scratch, source + from, len);
        skip = 1;
    } else {
        for (const token* c = bracket->child; c; c = c->next) {
            const unsigned type = c->type;
            if ((type >= PAIR_BRACKET && type <= PAIR_BRACKET_CITATION) ||
                type == PAIR_BRACKET_VARIABLE)
                return;
        }
        size_t from = 0;
        size_t len = 0;
        if (text_range_inside_pair(source, bracket, &from, &len))
            found = extract_link_from_range(scratch, source + from, len);
    }
    if (!found) return;
    *link_out = found;
    *skip_out = skip;
}
