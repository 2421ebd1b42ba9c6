// SPDX-License-Identifier: MIT
// Pins the HTML of the corpus and of our own notes, note by note and all notes joined
// into one text, under two sets of extensions: one digest per note and set, compared
// with the digests recorded in digests/, so that a change names the notes whose HTML
// changed. Changes meant to make conversion faster must leave these digests as they
// are; a change of the output itself must record them anew on purpose (see
// digest_table.h).
#include "processor/d_string.h"
#include "processor/file.h"
#include "processor/orvelle.h"
#include "processor/tests/corpus_files.h"
#include "processor/tests/digest_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// FNV-1a over bytes.
struct Digest {
    uint64_t value = 1469598103934665603ull;
    void add(std::string_view bytes) {
        for (unsigned char c : bytes) {
            value ^= c;
            value *= 1099511628211ull;
        }
    }
};

void add_html(Digest& d, const std::string& text, uint64_t extensions) {
    DStringPtr html(orv_string_convert_to_data(text.c_str(), extensions, EXPORT_HTML, 0, nullptr));
    d.add(html ? std::string_view(html->text, html->length) : std::string_view("\xff(null)"));
    d.add(std::string_view("\0", 1)); // ends this output
}

uint64_t html_digest(const std::string& text, uint64_t extensions) {
    Digest d;
    add_html(d, text, extensions);
    return d.value;
}

const uint64_t kExtensionSets[] = {0, EXT_NOTES | EXT_CRITIC | EXT_SMART};

// One digest per note and set of extensions, and one for all the notes joined.
DigestTable html_digests(const std::filesystem::path& dir) {
    DigestTable table;
    for (uint64_t extensions : kExtensionSets)
        table.columns.push_back(std::to_string(extensions));
    std::string all;
    for (const auto& path : notes_in(dir)) {
        DStringPtr text(scan_file(path.c_str()));
        const std::string note = text ? std::string(text->text, text->length) : std::string();
        all += note;
        std::vector<uint64_t>& digests =
            table.rows[std::filesystem::relative(path, dir).generic_string()];
        for (uint64_t extensions : kExtensionSets)
            digests.push_back(html_digest(note, extensions));
    }
    for (uint64_t extensions : kExtensionSets)
        table.rows[kJoinedRow].push_back(html_digest(all, extensions));
    return table;
}

TEST(HtmlDigest, CorpusHtmlIsUnchanged) {
    if (corpus_notes().empty()) GTEST_SKIP() << kNoCorpusSkip;
    check_digest_table("corpus_html", html_digests(corpus_dir()), false, "HTML");
}

TEST(HtmlDigest, OwnNotesHtmlIsUnchanged) {
    check_digest_table("own_notes_html", html_digests(own_notes_dir()), true, "HTML");
}

} // namespace
