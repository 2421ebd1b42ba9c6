// SPDX-License-Identifier: MIT
#include "processor/file.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kReadBlock = 4096;

struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};

// False when reading failed: the text is then not the file's.
bool read_all(FILE* file, DString* into) {
    char block[kReadBlock];
    size_t got;
    // fread returns 0 both at the end of the file and on an error, so only ferror after the loop
    // tells a complete text from a broken one.
    while ((got = fread(block, 1, sizeof block, file)) > 0)
        d_string_append_c_array(into, block, got);
    return !ferror(file);
}

bool starts_with(const DString* d, const char* mark, size_t length) {
    return d->length >= length && memcmp(d->text, mark, length) == 0;
}

// UTF-8, then UTF-16 BE, then UTF-16 LE: each test sees what the previous left.
void strip_byte_order_marks(DString* d) {
    if (starts_with(d, "\xEF\xBB\xBF", 3)) d_string_erase(d, 0, 3);
    if (starts_with(d, "\xFE\xFF", 2)) d_string_erase(d, 0, 2);
    if (starts_with(d, "\xFF\xFE", 2)) d_string_erase(d, 0, 2);
}

// Copies by count, not up to a NUL, so s need not end at length; the extra byte holds the
// terminator. The caller frees the copy.
char* copy_of(const char* s, size_t length) {
    char* copy = static_cast<char*>(malloc(length + 1));
    if (!copy) return nullptr;
    memcpy(copy, s, length);
    copy[length] = '\0';
    return copy;
}

} // namespace

DString* scan_file(const char* fname) {
    if (!fname) return nullptr;
    std::unique_ptr<FILE, FileCloser> file(fopen(fname, "r"));
    if (!file) return nullptr;
    DStringPtr text = make_d_string("");
    if (!text) return nullptr;
    // A folder opens, but reading it fails: that is no empty note.
    if (!read_all(file.get(), text.get())) return nullptr;
    strip_byte_order_marks(text.get());
    return text.release();
}

DString* stdin_buffer() {
    DString* text = d_string_new("");
    if (!text) return nullptr;
    read_all(stdin, text);
    // Call this at most once: nothing may use stdin after it is closed.
    fclose(stdin);
    return text;
}

bool is_separator(char c) { return c == '/'; }

void add_trailing_sep(DString* path) {
    if (!path) return;
    if (path->length == 0 || !is_separator(path->text[path->length - 1]))
        d_string_append_c(path, '/');
}

char* path_from_dir_base(const char* dir, const char* base) {
    if (!dir && !base) return nullptr;
    // "/tmp/a.md" is returned as it is whatever dir holds, while "notes" and "a.md" give
    // "notes/a.md".
    if (base && is_separator(base[0])) return copy_of(base, strlen(base));

    DStringPtr path = make_d_string(dir);
    if (!path) return nullptr;
    add_trailing_sep(path.get());
    d_string_append(path.get(), base);
    // release() gives up ownership first, so the text handed to the caller is not freed with the
    // DStringPtr.
    return d_string_free(path.release(), false);
}

// "a/b/c.md" has its last slash at index 3, so split is 4 and the parts are "a/b/" and "c.md". In
// "/a.md" the slash at index 0 does not count: dir is "" and file keeps "/a.md". A NULL path gives
// two empty strings.
void split_path_file(char** dir, char** file, const char* path) {
    if (!path) path = "";
    size_t length = strlen(path);
    // The length test keeps length - 1 from wrapping around on an empty path.
    const char* slash = length > 1 ? static_cast<const char*>(memrchr(path + 1, '/', length - 1))
                                   : nullptr;
    size_t split = slash ? static_cast<size_t>(slash - path) + 1 : 0;
    if (dir) *dir = copy_of(path, split);
    if (file) *file = copy_of(path + split, length - split);
}

char* absolute_path_for_argument(const char* arg) {
    if (!arg) return nullptr;
    // With a NULL buffer realpath allocates the result, which the caller frees.
    return realpath(arg, nullptr);
}
