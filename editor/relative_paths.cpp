// SPDX-License-Identifier: MIT
#include "editor/relative_paths.h"

#include <cstdio>
#include <sys/stat.h>
#include <vector>

namespace editor {
namespace {

// A path shorter than this is a root ("/") or nothing: no folder lies above it.
constexpr size_t kShortestFolderPath = 2;

// Follows symbolic links and accepts files as well as folders; any stat failure counts as absent.
bool itemExists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

// Compares bytes, not components, so the result can end inside a name: "/a/notes" and "/a/north"
// share the 5 bytes of "/a/no".
size_t commonPrefixLength(std::string_view a, std::string_view b) {
    size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n])
        ++n;
    return n;
}

// Counts the starts of names, so repeated or trailing slashes add nothing: "a//b/" has 2.
size_t componentCount(std::string_view path) {
    size_t count = 0;
    bool inComponent = false;
    for (char c : path) {
        if (c == '/') {
            inComponent = false;
        } else if (!inComponent) {
            inComponent = true;
            ++count;
        }
    }
    return count;
}

} // namespace

std::string standardizedPath(std::string_view path) {
    if (path.empty())
        return {};
    const bool absolute = path.front() == '/';
    std::vector<std::string_view> parts;
    size_t pos = 0;
    // The bound includes the end itself: a path ending in "/" yields one last empty part, dropped
    // like those between doubled slashes.
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string_view::npos)
            slash = path.size();
        std::string_view part = path.substr(pos, slash - pos);
        if (part.empty() || part == ".") {
            // nothing to keep
        } else if (part == "..") {
            // Above the root ".." vanishes, so "/a/../../b" gives "/b"; a relative "a/../../b"
            // keeps the unresolved step and gives "../b".
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part); // a relative path keeps what it cannot resolve
        } else {
            parts.push_back(part);
        }
        pos = slash + 1;
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += '/';
        out += parts[i];
    }
    return out;
}

std::string pathByDeletingLastComponent(std::string_view path) {
    // Trailing slashes go first, so "/a/b//" gives "/a", but a lone "/" is kept and gives itself.
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    if (slash == 0)
        return "/";
    return std::string(path.substr(0, slash));
}

std::optional<std::string> parentFolderOfPath(const std::optional<std::string>& a,
                                              const std::optional<std::string>& b) {
    if (!a)
        return b;
    if (!b || *b == *a)
        return pathByDeletingLastComponent(*a);

    // The shared prefix is only a first guess: "/p/notebook/x" and "/p/note/y" give "/p/note",
    // which the loop rejects and shortens to "/p".
    std::string candidate = a->substr(0, commonPrefixLength(*a, *b));
    if (candidate.size() < kShortestFolderPath)
        return candidate;
    for (;;) {
        if (candidate.size() > 1 && candidate.back() == '/')
            candidate.pop_back();
        // A folder counts only when it is a whole component of `a`: "/p/note" is
        // not the folder of "/p/notebook/x" even when it exists.
        if (itemExists(candidate) && candidate.size() < a->size() && (*a)[candidate.size()] == '/')
            return candidate;
        // Each pass drops a component, so the loop ends at "/" or an empty string even when no
        // candidate exists.
        candidate = pathByDeletingLastComponent(candidate);
        if (candidate.size() < kShortestFolderPath)
            return candidate;
    }
}

std::optional<std::string> relativePathTo(const std::optional<std::string>& target,
                                          const std::optional<std::string>& origin,
                                          int16_t debugLevel) {
    if (!target || !origin)
        return std::nullopt;
    // Both paths are tidied before they are compared, since the common prefix is found byte by
    // byte and "/p/./a" would part from "/p/a" too early.
    const std::string t = standardizedPath(*target);
    const std::string o = standardizedPath(*origin);
    // The added slash makes parent.size() cover the separator too, so the cut below starts at a
    // name; for the root it would be doubled, hence the next test.
    std::string parent = standardizedPath(parentFolderOfPath(t, o).value_or("")) + "/";
    if (parent == "//")
        parent = "/";

    std::string resolved = t.size() > parent.size() ? t.substr(parent.size()) : std::string();
    const bool debug = (debugLevel & 2) != 0;
    if (debug) {
        std::fprintf(stderr, "target: '%s'\n", t.c_str());
        std::fprintf(stderr, "origin: '%s'\n", o.c_str());
        std::fprintf(stderr, "parent '%s'\n", parent.c_str());
        std::fprintf(stderr, "resolved '%s'\n", resolved.c_str());
    }

    const std::string originFolder = pathByDeletingLastComponent(o);
    // The root needs its own test, because "/" plus "/" would never equal a parent of "/".
    if (originFolder + "/" == parent || (originFolder == "/" && parent == "/"))
        return "./" + resolved;
    if (originFolder.size() > parent.size()) {
        // For a note "/p/a/b/n.md", a target "/p/img/x.png" and the parent "/p/", the rest "a/b"
        // has 2 levels, giving "../../img/x.png".
        const size_t levels = componentCount(std::string_view(originFolder).substr(parent.size()));
        std::string ups;
        for (size_t i = 0; i < levels; ++i)
            ups += "../";
        resolved.insert(0, ups);
    }
    return resolved;
}

} // namespace editor
