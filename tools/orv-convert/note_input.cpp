// SPDX-License-Identifier: MIT
#include "tools/orv-convert/note_input.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kReadBlock = 1 << 16;

std::string system_error(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// UTF-8, then UTF-16 BE, then UTF-16 LE, each seeing what the previous left: as the
// processor's own file reading does, so a file and standard input read alike.
size_t strip_byte_order_marks(std::string& text) {
    size_t dropped = 0;
    for (const std::string_view mark : {std::string_view("\xEF\xBB\xBF"),
                                        std::string_view("\xFE\xFF"), std::string_view("\xFF\xFE")})
        if (std::string_view(text).substr(0, mark.size()) == mark) {
            text.erase(0, mark.size());
            dropped += mark.size();
        }
    return dropped;
}

// Everything from an open descriptor, after checking what it is. A FILE that names a
// device is refused, as a device may never end; standard input may be one (a terminal,
// /dev/null), and is read up to the size limit like a pipe.
NoteInput read_descriptor(int fd, const std::string& name, bool allow_character_device) {
    NoteInput note;
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        note.error = system_error("cannot examine " + name, errno);
        return note;
    }
    if (S_ISDIR(info.st_mode)) {
        note.error = system_error("cannot read " + name, EISDIR);
        return note;
    }
    if ((S_ISCHR(info.st_mode) && !allow_character_device) || S_ISBLK(info.st_mode)) {
        note.error = "cannot read " + name + ": is a device, not a note";
        return note;
    }
    if (S_ISREG(info.st_mode)) {
        if (static_cast<unsigned long long>(info.st_size) > kMaxNoteBytes) {
            note.error = "cannot convert " + name + ": " + std::to_string(info.st_size) +
                         " bytes; notes must be smaller than 2 GiB";
            return note;
        }
        note.text.reserve(static_cast<size_t>(info.st_size));
    }
    char block[kReadBlock];
    while (true) {
        const ssize_t got = read(fd, block, sizeof block);
        if (got < 0) {
            if (errno == EINTR) continue;
            note.error = system_error("cannot read " + name, errno);
            return note;
        }
        if (got == 0) break;
        if (static_cast<size_t>(got) > kMaxNoteBytes - note.text.size()) {
            note.text.clear();
            note.text.shrink_to_fit();
            note.error = "cannot convert " + name + ": more than " + std::to_string(kMaxNoteBytes) +
                         " bytes; notes must be smaller than 2 GiB";
            return note;
        }
        note.text.append(block, static_cast<size_t>(got));
    }
    note.mark_bytes = strip_byte_order_marks(note.text);
    return note;
}

} // namespace

NoteInput read_note_file(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        NoteInput note;
        note.error = system_error(std::string("cannot open ") + path, errno);
        return note;
    }
    NoteInput note = read_descriptor(fd, path, false);
    close(fd);
    return note;
}

NoteInput read_standard_input() {
    return read_descriptor(STDIN_FILENO, "standard input", true);
}
