// SPDX-License-Identifier: MIT
// Test helper: the real notes of the shared corpus (the folder in ZEPHNOTE_CORPUS,
// which every test program sets), as sorted paths of its Markdown files.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

inline std::filesystem::path corpus_dir() {
    if (const char* env = std::getenv("ZEPHNOTE_CORPUS")) return env;
    return std::filesystem::path("..") / ".." / "shared" / "corpus";
}

// Empty when the corpus is not there.
inline std::vector<std::filesystem::path> corpus_notes() {
    std::vector<std::filesystem::path> notes;
    const std::filesystem::path dir = corpus_dir();
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) return notes;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, ec))
        if (entry.is_regular_file() && entry.path().extension() == ".md")
            notes.push_back(entry.path());
    std::sort(notes.begin(), notes.end());
    return notes;
}
