// SPDX-License-Identifier: MIT
// A note's text as an outline (OPML) or a mind map (ITMZ) and back, and the title a
// note goes by. The folder indexer reads mind-map notes through ORVTextFromITMZData.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace GWTextFileConversions {

// The Markdown text exported as ITMZ (zip bytes) / OPML; nothing when the processor
// produces nothing.
std::optional<std::string> ITMZDataFromORVText(std::string_view text);
std::optional<std::string> OPMLDataFromORVText(std::string_view text);
// A mind map / an outline read back as Markdown; nothing when it cannot be read.
std::optional<std::string> ORVTextFromITMZData(std::string_view data);
std::optional<std::string> ORVTextFromOPMLData(std::string_view data);

// The note's "title" metadata, else its first line trimmed; nothing when both are empty.
std::optional<std::string> guessTitleForString(std::string_view text);

} // namespace GWTextFileConversions
