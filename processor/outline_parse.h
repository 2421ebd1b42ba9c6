// SPDX-License-Identifier: MIT
// What the OPML and ITMZ readers' scanners and tag grammars share: the scanner
// state, the tags found, and the context a tag grammar reports to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct orv_engine;

// Codes of the OPML scanner's tags (the OPML grammar's terminals).
enum opml_tag_code : unsigned short {
    OPML_END = 0,
    OPML_XML = 1,
    OPML_WSNL = 2,
    OPML_OPML_OPEN = 3,
    OPML_OPML_CLOSE = 4,
    OPML_HEAD_OPEN = 5,
    OPML_HEAD_CLOSE = 6,
    OPML_TITLE_OPEN = 7,
    OPML_TITLE_CLOSE = 8,
    OPML_BODY_OPEN = 9,
    OPML_BODY_CLOSE = 10,
    OPML_OUTLINE_OPEN = 11,
    OPML_OUTLINE_CLOSE = 12,
    OPML_OUTLINE_PREAMBLE = 13,
    OPML_OUTLINE_METADATA = 14,
    OPML_OUTLINE_SELF_CLOSE = 15,
};

// Codes of the ITMZ scanner's tags (the ITMZ grammar's terminals).
enum itmz_tag_code : unsigned short {
    ITMZ_END = 0,
    ITMZ_ITHOUGHTS_OPEN = 1,
    ITMZ_ITHOUGHTS_CLOSE = 2,
    ITMZ_TOPICS_OPEN = 3,
    ITMZ_TOPICS_CLOSE = 4,
    ITMZ_TOPIC_OPEN = 5,
    ITMZ_TOPIC_CLOSE = 6,
    ITMZ_TOPIC_PREAMBLE = 7,
    ITMZ_TOPIC_METADATA = 8,
    ITMZ_TOPIC_SELF_CLOSE = 9,
    ITMZ_RELATIONSHIPS_OPEN = 10,
    ITMZ_RELATIONSHIPS_CLOSE = 11,
    ITMZ_WSNL = 50,
};

// A scanner's place in a NUL-terminated text; the NUL ends the scan.
struct outline_scanner {
    const char* start = nullptr;  // of the last tag
    const char* cursor = nullptr; // where the next scan begins
    const char* marker = nullptr;
};

// Next tag code, 0 at the NUL; `start` and `cursor` bracket the tag.
unsigned short opml_scan(outline_scanner* s);
unsigned short itmz_scan(outline_scanner* s);

// One tag: code, byte offset in the engine's source and length.
struct outline_tag {
    unsigned short type;
    size_t start;
    size_t length;
};
using outline_tag_chain = std::vector<outline_tag>;

// What a tag grammar reports to while it parses.
struct outline_parse {
    orv_engine* engine = nullptr;
    bool accepted = false;
};
void outline_parse_say(outline_parse* context, const char* message);

// The generated tag grammars (a parser record each, fed one code at a time, 0 last).
void* OPMLAlloc(void* (*allocate)(size_t));
void OPML(void* parser, int code, int unused, outline_parse* context);
void OPMLFree(void* parser, void (*release)(void*));
void* ITMZAlloc(void* (*allocate)(size_t));
void ITMZ(void* parser, int code, int unused, outline_parse* context);
void ITMZFree(void* parser, void (*release)(void*));
