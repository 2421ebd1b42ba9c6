// SPDX-License-Identifier: MIT
#include "editor/note_file_io.h"

#include "platform/file_operations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

NoteFileStamp noteFileStamp(const std::filesystem::path& file) { return platform::fileStateOf(file); }

platform::Result<std::string> readNoteBytes(const std::filesystem::path& file) {
    // Without waiting: opening a named pipe put in the note's place would otherwise wait
    // for a writer, and the file queue (every save after it) with it.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return platform::Status::fromErrno(errno, "cannot open " + file.string());
    struct stat st {};
    std::string bytes;
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return platform::Status::fromErrno(error, "cannot read " + file.string());
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return platform::Status::fromErrno(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, "cannot read " + file.string());
    }
    if (st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            return platform::Status::fromErrno(error, "cannot read " + file.string());
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return bytes;
}

platform::Status writeNoteText(const std::filesystem::path& file, std::string_view editorText,
                               LineEndings endings, NoteFileStamp* written) {
    // A note that begins with U+FEFF (a zero-width no-break space) would begin its file
    // with the bytes of a UTF-8 byte-order mark, which reading takes for one and drops:
    // the file gets a mark of its own in front, so the character reads back.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    std::string bytes = KLBTextEngine::convertLineEndings(editorText, endings);
    if (std::string_view(bytes).starts_with(kByteOrderMark)) bytes.insert(0, kByteOrderMark);
    return platform::atomicSave(file, bytes, written);
}
