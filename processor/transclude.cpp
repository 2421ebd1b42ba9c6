// SPDX-License-Identifier: MIT
#include "processor/transclude.h"

#include "processor/file.h"
#include "processor/folder_names.h"
#include "processor/limits.h"
#include "processor/manifest_index.h"
#include "processor/orvelle.h"
#include "processor/scanners.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory_resource>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {

const char* extension_for_format(short format) {
    switch (format) {
    case EXPORT_HTML:
    case EXPORT_EPUB:
    case EXPORT_HTML_ASSETS:
        return ".html";
    case EXPORT_LATEX:
    case EXPORT_BEAMER:
    case EXPORT_MEMOIR:
        return ".tex";
    case EXPORT_FODT:
    case EXPORT_ODT:
        return ".fodt";
    default:
        return ".txt";
    }
}

struct FileDescriptor {
    int fd;
    explicit FileDescriptor(int fd) : fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd >= 0) close(fd);
    }
};

void strip_byte_order_marks(std::string& text) {
    const auto drop = [&text](std::string_view mark) {
        if (std::string_view(text).starts_with(mark)) text.erase(0, mark.size());
    };
    drop("\xEF\xBB\xBF");
    drop("\xFE\xFF");
    drop("\xFF\xFE");
}

enum class ReadResult { Read, Unreadable, TooLarge };

// Reads an open regular file of `size` bytes (as fstat told), at most the limit.
ReadResult read_open_file(int fd, uint64_t size, std::string& text) {
    if (size > kMaxIncludedFile) return ReadResult::TooLarge;
    // One byte more than fstat told shows a file that grew since.
    text.resize(static_cast<size_t>(size) + 1);
    size_t got = 0;
    for (;;) {
        const ssize_t n = read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ReadResult::Unreadable;
        if (n == 0) break;
        got += static_cast<size_t>(n);
        if (got > kMaxIncludedFile) return ReadResult::TooLarge;
        if (got == text.size()) text.resize(text.size() + 4096);
    }
    text.resize(got);
    strip_byte_order_marks(text);
    return ReadResult::Read;
}

// A text whose first line is no metadata line has no metadata block; checking
// that first spares building an engine for every included file.
bool has_metadata(DString* text, size_t* end) {
    *end = 0;
    return scan_meta_line(text->text) && orv_d_string_has_metadata(text, end);
}

// What a file gives each of its inclusions, read once per conversion.
struct IncludedFile {
    ReadResult result = ReadResult::Unreadable;
    std::string text;       // without byte order marks
    size_t meta_end = 0;    // end of its metadata block, 0 without one
    std::string base_value; // its "transclude base", empty without one
    bool has_base_value = false;
    bool being_included = false; // by an outer level of the run
};

// Hashing for string-keyed tables that are asked with a string_view.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// What one conversion's transclusion keeps across all its levels. A note may name
// tens of thousands of paths: the tables of paths take their memory from one pool
// that goes at once with the run, rather than a few heap blocks a path each.
struct Run {
    short format = EXPORT_HTML;
    stack* manifest = nullptr;
    ManifestIndex in_manifest{nullptr}; // the manifest's paths
    std::pmr::monotonic_buffer_resource pool;
    std::unordered_map<std::string, IncludedFile> files; // by identity
    IncludedFile unreadable{};                           // what every other path names
    struct Resolved {
        std::string_view identity; // a key of `files`, or the path for an unreadable one
                                   // (a key of `paths`, or the path asked for)
        IncludedFile* file;
    };
    // By path as named; the keys and `files`' keys stay put while the run lasts.
    std::pmr::unordered_map<std::pmr::string, Resolved, TextHash, std::equal_to<>> paths{&pool};
    FolderNames folders; // spares an open() per name a folder surely lacks
    // Identities of the files the caller is including this text in; the files this
    // run is including are marked themselves, which spares a lookup a marker.
    std::unordered_set<std::string_view> ancestors;
    size_t depth = 0;
    size_t included = 0; // bytes the inclusions added so far
    size_t budget = 0;   // the multiple of the note and the files named so far
    bool cut_reported = false;
    // Files whose bytes the budget counts. The text is assembled in two passes that
    // must cut at the same place: each pass counts a file when it first names it.
    std::unordered_set<const IncludedFile*> counted;

    // The file a path names and its identity, read the first time it is named. A
    // file is known by its device and inode, so every spelling of its path, and
    // every hard link to it, is the one file, read once. A path is opened first and
    // then asked what it names, so nothing can swap the file between the look and
    // the read; the open never waits (a FIFO would); only regular files are read.
    // A path that names nothing readable is its own identity (no device and inode
    // pair has a '/'), kept in `paths` only when the answer came from opening it:
    // a folder's listing answers again as fast as the table would.
    Resolved resolve(std::string_view path) {
        const Resolved resolved = find_or_read(path);
        // The files a note names count as its source: the limit grows with them.
        if (resolved.file->result == ReadResult::Read && counted.insert(resolved.file).second)
            budget += kIncludedPerSourceByte * resolved.file->text.size();
        return resolved;
    }

    // Bytes the inclusions may add: the budget, or the floor while that is more.
    size_t allowance() const { return std::max(budget, kIncludedFloor); }

    Resolved find_or_read(std::string_view path) {
        auto known = paths.find(path);
        if (known != paths.end()) return known->second;
        if (!folders.may_exist(path)) return Resolved{path, &unreadable};
        const std::string c_path(path);
        const FileDescriptor fd(open(c_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        struct stat info;
        if (fd.fd < 0 || fstat(fd.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            auto it = paths.emplace(path, Resolved{{}, &unreadable}).first;
            it->second.identity = it->first;
            return it->second;
        }
        std::string identity = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
        auto it = files.find(identity);
        if (it == files.end()) {
            IncludedFile f;
            f.result = read_open_file(fd.fd, static_cast<uint64_t>(info.st_size), f.text);
            it = files.emplace(std::move(identity), std::move(f)).first;
            settle(it->second);
        }
        return paths.emplace(path, Resolved{it->first, &it->second}).first->second;
    }

    void settle(IncludedFile& f) {
        if (f.result != ReadResult::Read) {
            f.text.clear();
            return;
        }
        // Most files have no metadata: the copy the engine reads is made only for one
        // whose first line may begin a block, not beside every file's text.
        if (!scan_meta_line(f.text.c_str())) return;
        DStringPtr d = make_d_string("");
        if (d) d_string_append_c_array(d.get(), f.text.data(), f.text.size());
        if (d && has_metadata(d.get(), &f.meta_end)) {
            CStringPtr value(orv_d_string_metavalue_for_key(d.get(), "transclude base"));
            if (value) {
                f.base_value = value.get();
                f.has_base_value = true;
            }
        }
    }

    void add_to_manifest(const std::string& path) {
        if (!manifest || in_manifest.contains(path)) return;
        char* copy = strdup(path.c_str());
        if (!copy) return;
        stack_push(manifest, copy);
        in_manifest.note_item(manifest->size - 1);
    }
};

// The base folder of a text: the search folder, or its "transclude base" joined to
// the folder of its own file.
std::string base_folder(const char* search_folder, const char* source_path,
                        const std::string* base_value) {
    std::string base;
    if (search_folder) {
        CStringPtr joined(path_from_dir_base(search_folder, ""));
        if (joined) base = joined.get();
    }
    if (base_value) {
        char* folder = nullptr;
        if (source_path) split_path_file(&folder, nullptr, source_path);
        CStringPtr own_folder(folder);
        const char* dir = own_folder && *own_folder ? own_folder.get() : search_folder;
        CStringPtr joined(dir ? path_from_dir_base(dir, base_value->c_str())
                              : strdup(base_value->c_str()));
        if (joined) {
            base = joined.get();
            if (!base.empty() && base.back() != '/') base += '/';
        }
    }
    return base;
}

// The text being assembled: a string buffer that becomes the note's buffer whole at
// the end. It is first only measured (no buffer), then written into a buffer of
// exactly its size: a growing buffer is copied whenever the allocator cannot extend
// it in place, old and new held at once. In a process whose heap had served and freed
// large blocks (the benchmark's, after making its input), inclusions of 8.5 MB from a
// note and files of 1 MB so peaked at 15.1 MB, and at 7.9 MB written once.
// Nothing is copied while what is assembled is still the note's own text from its
// start: a note of markers that name no file, as a synced note whose files are
// elsewhere, is left as it is without a copy of it beside it.
struct Assembled {
    std::string_view note;
    DString* d;           // NULL while only measuring
    size_t same = 0;      // bytes so far, equal to the note's first ones and not copied
    size_t length = 0;    // bytes so far
    bool copying = false; // what is assembled differs from the note: it is in `d`

    void append(std::string_view s) {
        length += s.size();
        if (!copying) {
            if (s.size() <= note.size() - same &&
                (s.data() == note.data() + same ||
                 std::memcmp(s.data(), note.data() + same, s.size()) == 0)) {
                same += s.size();
                return;
            }
            copying = true;
            if (d) d_string_append_c_array(d, note.data(), same);
        }
        if (d) d_string_append_c_array(d, s.data(), s.size());
    }
};

// Once only: after a cut every marker that names a file is another one.
void append_cut_message(Run& run, Assembled& out) {
    if (run.cut_reported) return;
    run.cut_reported = true;
    out.append("(Transclusion stopped here: included text would pass " +
               std::to_string(run.allowance()) + " bytes.)");
}

std::string too_large_message(std::string_view name) {
    return "(Transclusion left out: \"" + std::string(name) + "\" is larger than " +
           std::to_string(kMaxIncludedFile) + " bytes.)";
}

// Where `c` first stands twice in a row in `text` at or after `pos`. The library's
// search for a two-byte string steps one byte at a time; this one leaps to each `c`
// (an included file is read once for each time it is included).
size_t find_doubled(std::string_view text, size_t pos, char c) {
    while (pos + 1 < text.size()) {
        const void* hit = memchr(text.data() + pos, c, text.size() - pos - 1);
        if (!hit) break;
        const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
        if (text[at + 1] == c) return at;
        pos = at + 1;
    }
    return std::string_view::npos;
}

// The text `text[from..]` with its markers replaced, appended to `out`. `text` is
// one level's text: the note's own, or an included file's body.
void expand(Run& run, std::string_view text, size_t from, const std::string& base,
            Assembled& out) {
    size_t pos = from;
    size_t close = std::string_view::npos; // the next "}}" at or after `pos`, once looked for
    bool close_known = false;
    while (pos < text.size()) {
        const size_t open = find_doubled(text, pos, '{');
        if (open == std::string_view::npos) break;
        // The next "}}" is looked for again only once the search has passed it, so
        // that a text of many "{{" and one far "}}" is read once.
        if (!close_known || (close != std::string_view::npos && close < open + 2)) {
            close = find_doubled(text, open + 2, '}');
            close_known = true;
        }
        if (close == std::string_view::npos) break;
        out.append(text.substr(pos, open - pos));
        if (close - open > MAX_MARKER_NAME) {
            out.append("{{");
            pos = open + 2;
            continue;
        }
        const std::string_view name = text.substr(open + 2, close - open - 2);
        const std::string_view marker = text.substr(open, close + 2 - open);
        if (name == "TOC") {
            out.append(marker);
            pos = close + 2;
            continue;
        }
        std::string path = name.starts_with('/') ? std::string() : base;
        path += name;
        if (run.format != EXPORT_ORV_SOURCE && name.size() > 1 && name.ends_with(".*")) {
            path.resize(path.size() - 2);
            path += extension_for_format(run.format);
        }

        const Run::Resolved resolved = run.resolve(path);
        const std::string_view identity = resolved.identity;
        if (run.depth >= MAX_TRANSCLUDE_DEPTH || resolved.file->being_included ||
            run.ancestors.count(identity)) {
            out.append("{{"); // a file never includes itself or an includer
            pos = open + 2;
            continue;
        }
        run.add_to_manifest(path);

        const IncludedFile& file = *resolved.file;
        if (file.result == ReadResult::TooLarge) {
            out.append(too_large_message(name));
            pos = close + 2;
            continue;
        }
        // Each inclusion is charged the whole text it reads, markers included, so
        // that inclusions of texts that add nothing are bounded too.
        const size_t charge = file.text.size() + marker.size();
        if (file.result != ReadResult::Read || run.included > run.allowance() ||
            charge > run.allowance() - run.included) {
            if (file.result == ReadResult::Read) append_cut_message(run, out);
            out.append("{{");
            pos = open + 2;
            continue;
        }
        run.included += charge;

        // Without a "transclude base" of its own a file's markers are found where its
        // includer's are: `base`, a folder that ends in a separator already.
        std::string own_base;
        if (file.has_base_value)
            own_base = base_folder(base.c_str(), path.c_str(), &file.base_value);
        const std::string& file_base = file.has_base_value ? own_base : base;
        if (file_base.empty()) {
            out.append(std::string_view(file.text).substr(file.meta_end));
        } else {
            resolved.file->being_included = true;
            ++run.depth;
            // The file's metadata block is not part of what it gives.
            expand(run, file.text, file.meta_end, file_base, out);
            --run.depth;
            resolved.file->being_included = false;
        }
        pos = close + 2;
    }
    if (pos < text.size()) out.append(text.substr(pos));
}

// The folder `source`'s markers are found in, empty when nothing is transcluded, and
// where its metadata block ends.
std::string source_base(DString* source, const char* search_folder, const char* source_path,
                        size_t* meta_end) {
    std::optional<std::string> base_value;
    if (has_metadata(source, meta_end)) {
        CStringPtr value(orv_d_string_metavalue_for_key(source, "transclude base"));
        if (value) base_value = value.get();
    }
    return base_folder(search_folder, source_path, base_value ? &*base_value : nullptr);
}

void start(Run& run, const DString* source, short format, stack* parsed, stack* manifest) {
    run.format = format;
    run.manifest = manifest;
    run.in_manifest = ManifestIndex(manifest);
    run.budget = kIncludedPerSourceByte * source->length;
    if (parsed)
        for (size_t i = 0; i < parsed->size; ++i)
            if (parsed->item[i]) {
                run.ancestors.insert(
                    run.resolve(static_cast<const char*>(parsed->item[i])).identity);
                ++run.depth;
            }
}

// The first pass: every file is read and every path listed, and the text measured.
Assembled measure(Run& run, std::string_view text, size_t meta_end, const std::string& base) {
    Assembled measured{text, nullptr};
    measured.append(text.substr(0, meta_end));
    expand(run, text, meta_end, base, measured);
    return measured;
}

} // namespace

void orv_transclude_source(DString* source, const char* search_folder, const char* source_path,
                           short format, stack* parsed, stack* manifest) {
    if (!source) return;
    size_t meta_end = 0;
    const std::string base = source_base(source, search_folder, source_path, &meta_end);
    if (base.empty()) return;
    Run run;
    start(run, source, format, parsed, manifest);

    const std::string_view text = d_string_view(source);
    // The second pass, from the same state, cuts at the same place and writes.
    const size_t first_budget = run.budget;
    const auto first_counted = run.counted;
    const Assembled measured = measure(run, text, meta_end, base);
    if (!measured.copying) return; // nothing was replaced
    run.budget = first_budget;
    run.counted = first_counted;
    run.included = 0;
    run.cut_reported = false;

    DStringPtr assembled = make_d_string();
    if (!assembled) throw std::bad_alloc();
    d_string_reserve_exactly(assembled.get(), measured.length);
    Assembled out{text, assembled.get()};
    out.append(text.substr(0, meta_end));
    expand(run, text, meta_end, base, out);
    // The note takes the assembled buffer; its own text goes with the other.
    std::swap(source->text, assembled->text);
    std::swap(source->size, assembled->size);
    std::swap(source->length, assembled->length);
}

void list_transcluded_paths(DString* source, const char* search_folder, const char* source_path,
                            short format, stack* manifest) {
    if (!source || !manifest) return;
    size_t meta_end = 0;
    const std::string base = source_base(source, search_folder, source_path, &meta_end);
    if (base.empty()) return;
    Run run;
    start(run, source, format, nullptr, manifest);
    measure(run, d_string_view(source), meta_end, base);
}

void orv_prepend_orv_header(DString* source) {
    if (!source) return;
    size_t end = 0;
    if (!orv_d_string_has_metadata(source, &end)) return;
    CStringPtr value(orv_d_string_metavalue_for_key(source, "orvheader"));
    if (!value) return;
    std::string insert = "\n\n";
    insert += value.get();
    d_string_insert_c_array(source, end, insert.data(), insert.size());
}

void orv_append_orv_footer(DString* source) {
    if (!source) return;
    CStringPtr value(orv_d_string_metavalue_for_key(source, "orvfooter"));
    if (!value) return;
    d_string_append(source, "\n\n");
    d_string_append(source, value.get());
}
