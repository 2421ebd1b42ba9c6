// SPDX-License-Identifier: MIT
// Note keys: a note is known by its file's path relative to the notebook folder. Keys are
// the file names' exact bytes: Linux does not normalise names, so two spellings that look
// alike are two files and two keys.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zephnote::search {

// The folder path as the indexer keeps it: symbolic links resolved, no trailing "/".
std::string canonical_folder_path(std::string_view folder);

// The path with the folder and the following "/" cut off; nothing when the path does
// not lie strictly inside the folder (compared byte by byte, after lexical normalising).
std::optional<std::string> relative_key(std::string_view folder, std::string_view path);
// The folder joined with the key.
std::string absolute_path(std::string_view folder, std::string_view key);
// The key of a path as the file system spells it: the folder holding the item has its
// symbolic links resolved, the item's own name is kept (a link to a note is known by the
// link's own path). A path that no longer exists is only normalised lexically.
std::optional<std::string> canonical_key(std::string_view folder, std::string_view path);

// "a/.b.txt.icloud" -> "a/b.txt" (a cloud placeholder's key is the key of the file it
// stands for); any other key unchanged.
std::string cleaned_ubiquitous_path(std::string_view key);

// The name in canonical composition (NFC), for comparing names the user typed or saw with
// keys: a note copied from a Mac has a decomposed name, the keyboard types composed ones.
// Never a key itself. A name that is not valid UTF-8 is returned as it is.
std::string precomposed(std::string_view name);

// True when `key` is `folder_key` itself or lies under it as a folder: exact bytes, so
// "Notes" takes "Notes/a" but neither "Notes old/a" nor "notes/a".
bool key_is_in_folder(std::string_view key, std::string_view folder_key);

} // namespace zephnote::search
