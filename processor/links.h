// SPDX-License-Identifier: MIT
// Links: definitions '[label]: url "title" attributes', automatic targets of
// headers and captioned tables, and the resolution of bracket tokens into
// inline, reference and shortcut links at export time.
//
// The record is `struct link`. POSIX declares a function link(), so C++ code
// that sees <unistd.h> must name the type with its `struct` keyword.
#pragma once

#include "processor/token.h"

#include <cstdint>
#include <memory>

struct orv_engine;
struct scratch_pad;

// One link attribute; attributes form a list in their written order.
struct attr {
    char* key;
    char* value; // one leading and one trailing double quote removed
    attr* next;
};

enum link_flags : short {
    LINK_INLINE = 1,    // made for one use by an inline destination
    LINK_REFERENCE = 4, // a link definition
    LINK_AUTOMATIC = 8, // the target of a header or captioned table
};

struct link {
    token* label;     // definition bracket, header or its manual label, table caption; NULL inline
    char* label_id;   // label of the label token's text; NULL inline
    char* clean_text; // clean text inside the label, lower-cased; NULL inline
    char* url;        // cleaned and unescaped destination; NULL when unparsable
    char* title;
    attr* attributes;
    short flags;
    uint8_t memory; // a link_memory value
};

// Where a link's record and texts are (link::memory).
enum link_memory : uint8_t {
    kLinkTextsApart = 0, // a heap block for the record and one for each text
    kLinkOneBlock = 1,   // one heap block for the record and its texts (link_new)
    kLinkInArena = 2,    // one record of an engine's arena, which frees it (see links.cpp)
};

attr* parse_attributes(const char* text);
// Takes ownership of the key; copies the value without surrounding double quotes.
attr* attr_new(char* key, const char* value);
void attr_free(attr* a); // the attribute and every one after it

struct link* link_new(const char* source, token* label, const char* url, const char* title,
                      const char* attributes, short flags);
void link_free(struct link* l);

struct link* extract_link_from_stack(scratch_pad* scratch, const char* text);
// The same for the first n bytes of text (up to a NUL among them).
struct link* extract_link_from_range(scratch_pad* scratch, const char* text, size_t n);
bool validate_url(const char* text);
char* url_accept(const char* source, size_t start, size_t max_len, size_t* end_pos, bool validate);

// What autolink_accept remembers from one angle-bracket pair to the next within an
// export: where a run of visible characters ends and where the next '>' lies. The
// text of a pair holds every pair nested in it, so reading it whole at each level
// would cost the square of the nesting; with these, each byte is read about once
// when the pairs come in the order of the text.
struct autolink_scan {
    size_t run_from = 1; // [run_from, run_end): visible characters, the run's end;
    size_t run_end = 0;  // none known at first
    size_t close_from = 1; // the first '>' or NUL at or after close_from lies at
    size_t close_at = 0;   // close_at; none known at first
};
// The address an angle-bracket pair "<…>" links to, exactly as
// url_accept(source, start + 1, len - 2, NULL, true) gives it; NULL when its text
// is no address.
char* autolink_accept(const char* source, const token* pair, autolink_scan& scan);
char* destination_accept(const char* source, token** cursor, bool validate);
void extract_from_paren(const token* paren, const char* source, char** url, char** title,
                        char** attributes);
struct link* explicit_link(scratch_pad* scratch, const token* paren, const char* source);

bool definition_extract(orv_engine* e, token** cursor);
void process_header_to_links(orv_engine* e, token* header);
// Makes the automatic links of the headers inside source[start, start + len) not
// linked yet, while their block is still in cache: called once a top-level block is
// finished, the tree left as it is. process_header_stack takes them over in order.
void link_finished_headers(orv_engine* e, size_t start, size_t len);
// Has the engine's next parses make header links as above: for an engine whose
// parses an export follows. A parse alone (a highlighter's) makes none.
void link_headers_while_parsing(orv_engine* e);
void release_header_links(orv_engine* e);
// The header links, manual labels marked, and each header's trailing blanks cleared:
// part of the parse's last step, so that writers only read the headers.
void process_header_stack(orv_engine* e);
bool table_has_caption(const token* table);
void process_table_to_link(orv_engine* e, token* table);
void process_table_stack(orv_engine* e);

// Resolves a link or image bracket. link_out: the link or NULL; free_out: true
// when the caller must free it (inline links); skip_out: tokens to skip after
// the bracket, set only when a link was found. The tree is only read: the writer
// passes over the bracket's markers when it writes the link's text.
void parse_brackets(const char* source, scratch_pad* scratch, const token* bracket,
                    struct link** link_out, short* skip_out, bool* free_out);

struct LinkDeleter {
    void operator()(struct link* l) const { link_free(l); }
};
using LinkPtr = std::unique_ptr<struct link, LinkDeleter>;
