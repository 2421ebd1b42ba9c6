// SPDX-License-Identifier: MIT
#include "processor/transclude.h"

#include "processor/file.h"
#include "processor/orvelle.h"
#include "processor/scanners.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr size_t MAX_MARKER_NAME = 999;
constexpr size_t MAX_TRANSCLUDE_DEPTH = 1000;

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

// Identity of a file for cycle checks: its resolved path, so that every
// spelling of one file compares equal; the text itself when it cannot be resolved.
std::string canonical_path(const std::string& path) {
    CStringPtr real(realpath(path.c_str(), nullptr));
    return real ? std::string(real.get()) : path;
}

// Only regular files are read: a FIFO or a device would block or never end.
DString* read_regular_file(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    return scan_file(path.c_str());
}

bool manifest_holds(stack* manifest, const std::string& path) {
    for (size_t i = 0; i < manifest->size; ++i)
        if (path == static_cast<const char*>(manifest->item[i])) return true;
    return false;
}

// A text whose first line is no metadata line has no metadata block; checking
// that first spares building an engine for every included file.
bool has_metadata(DString* text, size_t* end) {
    *end = 0;
    return scan_meta_line(text->text) && orv_d_string_has_metadata(text, end);
}

std::string base_folder(DString* source, const char* search_folder, const char* source_path) {
    std::string base;
    if (search_folder) {
        CStringPtr joined(path_from_dir_base(search_folder, ""));
        if (joined) base = joined.get();
    }
    size_t meta_end = 0;
    CStringPtr value(has_metadata(source, &meta_end)
                         ? orv_d_string_metavalue_for_key(source, "transclude base")
                         : nullptr);
    if (value) {
        char* folder = nullptr;
        if (source_path) split_path_file(&folder, nullptr, source_path);
        CStringPtr own_folder(folder);
        const char* dir = own_folder && *own_folder ? own_folder.get() : search_folder;
        CStringPtr joined(dir ? path_from_dir_base(dir, value.get()) : strdup(value.get()));
        if (joined) {
            base = joined.get();
            if (!base.empty() && base.back() != '/') base += '/';
        }
    }
    return base;
}

void transclude_level(DString* source, const char* search_folder, const char* source_path,
                      short format, std::vector<std::string>& ancestors, stack* manifest) {
    const std::string base = base_folder(source, search_folder, source_path);
    if (base.empty()) return;

    size_t meta_end = 0;
    has_metadata(source, &meta_end);
    size_t pos = meta_end;
    while (pos < source->length) {
        const std::string_view text = d_string_view(source);
        const size_t open = text.find("{{", pos);
        if (open == std::string_view::npos) break;
        const size_t close = text.find("}}", open + 2);
        if (close == std::string_view::npos) break;
        if (close - open > MAX_MARKER_NAME) {
            pos = open + 2;
            continue;
        }
        std::string name(text.substr(open + 2, close - open - 2));
        if (name == "TOC") {
            pos = close + 2;
            continue;
        }
        std::string path = name[0] == '/' ? name : base + name;
        if (format != EXPORT_ORV_SOURCE && name.size() > 1 && name.ends_with(".*")) {
            path.resize(path.size() - 2);
            path += extension_for_format(format);
        }

        const std::string identity = canonical_path(path);
        if (ancestors.size() >= MAX_TRANSCLUDE_DEPTH ||
            std::find(ancestors.begin(), ancestors.end(), identity) != ancestors.end()) {
            pos = open + 2; // a file never includes itself or an includer
            continue;
        }
        if (manifest && !manifest_holds(manifest, path)) stack_push(manifest, strdup(path.c_str()));

        DStringPtr file(read_regular_file(path));
        if (!file) {
            pos = open + 2;
            continue;
        }
        d_string_erase(source, open, close + 2 - open);
        ancestors.push_back(identity);
        transclude_level(file.get(), base.c_str(), path.c_str(), format, ancestors, manifest);
        ancestors.pop_back();
        size_t file_meta_end = 0;
        if (has_metadata(file.get(), &file_meta_end)) d_string_erase(file.get(), 0, file_meta_end);
        d_string_insert_c_array(source, open, file->text, file->length);
        pos = open + file->length;
    }
}

} // namespace

void orv_transclude_source(DString* source, const char* search_folder, const char* source_path,
                           short format, stack* parsed, stack* manifest) {
    if (!source) return;
    std::vector<std::string> ancestors;
    if (parsed)
        for (size_t i = 0; i < parsed->size; ++i)
            if (parsed->item[i])
                ancestors.push_back(canonical_path(static_cast<const char*>(parsed->item[i])));
    transclude_level(source, search_folder, source_path, format, ancestors, manifest);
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
