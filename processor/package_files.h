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

enum class asset_file_read { read, unreadable, too_large };

// The whole of the regular file at `path`, at most `limit` bytes, as it is on disk
// (pictures are bytes: no byte order mark is taken off). A folder, a device or a
// pipe is unreadable: reading one could block or never end.
asset_file_read read_asset_file(const char* path, uint64_t limit, std::string& bytes);

// For each asset the engine's last export stored, in the order it stored them: the
// file its URL names (relative to `directory`; an absolute URL as it is) handed to
// `add` with its bytes, or the asset handed to `unable` when it cannot be carried
// (no directory, a file that cannot be read, an empty file, a file too large).
void for_each_asset_file(const orv_engine* e, const char* directory,
                         const std::function<void(const asset&, std::string_view bytes)>& add,
                         const std::function<void(const asset&)>& unable);

// Writes the package's bytes to `path`. False, with "path: reason" through the
// engine's sink as perror() prints it, when the file cannot be opened or written.
bool write_package_bytes(const char* path, const DString* package, orv_engine* e);
