// SPDX-License-Identifier: MIT
#include "processor/package_files.h"

#include "processor/asset.h"
#include "processor/engine_state.h"
#include "processor/file.h"
#include "processor/orvelle.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

} // namespace

asset_file_read read_asset_file(const char* path, uint64_t limit, std::string& bytes) {
    bytes.clear();
    if (!path) return asset_file_read::unreadable;
    // Not blocking: opening a pipe for reading would otherwise wait for a writer.
    Descriptor file{open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    if (file.fd < 0) return asset_file_read::unreadable;
    struct stat info {};
    if (fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return asset_file_read::unreadable;
    if (static_cast<uint64_t>(info.st_size) > limit) return asset_file_read::too_large;
    // One byte more than fstat told shows a file that grew since.
    bytes.resize(static_cast<size_t>(info.st_size) + 1);
    size_t got = 0;
    for (;;) {
        const ssize_t n = read(file.fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return asset_file_read::unreadable;
        if (n == 0) break;
        got += static_cast<size_t>(n);
        if (got > limit) return asset_file_read::too_large;
        if (got == bytes.size()) bytes.resize(bytes.size() + 4096);
    }
    bytes.resize(got);
    return asset_file_read::read;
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
        CStringPtr path(path_from_dir_base(directory, a->url));
        const asset_file_read read =
            read_asset_file(path.get(), std::min(left, kMaxPackagedFile), bytes);
        if (read != asset_file_read::read || bytes.empty()) {
            unable(*a);
            continue;
        }
        left -= bytes.size();
        add(*a, bytes);
    }
}

bool write_package_bytes(const char* path, const DString* package, orv_engine* e) {
    if (!path || !package || !e) return false;
    FILE* f = fopen(path, "w");
    bool written = f != nullptr;
    if (written) {
        written = fwrite(package->text, 1, package->length, f) == package->length;
        // A full disk shows mostly at the close, when the buffer is written.
        written = fclose(f) == 0 && written;
    }
    if (!written) e->state->report("%s: %s\n", path, strerror(errno));
    return written;
}
