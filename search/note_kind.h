// SPDX-License-Identifier: MIT
// What kind of file a note is (which decides how it is read for the index), and the tags
// a note's text carries.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace zephnote::search {

enum class NoteKind {
    text,     // read from the file
    pdf,      // its pages' text, read by whoever can (the application's PDF reader)
    mind_map, // ITMZ: converted to Markdown by the processor
    other,    // name and file tags only
};

// By the name's extension (ASCII case ignored); a file without a known extension counts
// as text when its first bytes hold no NUL and are valid UTF-8, as notes often have no
// extension at all.
NoteKind note_kind_for_path(const std::string& path);

// Tags written in a note's text: "#word" after the start or a blank (up to the next
// blank or punctuation other than "-", "_" and "/"), and the comma-separated values of a
// "tags:" line in the metadata block that opens the note.
std::set<std::string> tags_in_text(std::string_view text);

} // namespace zephnote::search
