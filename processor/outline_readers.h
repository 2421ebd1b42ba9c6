// SPDX-License-Identifier: MIT
// OPML outlines and ITMZ mind maps read back into Orvelle Markdown: each outline or
// topic becomes a header as deep as it nests, its note the text under it, the
// preamble marker's note the text before the first header, and the children of the
// metadata marker metadata lines placed first. On acceptance the engine's source
// is replaced by the Markdown; otherwise it is left as it was and false returned.
#pragma once

#include "processor/outline_parse.h"

#include <cstddef>

struct orv_engine;

outline_tag_chain tokenize_opml_string(orv_engine* e, size_t start, size_t length);
bool parse_opml_token_chain(orv_engine* e, const outline_tag_chain& chain);
bool orv_convert_opml_string(orv_engine* e, size_t start, size_t length);

outline_tag_chain tokenize_itmz_string(orv_engine* e, size_t start, size_t length);
bool parse_itmz_token_chain(orv_engine* e, const outline_tag_chain& chain);
// Reads the member "mapdata.xml" of the zip archive that is the engine's whole
// source (start and length are not used: an archive is read whole).
bool orv_convert_itmz_string(orv_engine* e, size_t start, size_t length);
