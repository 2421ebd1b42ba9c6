// SPDX-License-Identifier: MIT
#include "processor/zip.h"

#include "processor/beneath.h"
#include "processor/engine_state.h"

#include <zip.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds zip archives in memory with libzip and unpacks archives from bytes the caller holds. To
// write, a record goes through zip_new_archive, zip_add_member for each member, then
// zip_finalize_archive, which closes the writer and hands over the bytes; later adds fail because
// the writer is gone. To read, open_reader makes a libzip handle, member_size checks the declared
// size, and read_member streams the contents to a callback, so callers differ mainly in where the
// pieces go: a buffer, a file or nowhere. Messages reach the caller's sink, or standard error
// without one.
void say(const orv_error_sink* errors, const char* message) {
    if (errors && errors->report)
        errors->report(errors->context, message);
    else
        fputs(message, stderr);
}

// Formats into a fixed buffer and passes the result to `say`; text beyond 4095 characters is cut
// off. The attribute has the compiler check the arguments against the format.
[[gnu::format(printf, 2, 3)]] void sayf(const orv_error_sink* errors, const char* format, ...) {
    char message[4096];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    say(errors, message);
}

// Discarding drops a handle without writing anything back, which suits the read-only archives held
// by ZipPtr.
struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;

// A reader over bytes that stay the caller's; NULL when they are no archive.
ZipPtr open_reader(const char* data, size_t length) {
    // The end record alone is 22 bytes; libzip would take no bytes as an empty archive.
    if (length < 22) return nullptr;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the bytes. They are not copied either, so the caller must
    // keep them alive as long as the returned reader.
    zip_source_t* source = zip_source_buffer_create(data, length, 0, &error);
    zip_error_fini(&error);
    if (!source) return nullptr;
    zip_error_init(&error);
    // ZIP_CHECKCONS makes libzip compare the headers with the central directory and refuse an
    // archive where they disagree.
    zip_t* z = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    zip_error_fini(&error);
    // libzip takes over the source only when the open succeeds; after a failure it is still ours
    // to free.
    if (!z) zip_source_free(source);
    return ZipPtr(z);
}

// The member's unpacked size, when it is declared and within the bounds.
bool member_size(zip_t* z, zip_uint64_t index, uint64_t* size, zip_stat_t* st) {
    zip_stat_init(st);
    // libzip marks in `valid` which fields it filled in. The name is required as well as the size
    // because the extracting callers read `st->name` without a further check.
    if (zip_stat_index(z, index, 0, st) != 0 || !(st->valid & ZIP_STAT_SIZE) ||
        !(st->valid & ZIP_STAT_NAME))
        return false;
    // Refused before anything is allocated or unpacked; a member of exactly the limit passes.
    if (st->size > kMaxZipMemberBytes) return false;
    *size = st->size;
    return true;
}

// Reads a member whole, `size` bytes as declared, handing each piece to `take`. A
// member that unpacks to more or fewer bytes than declared, or fails its CRC-32, fails.
template <class Take>
bool read_member(zip_t* z, zip_uint64_t index, uint64_t size, Take&& take) {
    ZipFilePtr f(zip_fopen_index(z, index, 0));
    if (!f) return false;
    char piece[1 << 16];
    uint64_t got = 0;
    for (;;) {
        // Reading goes on until libzip reports the end, even once `size` bytes have arrived: the
        // CRC-32 is compared there, and surplus bytes would show up.
        const zip_int64_t n = zip_fread(f.get(), piece, sizeof piece);
        if (n < 0) return false;
        if (n == 0) break;
        // `got` never exceeds `size`, so the subtraction cannot wrap. With 100000 declared, a
        // first piece of 65536 leaves 34464; a second piece of 40000 is refused before `take` sees
        // it, so a buffer of `size` bytes cannot be overrun.
        if (static_cast<uint64_t>(n) > size - got) return false; // more than declared
        // The third argument is the piece's offset in the member, so `got` must be advanced after
        // the call.
        take(piece, static_cast<size_t>(n), got);
        got += static_cast<uint64_t>(n);
    }
    // Fewer bytes than declared is a failure too, although `take` has by then received all of
    // them.
    return got == size;
}

// Every member unpacked once and checked, within the bounds on count and total.
bool validate(zip_t* z) {
    const zip_int64_t count = zip_get_num_entries(z, 0);
    if (count < 0 || count > kMaxZipMembers) return false;
    uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        uint64_t size = 0;
        zip_stat_t st;
        if (!member_size(z, static_cast<zip_uint64_t>(i), &size, &st)) return false;
        // Comparing with what is left of the budget avoids overflow in `total + size`; `total`
        // stays at or below the limit, so the difference is not negative.
        if (size > kMaxZipTotalBytes - total) return false;
        total += size;
        // The pieces are thrown away: the read is made for its checks of length and CRC-32.
        if (!read_member(z, static_cast<zip_uint64_t>(i), size, [](const char*, size_t, uint64_t) {}))
            return false;
    }
    return true;
}

// A member name that stays inside the destination: relative, no "." or ".." or
// empty component, no backslash (read as a separator elsewhere).
bool stays_inside(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    if (name.find('\\') != std::string_view::npos) return false;
    // One trailing "/" marks a folder entry and would otherwise count as an empty last component:
    // "a/b/" is checked as "a" and "b".
    if (name.back() == '/') name.remove_suffix(1);
    while (!name.empty()) {
        const size_t slash = name.find('/');
        // When no slash is left, `slash` is npos and substr takes the rest of the name as the last
        // component. For "a/../b" the second round finds ".." and refuses the name.
        const std::string_view part = name.substr(0, slash);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string_view::npos) break;
        name.remove_prefix(slash + 1);
    }
    return true;
}

// A folder entry ("a/b/") made under the destination, its parent opened without
// following links. A folder that cannot be made shows when a file is written into it.
void make_folder_beneath(int folder, std::string_view entry) {
    // Needs a non-empty entry ending in "/"; the caller has checked both.
    entry.remove_suffix(1); // the "/" that marks a folder entry
    const size_t slash = entry.rfind('/');
    // A string_view is not NUL-terminated, so the leaf and the parent are copied into strings for
    // the system calls. "a/b/c/" gives the parent "a/b" and the leaf "c".
    const std::string leaf(slash == std::string_view::npos ? entry : entry.substr(slash + 1));
    if (slash == std::string_view::npos) {
        mkdirat(folder, leaf.c_str(), 0755);
        return;
    }
    const std::string parent(entry.substr(0, slash));
    const UniqueFd at = open_beneath(folder, parent.c_str(), O_RDONLY | O_DIRECTORY, 0,
                                     links_beneath::refused);
    // The result is ignored, so a folder that already exists is no error.
    if (at.valid()) mkdirat(at.get(), leaf.c_str(), 0755);
}

// write() may accept fewer bytes than asked, so the loop goes on from where it stopped; a call
// interrupted by a signal is repeated.
bool write_all(int fd, const char* bytes, size_t n) {
    while (n) {
        const ssize_t w = write(fd, bytes, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

} // namespace

// The record and the writer each hold a reference to the buffer: discarding the writer gives up
// one, the free gives up the other. After a successful finalize only the record's reference is
// left.
zip_archive::~zip_archive() {
    if (writer) zip_discard(writer);
    if (buffer) zip_source_free(buffer);
}

void zip_new_archive(zip_archive* archive, const orv_error_sink* errors) {
    if (!archive) return;
    // A record may be used again: whatever an earlier archive left is released first.
    if (archive->writer) zip_discard(archive->writer);
    if (archive->buffer) zip_source_free(archive->buffer);
    archive->writer = nullptr;
    archive->errors = errors;
    zip_error_t error;
    zip_error_init(&error);
    archive->buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (archive->buffer) {
        zip_source_keep(archive->buffer); // it outlives the writer, which closes it
        archive->writer = zip_open_from_source(archive->buffer, ZIP_TRUNCATE, &error);
        if (!archive->writer) zip_source_free(archive->buffer); // the writer's reference
    }
    zip_error_fini(&error);
    // Reached when either the buffer or the writer could not be made, since `writer` is NULL in
    // both cases.
    if (!archive->writer) say(errors, "mz_zip_writer_init_heap() failed.\n");
}

bool zip_add_member(zip_archive* archive, const char* name, const void* bytes, size_t length,
                    int level) {
    if (!archive || !archive->writer || !name || !*name) return false;
    const size_t name_length = strlen(name);
    if (name[name_length - 1] == '/' && length == 0) {
        // zip_dir_add puts the final "/" on by itself, so it is taken off here. `level` plays no
        // part for a folder.
        const std::string folder(name, name_length - 1);
        return zip_dir_add(archive->writer, folder.c_str(), ZIP_FL_ENC_UTF_8) >= 0;
    }
    // The archive keeps its own copy until it is finished (libzip frees it; an empty
    // member has none, as libzip would not free a buffer of no bytes).
    void* copy = nullptr;
    if (length) {
        copy = malloc(length);
        if (!copy) return false;
        memcpy(copy, bytes, length);
    }
    // The last argument hands the copy to libzip, which frees it with the source. If no source
    // comes back, the copy is still ours.
    zip_source_t* member = zip_source_buffer(archive->writer, copy, length, copy != nullptr);
    if (!member) {
        free(copy);
        return false;
    }
    // Without the overwrite flag libzip refuses a name the archive already holds, so adding a
    // duplicate returns false. The source passes to the archive only on success; otherwise it is
    // freed here along with the copy.
    const zip_int64_t index = zip_file_add(archive->writer, name, member, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(member);
        return false;
    }
    const zip_uint64_t at = static_cast<zip_uint64_t>(index);
    // Levels of 0 and below store the member and levels above 9 count as 9: -1 stores, 12 deflates
    // at 9.
    const bool stored = level <= kZipLevelStored;
    return zip_set_file_compression(archive->writer, at, stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                    stored ? 0 : static_cast<zip_uint32_t>(level > 9 ? 9 : level)) ==
           0;
}

bool zip_finalize_archive(zip_archive* archive, DString* result) {
    if (!archive || !result) return false;
    // Emptied before anything can fail, and filled only once the whole archive has been read, so
    // each failure below leaves an empty result.
    result->length = 0;
    if (result->text) result->text[0] = '\0';
    if (!archive->writer || !archive->buffer) return false;
    // Asked before the close, because a successful zip_close frees the writer.
    const bool empty = zip_get_num_entries(archive->writer, 0) == 0;
    // The members are compressed and written into the buffer here. The reference kept in
    // zip_new_archive lets the buffer be read afterwards.
    const int closed = zip_close(archive->writer);
    if (closed != 0) return false; // the writer stays, freed with the record
    archive->writer = nullptr;
    if (empty) {
        // An archive of no members is its end record alone; libzip writes nothing.
        static constexpr char kEmptyZip[22] = {'P', 'K', 5, 6};
        // The length is passed explicitly because the record is mostly zero bytes, at which a C
        // string would end.
        d_string_append_c_array(result, kEmptyZip, sizeof kEmptyZip);
        return true;
    }
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(archive->buffer, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return false;
    if (zip_source_open(archive->buffer) != 0) return false;
    // One byte more than the archive, for the closing NUL that is not counted in `length`.
    char* bytes = static_cast<char*>(malloc(st.size + 1));
    bool ok = bytes != nullptr;
    uint64_t got = 0;
    while (ok && got < st.size) {
        const zip_int64_t n = zip_source_read(archive->buffer, bytes + got, st.size - got);
        // A read of nothing before the expected size counts as failure; going on would loop for
        // ever.
        if (n <= 0) ok = false;
        else got += static_cast<uint64_t>(n);
    }
    zip_source_close(archive->buffer);
    if (!ok) {
        free(bytes);
        return false;
    }
    bytes[st.size] = '\0';
    free(result->text);
    result->text = bytes;
    result->size = st.size + 1;
    result->length = st.size;
    return true;
}

int unzip_file_from_archive(zip_t* reader, const char* name, DString* destination,
                            const orv_error_sink* errors) {
    if (!reader || !name || !destination) return 0;
    // A negative index means no such member; this returns without a message and leaves
    // `destination` alone.
    const zip_int64_t index = zip_name_locate(reader, name, ZIP_FL_NOCASE);
    if (index < 0) return 0;
    const zip_uint64_t at = static_cast<zip_uint64_t>(index);
    uint64_t size = 0;
    zip_stat_t st;
    if (!member_size(reader, at, &size, &st)) {
        say(errors, "mz_zip_reader_extract_to_mem() failed.\n");
        return 0;
    }
    // The buffer is reused when it has room for the member and its NUL. Otherwise the new one is
    // obtained before the old one is freed, so a failed allocation leaves the old text in place.
    if (destination->size < size + 1) {
        char* fresh = static_cast<char*>(malloc(size + 1));
        if (!fresh) {
            say(errors, "mz_zip_reader_extract_to_mem() failed.\n");
            return 0;
        }
        free(destination->text);
        destination->text = fresh;
        destination->size = size + 1;
    }
    char* into = destination->text;
    const bool ok = read_member(reader, at, size, [into](const char* piece, size_t n, uint64_t at) {
        memcpy(into + at, piece, n);
    });
    // A failed read may have overwritten part of the buffer, so the text is made empty instead of
    // leaving half a member.
    destination->length = ok ? size : 0;
    destination->text[destination->length] = '\0';
    if (!ok) {
        say(errors, "mz_zip_reader_extract_to_mem() failed.\n");
        return 0;
    }
    return 1;
}

int unzip_file_from_data(const char* data, size_t length, const char* name, DString* destination,
                         const orv_error_sink* errors) {
    ZipPtr reader = data ? open_reader(data, length) : nullptr;
    if (!reader) {
        say(errors, "mz_zip_reader_init_mem() failed.\n");
        return 0;
    }
    // This unpacks the whole archive, so damage in any other member also makes the call fail. The
    // wanted member is then unpacked a second time.
    if (!validate(reader.get())) {
        say(errors, "mz_zip_validate_archive failed.\n");
        return 0;
    }
    return unzip_file_from_archive(reader.get(), name, destination, errors);
}

int unzip_archive_to_path(zip_t* reader, const char* path, const orv_error_sink* errors) {
    if (!reader || !path) return 0;
    struct stat st;
    // stat follows links, so a link to a folder is accepted as the destination itself; refusing
    // links applies to what lies beneath it.
    if (stat(path, &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            sayf(errors, "'%s' is an existing file.\n", path);
            return -1;
        }
    } else {
        // Makes one level only. Its result is not looked at, since the open below fails if the
        // folder is missing.
        mkdir(path, 0755);
    }
    const UniqueFd folder(open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) return 0;

    const zip_int64_t count = zip_get_num_entries(reader, 0);
    if (count < 0 || count > kMaxZipMembers) {
        say(errors, "Error extracting file from zip archive.\n");
        return 0;
    }
    uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const zip_uint64_t at = static_cast<zip_uint64_t>(i);
        uint64_t size = 0;
        zip_stat_t member;
        if (!member_size(reader, at, &size, &member) || size > kMaxZipTotalBytes - total) {
            say(errors, "Error extracting file from zip archive.\n");
            return 0;
        }
        // Counted before the name is looked at, so members that are passed over also use up the
        // total.
        total += size;
        const std::string_view name(member.name);
        if (!stays_inside(name)) continue; // would land outside the destination
        if (name.back() == '/') {
            make_folder_beneath(folder.get(), name);
            continue;
        }
        // A link already in the destination is never followed, wherever it stands
        // on the member's path: `pre -> /elsewhere` must not take "pre/e.txt" there.
        const UniqueFd out = open_beneath(folder.get(), member.name, O_WRONLY | O_CREAT | O_TRUNC,
                                          0644, links_beneath::refused);
        const int fd = out.get();
        bool written = fd >= 0;
        if (written)
            written = read_member(reader, at, size, [fd, &written](const char* piece, size_t n,
                                                                   uint64_t) {
                // After a failed write the remaining pieces are read but not written, and the flag
                // stays false whatever read_member returns.
                if (written) written = write_all(fd, piece, n);
            }) && written;
        // The first failure ends the extraction; files already written stay where they are.
        if (!written) {
            say(errors, "Error extracting file from zip archive.\n");
            return 0;
        }
    }
    return 0;
}

int unzip_data_to_path(const char* data, size_t length, const char* path,
                       const orv_error_sink* errors) {
    ZipPtr reader = data ? open_reader(data, length) : nullptr;
    if (!reader) return 0;
    return unzip_archive_to_path(reader.get(), path, errors);
}

bool zip_data_lacks_member(const char* data, size_t length, const char* name) {
    if (!name) return false;
    ZipPtr reader = data ? open_reader(data, length) : nullptr;
    // Bytes that are no readable archive give false as well, so false does not prove that the
    // member is there.
    return reader && zip_name_locate(reader.get(), name, ZIP_FL_NOCASE) < 0;
}

bool zip_for_each_member(const char* data, size_t length,
                         const std::function<void(std::string_view name, bool folder, std::string_view bytes)>& visit) {
    ZipPtr reader = data ? open_reader(data, length) : nullptr;
    if (!reader) return false;
    const zip_int64_t count = zip_get_num_entries(reader.get(), 0);
    if (count < 0 || count > kMaxZipMembers) return false;
    uint64_t total = 0;
    std::string bytes;
    for (zip_int64_t i = 0; i < count; ++i) {
        const zip_uint64_t at = static_cast<zip_uint64_t>(i);
        uint64_t size = 0;
        zip_stat_t member;
        // Skipped without adding to `total`, so a smaller member further on may still fit.
        if (!member_size(reader.get(), at, &size, &member) || size > kMaxZipTotalBytes - total) continue;
        total += size;
        const std::string_view name(member.name);
        if (!name.empty() && name.back() == '/') {
            visit(name, true, {});
            continue;
        }
        // One buffer serves all members, so the bytes given to `visit` hold only until it returns;
        // a visitor that wants them longer must copy them.
        bytes.clear();
        bytes.reserve(size);
        if (read_member(reader.get(), at, size,
                        [&bytes](const char* piece, size_t n, uint64_t) { bytes.append(piece, n); }))
            visit(name, false, bytes);
    }
    return true;
}
