// SPDX-License-Identifier: MIT
// Zip archives in memory: the packaged formats (EPUB, OpenDocument, TextBundle, ITMZ)
// are built here, and ITMZ maps are read from here. Built on libzip. An archive read
// is outside input: member sizes, the total unpacked and the number of members are
// bounded, and extraction never writes outside its destination folder.
#pragma once

#include "processor/d_string.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

struct orv_error_sink;
typedef struct zip zip_t;

// An unpacked member beyond this many bytes is refused: the largest member the
// processor reads is a mind map's XML or a note, far below it, and a bomb of a few
// kilobytes would otherwise ask for gigabytes.
inline constexpr uint64_t kMaxZipMemberBytes = 64u << 20;
// Bytes all members of one archive may unpack to together (validation unpacks every
// member once).
inline constexpr uint64_t kMaxZipTotalBytes = 256u << 20;
// Members one archive may hold: each costs a directory entry's work and, when
// extracted, a file.
inline constexpr int64_t kMaxZipMembers = 65536;

// Compression levels of the packagers' members.
inline constexpr int kZipLevelStored = 0; // "mimetype" and folder entries
inline constexpr int kZipLevelBest = 9;   // content

// A zip archive being written in memory. Members keep the order in which they are
// added; each member's bytes are copied in, so the caller's may go at once.
struct zip_archive {
    zip_archive() = default;
    zip_archive(const zip_archive&) = delete;
    zip_archive& operator=(const zip_archive&) = delete;
    ~zip_archive();

    struct zip_source* buffer = nullptr; // the archive's bytes
    zip_t* writer = nullptr;             // NULL when the writer failed to start
    const orv_error_sink* errors = nullptr;
};

// Starts an empty archive; on failure prints "mz_zip_writer_init_heap() failed.\n"
// and every later add fails. `errors` (may be NULL: standard error) receives messages.
void zip_new_archive(zip_archive* archive, const orv_error_sink* errors = nullptr);

// Adds a member from memory: level 0 stores it, 1-9 deflate it. A name ending in
// "/" with no bytes is a folder entry. False when it could not be added.
bool zip_add_member(zip_archive* archive, const char* name, const void* bytes, size_t length,
                    int level);

// Finishes the archive: `result`'s text becomes the archive's bytes. False (and
// `result` empty) on failure; the packager prints its own message.
bool zip_finalize_archive(zip_archive* archive, DString* result);

// Every member of `reader` written under the folder `path` (created 0755 when
// missing). -1 when a non-folder already has that name, else 0. Members whose
// names are absolute or hold a ".." component are passed over; no link already in
// the folder is followed.
int unzip_archive_to_path(zip_t* reader, const char* path,
                          const orv_error_sink* errors = nullptr);
// 0 when the bytes are no readable archive, else `unzip_archive_to_path`'s result.
int unzip_data_to_path(const char* data, size_t length, const char* path,
                       const orv_error_sink* errors = nullptr);

// `destination`'s text replaced by the member `name` (found without regard to ASCII
// case). Non-zero on success; 0 with `destination` untouched when there is no such
// member, 0 when it cannot be read.
int unzip_file_from_archive(zip_t* reader, const char* name, DString* destination,
                            const orv_error_sink* errors = nullptr);
// The same from an archive's bytes, after every member of the archive has been
// checked (headers, sizes, CRC-32).
int unzip_file_from_data(const char* data, size_t length, const char* name, DString* destination,
                         const orv_error_sink* errors = nullptr);

// True when the bytes are a readable archive holding no member `name` (found without
// regard to ASCII case): a reader can then say which member is missing.
bool zip_data_lacks_member(const char* data, size_t length, const char* name);

// Every member of an archive's bytes in stored order, unpacked in memory: a folder
// entry (its name ends in "/") with no bytes, a file with its bytes. A member that
// cannot be read, or would pass the bounds, is left out. False when the bytes are no
// readable archive.
bool zip_for_each_member(const char* data, size_t length,
                         const std::function<void(std::string_view name, bool folder, std::string_view bytes)>& visit);
