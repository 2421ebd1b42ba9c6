// SPDX-License-Identifier: MIT
#include "processor/package_files.h"

#include "processor/asset.h"
#include "processor/beneath.h"
#include "processor/engine_state.h"
#include "processor/file.h"
#include "processor/orvelle.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks the type and size with fstat before reading, then reads until read() returns 0 and cuts
// `bytes` to what came. `bytes` is the file only when the result is `read`: a failure part-way
// leaves it oversized or partly filled.
asset_file_read read_open_file(int fd, uint64_t limit, std::string& bytes) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return asset_file_read::unreadable;
    if (static_cast<uint64_t>(info.st_size) > limit) return asset_file_read::too_large;
    // One byte more than fstat told shows a file that grew since.
    bytes.resize(static_cast<size_t>(info.st_size) + 1);
    size_t got = 0;
    for (;;) {
        const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return asset_file_read::unreadable;
        if (n == 0) break;
        got += static_cast<size_t>(n);
        // The size fstat told may be out of date, so the limit is checked again on the bytes
        // really read.
        if (got > limit) return asset_file_read::too_large;
        // A full buffer must grow before the next round: read() asked for 0 bytes returns 0, which
        // would pass for the end of the file. A file of 100 bytes gets 101, so its second read
        // asks for 1 byte and finds the end.
        if (got == bytes.size()) bytes.resize(bytes.size() + 4096);
    }
    bytes.resize(got);
    return asset_file_read::read;
}

// Not blocking: opening a pipe for reading would otherwise wait for a writer.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// `url` as a path under `folder`: a relative URL as it is, an absolute one only when
// it names something under the folder (spelled as given or with its links resolved).
std::optional<std::string> path_under(std::string_view folder, std::string_view url) {
    if (url.empty()) return std::nullopt;
    if (url.front() != '/') return std::string(url);
    // The part of `url` after `base` and a slash. With "/notes/a", "/notes/a/x.png" gives "x.png",
    // while "/notes/ab/x.png" gives nothing, since the byte after the base is no slash.
    const auto under = [url](std::string_view base) -> std::optional<std::string> {
        while (!base.empty() && base.back() == '/') base.remove_suffix(1);
        if (url.size() > base.size() + 1 && url.substr(0, base.size()) == base &&
            url[base.size()] == '/')
            return std::string(url.substr(base.size() + 1));
        return std::nullopt;
    };
    if (auto inside = under(folder)) return inside;
    const std::string spelled(folder);
    CStringPtr resolved(realpath(spelled.c_str(), nullptr));
    return resolved ? under(resolved.get()) : std::nullopt;
}

} // namespace

asset_file_read read_file_in_folder(const char* folder, const char* url, uint64_t limit,
                                    std::string& bytes) {
    bytes.clear();
    if (!folder || !url) return asset_file_read::outside;
    const std::optional<std::string> relative = path_under(folder, url);
    if (!relative) return asset_file_read::outside;
    const UniqueFd top(open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!top.valid()) return asset_file_read::unreadable;
    const UniqueFd file =
        open_beneath(top.get(), relative->c_str(), kReadFlags, 0, links_beneath::inside);
    // path_under lets a relative "../x" through, so leaving the folder shows only here, in the
    // errno of open_beneath; no call that could change errno may come between.
    if (!file.valid()) return errno == EXDEV || errno == ELOOP ? asset_file_read::outside
                                                               : asset_file_read::unreadable;
    return read_open_file(file.get(), limit, bytes);
}

void for_each_asset_file(const orv_engine* e, const char* directory,
                         const std::function<void(const asset&, std::string_view bytes)>& add,
                         const std::function<void(const asset&)>& unable) {
    if (!e) return;
    uint64_t left = kMaxPackagedFiles;
    std::string bytes;
    for (const asset* a = e->asset_hash; a; a = a->next) {
        if (!directory) {
            unable(*a);
            continue;
        }
        // The smaller of the two limits also keeps the subtraction below from wrapping. After four
        // files of 64 MiB `left` is 0, and each later file that holds anything is too large.
        const asset_file_read read =
            read_file_in_folder(directory, a->url, std::min(left, kMaxPackagedFile), bytes);
        if (read != asset_file_read::read || bytes.empty()) {
            unable(*a);
            continue;
        }
        left -= bytes.size();
        // The view is good only during the call: the next asset's read reuses `bytes`.
        add(*a, bytes);
    }
}

bool write_package_bytes(const char* path, const DString* package, orv_engine* e) {
    if (!path || !package || !e) return false;
    FILE* f = fopen(path, "w");
    bool written = f != nullptr;
    if (written) {
        // A short write is noted rather than returned at once, so that the file is still closed.
        written = fwrite(package->text, 1, package->length, f) == package->length;
        // A full disk shows mostly at the close, when the buffer is written.
        written = fclose(f) == 0 && written;
    }
    if (!written) e->state->report("%s: %s\n", path, strerror(errno));
    return written;
}
