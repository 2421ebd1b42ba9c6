// SPDX-License-Identifier: MIT
// One-off questions about a text, answered synchronously with a processor engine
// that no background run uses: a metadata value, the note's tags, the keys offered
// for completion, and the heading before or after a location.
#pragma once

#include "processor/orvelle.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace editor {

// The value of metadata key `key` in `text` (after the note's header and footer are
// added), parsed with `e` and the bits `extensions`; nothing for an empty key.
std::optional<std::string> metadataForKey(orv_engine* e, uint64_t extensions, std::string_view key,
                                          std::string_view text);

// The tags of a "tags" metadata value: lines and commas separate tags, brackets and
// lone hyphens are dropped ("[one, two three]" -> "one", "two three").
std::vector<std::string> tagsFromMetadataValue(std::string_view value);

// The tags of `text`'s "tags" metadata; nothing when it has no such value.
std::optional<std::vector<std::string>> orvTagsFromString(std::string_view text, uint64_t extensions);

// Reference keys, then each heading's text and label, of the text `e` last converted.
std::vector<std::string> autocompletionKeys(orv_engine* e);

// Start of the last heading before `location` / the first after it (toc table of a
// document database); nothing when there is none or the query fails.
std::optional<uint64_t> headerRangeBefore(sqlite3* db, uint64_t location);
std::optional<uint64_t> headerRangeAfter(sqlite3* db, uint64_t location);

} // namespace editor
