// SPDX-License-Identifier: MIT
#include "search/note_kind.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace zephnote::search {

namespace {

// Extensions of the plain-text formats a notebook holds.
constexpr std::array<std::string_view, 24> kTextExtensions = {
    "md",   "markdown", "mdown", "mkd",  "mmd",   "txt",  "text",  "taskpaper",
    "org",  "rst",      "tex",   "html", "htm",   "css",  "js",    "json",
    "xml",  "yaml",     "yml",   "csv",  "opml",  "fountain", "textbundle", "log"};

// How much of an extension-less file is looked at to call it text.
constexpr size_t kSniffBytes = 4096;

// Gives "md" for "a/B.MD" and an empty string where there is no extension. A dot before the last
// slash belongs to a folder, so "a.b/c" has none.
std::string lower_extension(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    if (dot == (slash == std::string::npos ? 0 : slash + 1)) return {}; // ".name"
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool valid_utf8_prefix(const unsigned char* p, size_t n) {
    size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c == 0) return false;
        // The lead byte's high bits give the length: 0xC3 >> 5 is 6, so 2 bytes; 0xE2 >> 4 is 14,
        // so 3. A continuation byte in lead position gets 0 and is refused.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0) return false;
        // With n at 4096, a 3-byte character starting at 4094 would end at 4097, so its missing
        // byte is not held against the file.
        if (i + len > n) return true; // cut by the sniff window
        for (size_t j = 1; j < len; ++j)
            if ((p[i + j] & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

bool looks_like_text(const std::string& path) {
    // Without O_NONBLOCK, opening a FIFO that has no writer would wait for one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    unsigned char buffer[kSniffBytes];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    // An empty file reads 0 bytes and counts as text. The sign is tested before the cast, which
    // would turn -1 into a huge length.
    return n >= 0 && valid_utf8_prefix(buffer, static_cast<size_t>(n));
}

// Bytes from 0x80 up count as tag characters, so a letter of several UTF-8 bytes is never split.
bool tag_char(unsigned char c) {
    return c >= 0x80 || std::isalnum(c) || c == '-' || c == '_' || c == '/';
}

// Strips blanks at both ends, then one leading "#", so "tags: #work, home" gives "work" and
// "home".
std::string trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    if (!s.empty() && s.front() == '#') s.remove_prefix(1);
    return std::string(s);
}

void metadata_tags(std::string_view text, std::set<std::string>& tags) {
    // The metadata block: "key: value" lines from the first line to the first blank one.
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const size_t colon = line.find(':');
        // A line without a colon ends the block as a blank one does, so a note that opens with
        // plain prose gives no metadata tags.
        if (line.empty() || colon == std::string_view::npos) return;
        std::string name(line.substr(0, colon));
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (trimmed(name) == "tags") {
            std::string_view values = line.substr(colon + 1);
            while (!values.empty()) {
                const size_t comma = values.find(',');
                // Without a comma, substr takes the rest of the line, and the loop ends after this
                // value.
                std::string tag = trimmed(values.substr(0, comma));
                if (!tag.empty()) tags.insert(std::move(tag));
                if (comma == std::string_view::npos) break;
                values.remove_prefix(comma + 1);
            }
        }
        // After a last line with no newline this is one past the text's size, which ends the loop.
        pos = end + 1;
    }
}

} // namespace

// The name decides first; the file is opened only when it has no extension, so an unknown one such
// as "a.xyz" is other without any read.
NoteKind note_kind_for_path(const std::string& path) {
    const std::string ext = lower_extension(path);
    if (ext == "pdf") return NoteKind::pdf;
    if (ext == "itmz") return NoteKind::mind_map;
    if (std::find(kTextExtensions.begin(), kTextExtensions.end(), ext) != kTextExtensions.end())
        return NoteKind::text;
    if (ext.empty() && looks_like_text(path)) return NoteKind::text;
    return NoteKind::other;
}

// Both sources fill one set, so a tag found twice is kept once; case is not folded, so "Work" and
// "work" stay two tags.
std::set<std::string> tags_in_text(std::string_view text) {
    std::set<std::string> tags;
    metadata_tags(text, tags);
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        if (p[i] != '#') continue;
        // A "#" inside a word or a link, as in "page#part", starts no tag.
        if (i > 0 && !std::isspace(p[i - 1])) continue;
        size_t j = i + 1;
        while (j < n && tag_char(p[j])) ++j;
        // "#" alone, a heading's "## " and a number like "#1" are not tags.
        if (j > i + 1 && !std::isdigit(p[i + 1])) tags.emplace(text.substr(i + 1, j - i - 1));
        // Resumes at the last character taken, as the loop adds one: for "#ab c" j is 3, i becomes
        // 2 and the scan goes on at 3.
        i = j - 1 < i ? i : j - 1;
    }
    return tags;
}

} // namespace zephnote::search
