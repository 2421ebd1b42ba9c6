// SPDX-License-Identifier: MIT
// Digests recorded note by note, so that a changed output names the notes it changed.
// A table is a text file beside the tests: a header line with the column names (one per
// set of extensions), then one line per note: its path under the notes folder and one
// digest per column, in hexadecimal, separated by tabs. Setting ZEPHNOTE_RECORD_DIGESTS
// makes the digest tests write their tables instead of comparing them: that is how a
// change of the output meant on purpose is recorded.
#pragma once

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

struct DigestTable {
    std::vector<std::string> columns;
    std::map<std::string, std::vector<uint64_t>> rows; // by note
};

inline std::filesystem::path digest_table_path(const std::string& name) {
    return std::filesystem::path(ZEPHNOTE_SOURCE_DIR) / "processor" / "tests" / "digests" /
           (name + ".tsv");
}

inline bool recording_digests() {
    return std::getenv("ZEPHNOTE_RECORD_DIGESTS") != nullptr;
}

inline bool write_digest_table(const std::filesystem::path& path, const DigestTable& table) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "note";
    for (const std::string& column : table.columns)
        out << '\t' << column;
    out << '\n';
    for (const auto& [note, digests] : table.rows) {
        out << note;
        for (uint64_t d : digests) {
            char hex[17];
            std::snprintf(hex, sizeof hex, "%016" PRIx64, d);
            out << '\t' << hex;
        }
        out << '\n';
    }
    return static_cast<bool>(out);
}

// An empty table (no columns) when the file is missing or malformed.
inline DigestTable read_digest_table(const std::filesystem::path& path) {
    DigestTable table;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!std::getline(in, line)) return table;
    std::istringstream header(line);
    std::string field;
    std::getline(header, field, '\t'); // "note"
    while (std::getline(header, field, '\t'))
        table.columns.push_back(field);
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string note;
        std::getline(row, note, '\t');
        std::vector<uint64_t> digests;
        while (std::getline(row, field, '\t'))
            digests.push_back(std::strtoull(field.c_str(), nullptr, 16));
        if (digests.size() != table.columns.size()) return {};
        table.rows.emplace(note, std::move(digests));
    }
    return table;
}

// How the digests found differ from the recorded ones.
struct DigestChanges {
    std::vector<std::string> changed; // "note (column, column)" for each changed note
    std::vector<std::string> new_notes;
    std::vector<std::string> gone_notes;
    size_t compared = 0;
};

inline DigestChanges compare_digest_tables(const DigestTable& recorded, const DigestTable& found) {
    DigestChanges changes;
    for (const auto& [note, digests] : found.rows) {
        const auto it = recorded.rows.find(note);
        if (it == recorded.rows.end()) {
            changes.new_notes.push_back(note);
            continue;
        }
        ++changes.compared;
        std::string columns;
        for (size_t c = 0; c < digests.size() && c < it->second.size(); ++c)
            if (digests[c] != it->second[c])
                columns += (columns.empty() ? "" : ", ") + found.columns[c];
        if (!columns.empty()) changes.changed.push_back(note + " (" + columns + ")");
    }
    for (const auto& [note, digests] : recorded.rows)
        if (!found.rows.count(note)) changes.gone_notes.push_back(note);
    return changes;
}

// At most `most` names, one per line, then how many more there are.
inline std::string list_names(const std::vector<std::string>& names, size_t most = 40) {
    std::string list;
    for (size_t i = 0; i < names.size() && i < most; ++i)
        list += "\n  " + names[i];
    if (names.size() > most) list += "\n  ... and " + std::to_string(names.size() - most) + " more";
    return list;
}

// The row of a table that holds the digest of all its notes joined into one text.
inline constexpr const char* kJoinedRow = "(all notes joined)";

// Compares the digests found with the table recorded under `name` (or records them).
// Strict: the notes must be exactly those recorded (our own notes, which change only with
// the table). Otherwise (the shared corpus, which others change) notes added or removed
// are reported but only the notes in both are compared, and the joined row only when the
// notes are the same.
inline void check_digest_table(const std::string& name, DigestTable found, bool strict,
                               const char* what) {
    const std::filesystem::path path = digest_table_path(name);
    if (recording_digests()) {
        ASSERT_TRUE(write_digest_table(path, found)) << "cannot write " << path;
        std::cout << "recorded " << found.rows.size() << " rows in " << path << '\n';
        return;
    }
    DigestTable recorded = read_digest_table(path);
    ASSERT_FALSE(recorded.columns.empty())
        << "no digests recorded in " << path << "; record them with ZEPHNOTE_RECORD_DIGESTS=1";
    ASSERT_EQ(recorded.columns, found.columns)
        << "the sets of extensions differ from those recorded in " << path;
    DigestChanges changes = compare_digest_tables(recorded, found);
    const bool same_notes = changes.new_notes.empty() && changes.gone_notes.empty();
    if (strict) {
        EXPECT_TRUE(changes.new_notes.empty())
            << "notes without recorded digests in " << path << ":" << list_names(changes.new_notes);
        EXPECT_TRUE(changes.gone_notes.empty())
            << "notes recorded in " << path << " but not found:" << list_names(changes.gone_notes);
    } else if (!same_notes) {
        std::cout << "[   NOTE   ] the notes differ from those recorded in " << path << ": "
                  << changes.new_notes.size() << " new, " << changes.gone_notes.size()
                  << " gone (compared note by note; the joined text is not compared)"
                  << list_names(changes.gone_notes, 10) << '\n';
        std::erase_if(changes.changed,
                      [](const std::string& c) { return c.rfind(kJoinedRow, 0) == 0; });
    }
    EXPECT_GT(changes.compared, 0u) << "no note recorded in " << path << " was found";
    EXPECT_TRUE(changes.changed.empty())
        << changes.changed.size() << " of " << changes.compared << " compared changed their "
        << what << " (column: set of extensions); if that is meant, record the digests anew "
        << "with ZEPHNOTE_RECORD_DIGESTS=1:" << list_names(changes.changed);
}
