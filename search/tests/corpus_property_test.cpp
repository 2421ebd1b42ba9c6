// SPDX-License-Identifier: MIT
// No false negatives on real notes: every query made of a note's own words, tags and
// phrases matches that note.
#include "search/bloom_query.h"
#include "search/bloom_words.h"
#include "testsupport/notes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utf8proc.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

bloom_config search_config(const char* dir) {
    return {9728, 17, 100, static_cast<double>(0.0002f), false, false, true, true, dir};
}

bool ascii_alnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A byte that surely ends a word on both sides: ASCII other than letters, digits,
// connectors and "#".
bool separator(unsigned char c) {
    return c < 0x80 && !ascii_alnum(c) && c != '-' && c != '_' && c != '#' && c != '"';
}

// Latin letters, precomposed: one word for the query scanner and for the index.
size_t latin_letter(const std::string& s, size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return 1;
    int32_t cp;
    const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                                    static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    if (n <= 0 || cp < 0xC0 || cp > 0x24F) return 0;
    const auto cat = utf8proc_category(cp);
    return (cat == UTF8PROC_CATEGORY_LU || cat == UTF8PROC_CATEGORY_LL) ? static_cast<size_t>(n)
                                                                        : 0;
}

struct Found {
    std::vector<std::string> words, tags, phrases;
};

// Words found independently of the index: runs of letters between plain separators.
Found find_terms(const std::string& text) {
    Found f;
    size_t i = 0;
    while (i < text.size()) {
        const bool at_start = i == 0 || separator(static_cast<unsigned char>(text[i - 1]));
        const bool tag = text[i] == '#' && at_start;
        const size_t begin = tag ? i + 1 : i;
        size_t j = begin;
        while (j < text.size()) {
            const size_t n = latin_letter(text, j);
            if (!n && !(tag && (text[j] == '-' || text[j] == '_'))) break;
            j += n ? n : 1;
        }
        const bool at_end = j == text.size() || separator(static_cast<unsigned char>(text[j]));
        if (j > begin && (at_start || tag) && at_end && j - begin < 60) {
            const std::string w = text.substr(begin, j - begin);
            if (tag) {
                // The query scanner skips a leading connector, so such tags are not
                // reachable by name.
                if (latin_letter(w, 0)) f.tags.push_back(w);
            } else if (w != "AND" && w != "OR" && w != "NOT")
                f.words.push_back(w);
        }
        i = j > i ? j : i + 1;
    }
    // Phrases: three words in a row with their spacing, no quotation marks inside.
    for (size_t p = 0; p + 40 < text.size() && f.phrases.size() < 20; p += text.size() / 17 + 1) {
        size_t s = p;
        while (s < text.size() && !separator(static_cast<unsigned char>(text[s])))
            s++;
        const size_t e = std::min(text.size(), s + 1 + 25);
        const std::string phrase = text.substr(s + 1, e - s - 1);
        if (phrase.size() > 3 && phrase.find('"') == std::string::npos &&
            phrase.find_first_not_of(" \n\t") != std::string::npos && latin_letter(phrase, 0) &&
            latin_letter(phrase, phrase.size() - 1))
            f.phrases.push_back(phrase);
    }
    return f;
}

bool valid_utf8_without_nul(const std::string& s) {
    if (s.find('\0') != std::string::npos) return false;
    utf8proc_uint8_t* out = nullptr;
    const auto n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                                static_cast<utf8proc_ssize_t>(s.size()), &out, UTF8PROC_STABLE);
    free(out);
    return n >= 0;
}

// Every query made of a note's own words matches it, for each note of a folder (the
// first 200); returns how many queries were tried.
size_t check_folder(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    if (files.size() > 200) files.resize(200);

    const std::string dir = folder.string();
    const bloom_config config = search_config(dir.c_str());
    std::mt19937 rng(1234);
    size_t tested = 0;
    for (const fs::path& path : files) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        std::string text = buffer.str();
        if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
        const std::string key = path.filename().string();
        BloomPtr filter(bloom_index_file(path.c_str(), nullptr, nullptr, config));
        EXPECT_TRUE(filter) << key;
        if (!filter) continue;
        const Found found = find_terms(text);
        auto pick = [&](const std::vector<std::string>& v) { return v[rng() % v.size()]; };

        std::vector<std::string> queries;
        for (int i = 0; i < 12 && !found.words.empty(); i++) {
            const std::string a = pick(found.words), b = pick(found.words);
            queries.push_back(a);
            queries.push_back(a + " " + b);
            queries.push_back("(" + a + " OR zqxjkvbw) AND " + b);
            queries.push_back("NOT (zqxjkvbw " + a + ") " + b);
        }
        for (const std::string& t : found.tags) {
            queries.push_back("#" + t);
            queries.push_back("tag:" + t);
        }
        if (valid_utf8_without_nul(text))
            for (const std::string& p : found.phrases)
                queries.push_back("\"" + p + "\"");

        for (const std::string& q : queries) {
            EXPECT_EQ(bloom_query_filter(filter.get(), q.c_str(), -1, key.c_str(), dir.c_str(),
                                         nullptr, config, -1),
                      1)
                << key << " / " << q;
            tested++;
        }

        // Whole notes are normalised character by character as utf8proc maps them whole.
        {
            utf8proc_uint8_t* mapped = nullptr;
            const auto n = utf8proc_map(
                reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                static_cast<utf8proc_ssize_t>(text.size()), &mapped,
                static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_DECOMPOSE |
                                               UTF8PROC_CASEFOLD | UTF8PROC_STRIPMARK));
            std::string normalised;
            const bool ok = bloom_words::normalise_word_bytes(text.data(), text.size(), normalised);
            EXPECT_EQ(ok, n >= 0) << key;
            if (ok && n >= 0)
                EXPECT_TRUE(normalised == std::string_view(reinterpret_cast<char*>(mapped),
                                                           static_cast<size_t>(n)))
                    << key;
            free(mapped);
        }

        // Index searches read a note for a phrase only when its filter holds the phrase's
        // words; that must never change an answer. Phrases cut anywhere in the note's text
        // (inside words too) and the same with a word changed.
        if (!valid_utf8_without_nul(text)) continue;
        auto boundary = [&](size_t i) {
            while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
                i++;
            return i;
        };
        for (int i = 0; i < 12 && text.size() > 8; i++) {
            const size_t start = boundary(rng() % (text.size() - 4));
            const size_t end = boundary(std::min(text.size(), start + 3 + rng() % 40));
            std::string phrase = text.substr(start, end - start);
            if (phrase.empty() || phrase.find('"') != std::string::npos) continue;
            for (const std::string& p : {phrase, phrase + "zq", "q" + phrase}) {
                const std::string q = "\"" + p + "\"";
                int answers[2];
                for (const bool narrowed : {false, true}) {
                    BloomCompiledQueryPtr c(bloom_query_compile(q.c_str(), -1, config, narrowed));
                    answers[narrowed] = bloom_query_compiled_test(
                        c.get(), bloom_view_of(*filter), key.c_str(), dir.c_str(), nullptr, -1);
                }
                EXPECT_EQ(answers[1], answers[0]) << key << " / " << q;
                tested++;
            }
        }
    }
    return tested;
}

TEST(CorpusProperty, QueriesOfANotesOwnWordsMatchIt) {
    const auto corpus = corpus_dir();
    if (!fs::is_directory(corpus)) GTEST_SKIP() << kNoCorpusSkip;
    EXPECT_GT(check_folder(corpus), 1000u);
}

TEST(CorpusProperty, QueriesOfOurOwnNotesWordsMatchThem) {
    EXPECT_GT(check_folder(own_notes_dir()), 300u);
}

} // namespace
