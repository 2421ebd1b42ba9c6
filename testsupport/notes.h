// SPDX-License-Identifier: MIT
// The notes that tests read. Real notes by others come from the shared corpus (the folder
// in ZEPHNOTE_CORPUS, which every test program sets to ../shared/corpus unless the caller
// chose one); a fresh clone has no such folder. Our own small set in testsupport/notes is
// always there, so the tests over notes still run on a fresh clone.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

// What a test that needs real notes says when it skips without them.
inline constexpr const char* kNoCorpusSkip = "set ZEPHNOTE_CORPUS to a folder of Markdown notes";

inline std::filesystem::path corpus_dir() {
    if (const char* env = std::getenv("ZEPHNOTE_CORPUS")) return env;
    return std::filesystem::path("..") / ".." / "shared" / "corpus";
}

inline std::filesystem::path own_notes_dir() {
    return ZEPHNOTE_OWN_NOTES;
}

// The Markdown files under a folder, sorted; empty when the folder is not there.
inline std::vector<std::filesystem::path> notes_in(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> notes;
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) return notes;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, ec))
        if (entry.is_regular_file() && entry.path().extension() == ".md")
            notes.push_back(entry.path());
    std::sort(notes.begin(), notes.end());
    return notes;
}

inline std::vector<std::filesystem::path> corpus_notes() {
    return notes_in(corpus_dir());
}
inline std::vector<std::filesystem::path> own_notes() {
    return notes_in(own_notes_dir());
}

// The corpus (when it is there) and then our own notes.
inline std::vector<std::filesystem::path> test_notes() {
    std::vector<std::filesystem::path> notes = corpus_notes();
    for (auto& note : own_notes())
        notes.push_back(std::move(note));
    return notes;
}
