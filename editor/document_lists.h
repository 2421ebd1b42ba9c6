// SPDX-License-Identifier: MIT
// What the document database is filled from: lists read off a processor engine that
// has just parsed a note and written it as HTML (its token tree, headings,
// definitions, CriticMarkup tokens, metadata and assets). Positions are in UTF-16
// units of the engine's source, the editor's character indexes.
#pragma once

#include "processor/orvelle.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct token;

namespace editor {

// One heading or one CriticMarkup change.
struct header {
    std::string text;
    uint16_t type = 0;
    uint64_t start = 0;  // UTF-16 units
    uint64_t length = 0; // UTF-16 units
};

// Counts UTF-16 units over UTF-8 bytes: 1 for an ASCII or lead byte of a 2- or
// 3-byte sequence, 2 for the lead byte of a 4-byte sequence, 0 otherwise. Walks
// forward from the last position asked, so positions asked in order cost one pass.
class Utf16Counter {
  public:
    explicit Utf16Counter(std::string_view source) : source_(source) {}
    uint64_t unitsBefore(size_t byte);
    static uint64_t unitsIn(std::string_view bytes);

  private:
    std::string_view source_;
    size_t byte_ = 0;
    uint64_t units_ = 0;
};

// Heading level of a header block: ATX 1 to 6, setext 1 and 2, anything else 0.
int local_raw_level_for_header(const token* t);

// Visible text of a token (markers, emphasis delimiters and manual labels left out).
void export_token_text(std::string& out, const char* source, const token* t);
void export_token_tree_text(std::string& out, const char* source, const token* t);

// The heading blocks of the last parse, in document order.
std::vector<const token*> orv_header_stack(const orv_engine* e);

// CriticMarkup changes met by the last HTML conversion; an attached comment and
// both parts of a substitution are folded into one entry.
std::vector<header> orv_export_changes(const orv_engine* e);

// Keys the note defines: note, citation, glossary and abbreviation labels, link
// labels, then "%" and each metadata key. Re-types the definitions' brackets as
// skip tokens, as the processor's label cleaner expects.
std::vector<std::string> orv_export_references(orv_engine* e);

// Local files the note uses, as written: its style sheet, bibliography, link
// definitions and images that are not web, mail or in-note addresses, then the
// transcluded files when both paths are given.
std::vector<std::string> orv_export_local_assets(orv_engine* e, const std::optional<std::string>& folder,
                                                 const std::optional<std::string>& file);

// The citation keys of the note's bibliography (its "bibtex" metadata, relative to
// `folder`, with ".bib" added when the path as written cannot be read): the text
// between the first "{" and the next "," of each "@" entry. Empty without a
// bibliography or an entry of that shape.
std::vector<std::string> orv_export_bibtex_keys(orv_engine* e, const std::string& folder);

} // namespace editor
