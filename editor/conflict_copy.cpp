// SPDX-License-Identifier: MIT
#include "editor/conflict_copy.h"

#include <cerrno>
#include <cstdio>
#include <string>

namespace fs = std::filesystem;

namespace editor {

namespace {

// More copies of one note than anyone keeps: past it the last name is answered, and
// writing there refuses to replace the file.
constexpr int kMostCopies = 1000;

} // namespace

fs::path conflictCopyPath(const fs::path& note) {
    const std::string stem = note.stem().string();
    const std::string extension = note.extension().string();
    fs::path candidate;
    for (int number = 1; number <= kMostCopies; ++number) {
        const std::string suffix = number == 1 ? " (other version)" : " (other version " + std::to_string(number) + ")";
        candidate = note.parent_path() / (stem + suffix + extension);
        std::error_code error;
        if (!fs::exists(fs::symlink_status(candidate, error))) break;
    }
    return candidate;
}

std::error_code writeConflictCopy(const fs::path& path, std::string_view text) {
    // "x": a file that appeared meanwhile is never overwritten.
    FILE* file = std::fopen(path.c_str(), "wx");
    if (!file) return {errno, std::generic_category()};
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const int writeError = errno;
    if (std::fclose(file) != 0) return {errno, std::generic_category()};
    return written ? std::error_code() : std::error_code(writeError, std::generic_category());
}

} // namespace editor
