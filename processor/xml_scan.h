// SPDX-License-Identifier: MIT
// The few XML scans the OPML and ITMZ readers need: attributes are read straight
// out of a tag's text, and values decoded from the fixed set of entity references
// the writers produce ("&#9;", "&#10;", "&#13;", "&amp;", "&apos;", "&gt;", "&lt;",
// "&quot;"). Nothing else is decoded and no DTD is read, so no entity can expand.
// Every function works on NUL-terminated text and never looks past the NUL.
#pragma once

#include "processor/d_string.h"

#include <cstddef>

size_t xml_scan_wsnl(const char* text);
size_t xml_scan_attribute_name(const char* text);
// White space, "=" and white space, when a complete quoted value follows; else 0.
size_t xml_scan_until_value(const char* text);
// A complete quoted value with both quotes; 0 when there is none.
size_t xml_scan_value(const char* text);
// Just after the first "&#10;" or "&#13;" among `length` bytes (stopping at a NUL); -1 when none.
long xml_scan_encoded_newline(const char* text, size_t length);
// Appends text[start, start + length) with the recognised references decoded.
void print_xml_as_text(DString* out, const char* text, size_t start, size_t length);
// Reads one attribute from text + position: characters consumed; `name` and `value`
// (whatever they held is freed) become new malloc'd strings or NULL.
size_t xml_extract_attribute(const char* text, size_t position, char** name, char** value);
// The malloc'd value of the first attribute named `wanted` (ASCII case ignored) from
// the position on, or NULL (also for a bare name without a value).
char* xml_extract_named_attribute(const char* text, size_t position, const char* wanted);
