// The block parser's driver and the hooks its reduce actions call: nested
// re-parses, list tightness, HTML paragraphs, metadata entries and the
// flattening of finished blocks into the inline tokens later stages work on.
#pragma once

#include "processor/orvelle.h"
#include "processor/token.h"

// Nested container parses deeper than this leave the container unparsed.
inline constexpr unsigned short kMaxParseDepth = 1000;

// Parses the container's line tokens into block tokens, which become its children.
void orv_parse_token_chain(orv_engine* e, token* container);

void recursive_parse_list_item(orv_engine* e, token* item);
void recursive_parse_indent(orv_engine* e, token* block);
void recursive_parse_blockquote(orv_engine* e, token* block);
void is_list_loose(token* list);
void is_para_html(orv_engine* e, token* block);
void strip_line_tokens_from_metadata(orv_engine* e, token* metadata);
void strip_line_tokens_from_block(orv_engine* e, token* block);
void parse_table_row_into_cells(token* row);

// Small constructors shared by the grammar's actions.
token* new_header(orv_engine* e, token* lines, unsigned short type);
token* new_definition(orv_engine* e, token* lines, unsigned short type);
token* new_list_item(orv_engine* e, token* marker_line, token* rest, unsigned short type);
token* close_fence(token* body, token* closing_line);
token* extend_fence(token* body, token* line);
