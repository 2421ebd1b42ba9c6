// SPDX-License-Identifier: MIT
// The real notes every benchmark measures: the Markdown files of the shared corpus
// (folder in ZEPHNOTE_CORPUS), read once, in path order so runs are comparable.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Every .md file's text; empty when the corpus is not there.
inline const std::vector<std::string>& corpus_notes() {
    static const std::vector<std::string> notes = [] {
        std::vector<std::string> texts;
        const char* dir = std::getenv("ZEPHNOTE_CORPUS");
        std::error_code ec;
        if (!dir || !std::filesystem::is_directory(dir, ec)) return texts;
        std::vector<std::filesystem::path> paths;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, ec))
            if (entry.is_regular_file() && entry.path().extension() == ".md")
                paths.push_back(entry.path());
        std::sort(paths.begin(), paths.end());
        for (const auto& path : paths) {
            std::ifstream in(path, std::ios::binary);
            std::ostringstream buffer;
            buffer << in.rdbuf();
            if (!buffer.str().empty()) texts.push_back(buffer.str());
        }
        return texts;
    }();
    return notes;
}

// Notes joined, each followed by a line feed, until at least `bytes` are there
// (all of them when `bytes` is 0); empty when the corpus is not there.
inline std::string corpus_joined(size_t bytes = 0) {
    std::string all;
    for (const std::string& note : corpus_notes()) {
        if (bytes && all.size() >= bytes) break;
        all += note;
        all += '\n';
    }
    return all;
}

// Notes repeated up to `size` bytes and cut back to a character boundary; `fallback`
// repeated instead when the corpus is not there.
inline std::string corpus_text_of_size(size_t size, const std::string& fallback) {
    std::string text = corpus_joined(size);
    if (text.empty()) text = fallback;
    while (text.size() < size)
        text += text.substr(0, size - text.size());
    text.resize(size);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
        text.pop_back();
    if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
    return text;
}

// About 1 MB of notes for the parse benchmarks; a synthetic note of every block kind
// when the corpus is not there.
inline const std::string& corpus_megabyte() {
    static const std::string text = [] {
        std::string all = corpus_joined(1u << 20);
        if (all.empty())
            for (int i = 0; i < 10000; ++i)
                all += "## Head ##\n\n- item with *emphasis* and [a link](http://x.org)\n"
                       "1. number | cell\n\n    code\n> quote &amp; more\n";
        return all;
    }();
    return text;
}
