// SPDX-License-Identifier: MIT
#include "search/note_keys.h"

#include <utf8proc.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace zephnote::search {

namespace {

// Turns file paths into note keys, relative to a notebook folder, and compares them byte by byte.
// The helper here works on the text of a path alone, folding "." and ".." and dropping trailing
// slashes; canonical_folder_path and canonical_key ask the file system first and fall back to it
// when that fails. Both meet in relative_key, so a folder should be canonical before canonical_key
// is given it: an unresolved link in it would not match the resolved parent.
std::string normal(std::string_view path) {
    std::string s = fs::path(std::string(path)).lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

} // namespace

std::string canonical_folder_path(std::string_view folder) {
    std::error_code ec;
    fs::path resolved = fs::canonical(fs::path(std::string(folder)), ec);
    return ec ? normal(folder) : normal(resolved.string());
}

std::optional<std::string> relative_key(std::string_view folder, std::string_view path) {
    if (folder.empty() || path.empty()) return std::nullopt;
    const std::string f = normal(folder);
    const std::string p = normal(path);
    // The slash in the prefix keeps "/notes old/a" out of "/notes". Root already ends in one, and
    // "//" would match no normalised path.
    const std::string prefix = f == "/" ? f : f + "/";
    if (p.size() <= prefix.size() || p.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    return p.substr(prefix.size());
}

std::string absolute_path(std::string_view folder, std::string_view key) {
    std::string s(folder);
    if (s.empty() || s.back() != '/') s += '/';
    s.append(key);
    return s;
}

std::optional<std::string> canonical_key(std::string_view folder, std::string_view path) {
    if (folder.empty() || path.empty()) return std::nullopt;
    const fs::path p = fs::path(normal(path));
    std::error_code ec;
    // Only the parent is resolved; resolving the whole path would give a linked note its target's
    // key.
    fs::path parent = fs::canonical(p.parent_path(), ec);
    if (ec) return relative_key(folder, p.string());
    return relative_key(folder, (parent / p.filename()).string());
}

std::string cleaned_ubiquitous_path(std::string_view key) {
    constexpr std::string_view kPlaceholder = ".icloud";
    if (key.size() <= kPlaceholder.size() || !key.ends_with(kPlaceholder)) return std::string(key);
    const size_t slash = key.rfind('/');
    const size_t name = slash == std::string_view::npos ? 0 : slash + 1;
    // For "a/.b.txt.icloud" name is 2 and file is ".b.txt", which gives "a/b.txt".
    std::string_view file = key.substr(name, key.size() - name - kPlaceholder.size());
    if (file.size() < 2) return std::string(key);
    std::string out(key.substr(0, name));
    out.append(file.substr(1));
    return out;
}

std::string precomposed(std::string_view name) {
    utf8proc_uint8_t* composed = nullptr;
    const utf8proc_ssize_t length =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(name.data()),
                     static_cast<utf8proc_ssize_t>(name.size()), &composed,
                     static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    // On an error utf8proc leaves no buffer to free; on success the caller owns it.
    if (length < 0) return std::string(name);
    std::string out(reinterpret_cast<const char*>(composed), static_cast<size_t>(length));
    std::free(composed);
    return out;
}

bool key_is_in_folder(std::string_view key, std::string_view folder_key) {
    if (!key.starts_with(folder_key)) return false;
    return key.size() == folder_key.size() || key[folder_key.size()] == '/';
}

} // namespace zephnote::search
