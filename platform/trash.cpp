// SPDX-License-Identifier: MIT
#include "platform/trash.h"

#include "platform/file_operations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

namespace platform {

namespace fs = std::filesystem;

namespace {

// Names tried for one item before giving up ("note.md", "note.2.md", …).
constexpr int kTrashNameTries = 10000;

// Percent-encodes a path as the Trash format asks (RFC 2396 escaping; "/" kept).
std::string encodePath(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The byte has to be unsigned: as a negative char, a value above 0x7f would give a negative
    // index into the digit table.
    for (unsigned char c : path) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            std::string_view("/-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High half first, then low: a space (0x20) becomes "%20", and a two-byte UTF-8
            // character becomes two escapes.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Returns -1 for a character that is not a hex digit, which decodePath takes as a sign that the
// "%" is literal.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reverses encodePath and accepts lower-case digits too. A "%" without two hex digits after it is
// kept as it stands, so "100%" decodes to itself.
std::string decodePath(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                // Skips the two digits; the loop's own step passes the "%".
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Gives local time without a zone. The text is 19 characters for a four-digit year, so the buffer
// has room to spare.
std::string deletionDate() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// The mount point holding `path`: the last folder upwards on the same device.
fs::path topFolder(const fs::path& path, dev_t device) {
    // When the parent is already on another device, the path is itself a mount point and is
    // returned unchanged.
    fs::path top = path;
    for (fs::path up = path.parent_path(); !up.empty(); up = up.parent_path()) {
        struct stat st {};
        if (::stat(up.c_str(), &st) != 0 || st.st_dev != device) break;
        top = up;
        // The parent of the root is the root again, so without this stop the loop would not end.
        if (up == up.root_path()) break;
    }
    return top;
}

// A folder that already exists is not an error, and its mode is set to owner-only all the same.
// Missing parents are created but keep their default mode.
Status makeFolder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return Status::failure(ec.value(), "cannot create " + folder.string() + ": " + ec.message());
    ::chmod(folder.c_str(), 0700);
    return Status::success();
}

// Splits "name.ext" so that repeated names become "name.2.ext".
std::string candidateName(const std::string& name, int attempt) {
    if (attempt == 1) return name;
    size_t dot = name.rfind('.');
    // Names without an extension, and dot files whose only dot comes first, get the number at the
    // end: "README.2", ".profile.2".
    if (dot == std::string::npos || dot == 0) return name + "." + std::to_string(attempt);
    // Just the last extension is split off, so "a.tar.gz" becomes "a.tar.2.gz" on the second
    // attempt.
    return name.substr(0, dot) + "." + std::to_string(attempt) + name.substr(dot);
}

} // namespace

Result<TrashedItem> Trash::moveToTrash(const fs::path& path) const {
    if (!path.is_absolute()) return Status::failure(EINVAL, "not an absolute path: " + path.string());
    fs::path original = path.lexically_normal();
    // A trailing slash leaves an empty file name after normalizing; "/a/b/" is cut to "/a/b" so
    // that the item has a name to use in the Trash.
    if (original.filename().empty()) original = original.parent_path();
    struct stat st {};
    // lstat looks at a symbolic link itself, so a link is trashed as a link, even when its target
    // is gone.
    if (::lstat(original.c_str(), &st) != 0) return Status::fromErrno(errno, "cannot trash " + original.string());

    // Choose the trash on the file's own file system.
    fs::path trash = home_;
    std::string recordedPath = original.string();
    // The home trash must exist before its device number can be read for the comparison below.
    if (Status s = makeFolder(home_); !s) return s;
    struct stat homeStat {};
    if (::stat(home_.c_str(), &homeStat) != 0) return Status::fromErrno(errno, "cannot use " + home_.string());
    // A rename cannot cross file systems, so a different device number means using a trash folder
    // on the item's own volume.
    if (homeStat.st_dev != st.st_dev) {
        // With a volume mounted at /mnt/usb and user id 1000, /mnt/usb/docs/a.txt goes to
        // /mnt/usb/.Trash-1000 and is recorded as "docs/a.txt".
        fs::path top = topFolder(original, st.st_dev);
        trash = top / (".Trash-" + std::to_string(::getuid()));
        // Paths in a volume's trash are relative to the volume's top folder.
        recordedPath = original.lexically_relative(top).string();
    }
    const fs::path files = trash / "files", info = trash / "info";
    if (Status s = makeFolder(files); !s) return s;
    if (Status s = makeFolder(info); !s) return s;

    // Reserve a name by creating its info file exclusively, then move the file.
    const std::string name = original.filename().string();
    const std::string contents = "[Trash Info]\nPath=" + encodePath(recordedPath) +
                                 "\nDeletionDate=" + deletionDate() + "\n";
    for (int attempt = 1; attempt <= kTrashNameTries; ++attempt) {
        const std::string candidate = candidateName(name, attempt);
        const fs::path infoFile = info / (candidate + ".trashinfo");
        const fs::path target = files / candidate;
        // O_EXCL makes creation fail when the file exists, so two processes trashing the same name
        // cannot both claim it.
        int fd = ::open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return Status::fromErrno(errno, "cannot write " + infoFile.string());
        }
        ssize_t written = ::write(fd, contents.data(), contents.size());
        // Keeps the error of the write, because the close that follows may change errno.
        int writeError = errno;
        ::close(fd);
        if (written != static_cast<ssize_t>(contents.size())) {
            ::unlink(infoFile.c_str());
            // A short write sets no errno, so it is reported as a full disk. The partial info file
            // is gone by then and leaves no entry without a file.
            return Status::fromErrno(written < 0 ? writeError : ENOSPC, "cannot write " + infoFile.string());
        }
        // The info file is complete before the item moves, so a trashed file has its origin
        // recorded from the moment it appears.
        Status moved = renameRefusingReplace(original, target);
        if (!moved) {
            ::unlink(infoFile.c_str());
            if (moved.code() == EEXIST) continue; // a stray file without info: next name
            return moved;
        }
        return TrashedItem{target, infoFile, original};
    }
    return Status::failure(EEXIST, "no free name in the Trash for " + name);
}

Status Trash::restore(const TrashedItem& item, const fs::path& destination) const {
    const fs::path to = destination.empty() ? item.originalPath : destination;
    struct stat st {};
    // lstat also finds a dangling link at the destination, which counts as taken.
    if (::lstat(to.c_str(), &st) == 0)
        return Status::failure(EEXIST, "cannot put back " + to.string() + ": a file of that name is there");
    std::error_code ec;
    if (to.has_parent_path()) fs::create_directories(to.parent_path(), ec);
    // The move refuses to replace as well, which covers a file that appears after the check above.
    // The info file is deleted after the move has succeeded, so a failed restore leaves the item
    // complete.
    if (Status s = renameRefusingReplace(item.trashedFile, to); !s) return s;
    ::unlink(item.infoFile.c_str());
    return Status::success();
}

Result<TrashedItem> Trash::itemForInfoFile(const fs::path& infoFile) {
    std::ifstream in(infoFile);
    if (!in) return Status::fromErrno(errno ? errno : ENOENT, "cannot read " + infoFile.string());
    std::string line, recorded;
    bool inSection = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A header line switches the section on or off, so a Path under another heading is
        // ignored. If the right section has several, the last one counts.
        if (!line.empty() && line[0] == '[') inSection = line == "[Trash Info]";
        else if (inSection && line.rfind("Path=", 0) == 0) recorded = decodePath(line.substr(5));
    }
    if (recorded.empty()) return Status::failure(EINVAL, "no Path in " + infoFile.string());
    // Two steps up from "Trash/info/NAME.trashinfo" is the trash folder.
    const fs::path trash = infoFile.parent_path().parent_path();
    std::string name = infoFile.filename().string();
    constexpr std::string_view suffix = ".trashinfo";
    // The size check keeps the subtraction from wrapping around and leaves a name that is nothing
    // but the suffix unchanged.
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.resize(name.size() - suffix.size());
    fs::path original = recorded;
    // Undoes the relative path written by moveToTrash: the folder that holds the trash is the
    // volume's top folder.
    if (original.is_relative()) original = trash.parent_path() / original; // a volume's trash
    return TrashedItem{trash / "files" / name, infoFile, original};
}

} // namespace platform
