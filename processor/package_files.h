// SPDX-License-Identifier: MIT
// What the zipped packages (EPUB, TextBundle) share: the files they carry beside
// their documents, read from the note's folder, and the writing of a finished
// package to a path.
#pragma once

#include "processor/d_string.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct asset;
struct orv_engine;

// Bytes of one file a package carries. The pictures and style sheets a note shows
// are far smaller; a URL that names a video, a disk image or a device would
// otherwise hold the whole of it in memory while the package is built.
inline constexpr uint64_t kMaxPackagedFile = uint64_t{64} << 20;
// Bytes all the files of one package may take together, for the same reason.
inline constexpr uint64_t kMaxPackagedFiles = uint64_t{256} << 20;

enum class asset_file_read { read, unreadable, too_large, outside };

// The whole of the regular file `url` names inside the note's folder tree under
// `folder` (a relative URL, or an absolute one under the folder), at most `limit`
// bytes, as it is on disk (pictures are bytes: no byte order mark is taken off). A
// folder, a device or a pipe is unreadable: reading one could block or never end.
// A package is shared with others: a picture reference such as "../secret.txt",
// "/etc/hostname" or a link pointing out of the folder must not carry that file
// along, so all of these are `outside` and nothing of them is read. Links that stay
// inside are followed.
asset_file_read read_file_in_folder(const char* folder, const char* url, uint64_t limit,
                                    std::string& bytes);

// For each asset the engine's last export stored, in the order it stored them: the
// file its URL names inside `directory` (`read_file_in_folder`) handed to `add` with
// its bytes, or the asset handed to `unable` when it cannot be carried (no directory,
// a file outside the folder tree or that cannot be read, an empty file, a file too
// large).
void for_each_asset_file(const orv_engine* e, const char* directory,
                         const std::function<void(const asset&, std::string_view bytes)>& add,
                         const std::function<void(const asset&)>& unable);

// Writes the package's bytes to `path`. False, with "path: reason" through the
// engine's sink as perror() prints it, when the file cannot be opened or written.
bool write_package_bytes(const char* path, const DString* package, orv_engine* e);
