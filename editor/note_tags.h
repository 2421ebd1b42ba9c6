// SPDX-License-Identifier: MIT
// The tags of a note's text: #tags written in it, and the entries of its "tags"
// metadata. Every tag is in Unicode canonical composed form (NFC), so a tag typed
// with a decomposed accent and the same tag precomposed are one tag.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

using TagSet = std::set<std::string>;

// `text` in Unicode canonical composed form; invalid UTF-8 is returned as it is.
std::string precomposedString(std::string_view text);

namespace KLBTextEngine {

// The names (without "#") of the text's #tags. A tag is a "#" at the start of the
// text or after white space, then one or more characters that are neither white space
// nor any of " ' ` # ! ? , . ; : ( ) [ ] { } -, ending at white space or at the end
// of the text: "#a, #b." holds no tag, and neither does "x#a" nor "#a#b".
TagSet textTagsForString(std::string_view text);

} // namespace KLBTextEngine

// The tags listed in the text's "tags" metadata, split as the document engine splits
// them: line breaks and commas separate tags, blanks inside a tag stay, brackets and
// lone hyphens go. "[one, two three]" gives "one" and "two three". Nothing when the
// text has no "tags" value or an empty one.
std::optional<std::vector<std::string>> orvTagsFromString(std::string_view text);

// The split alone, of a "tags" metadata value.
std::optional<std::vector<std::string>> orvTagsFromMetadataValue(std::string_view value);

// The metadata tags as a set (empty when there are none).
TagSet orvTagsForString(std::string_view text);

// Text tags and metadata tags together.
TagSet combinedTagsForString(std::string_view text);
