// SPDX-License-Identifier: MIT
// Pins the LaTeX, Beamer and Memoir output of the corpus and of our own notes, note
// by note: one digest per note and format, compared with the digests recorded in
// digests/, so that a change names the notes whose output changed. A change of the
// output meant on purpose records them anew (see digest_table.h).
#include "processor/d_string.h"
#include "processor/file.h"
#include "processor/orvelle.h"
#include "processor/tests/corpus_files.h"
#include "processor/tests/digest_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

// FNV-1a over the output's bytes.
uint64_t digest(std::string_view bytes) {
    uint64_t value = 1469598103934665603ull;
    for (unsigned char c : bytes) {
        value ^= c;
        value *= 1099511628211ull;
    }
    return value;
}

// The extensions that make the writers do the most: notes, CriticMarkup, smart
// typography and the document frame.
constexpr uint64_t kExtensions = EXT_COMPLETE | EXT_NOTES | EXT_CRITIC | EXT_SMART;

struct Format {
    unsigned short code;
    const char* column;
};
constexpr Format kFormats[] = {
    {EXPORT_LATEX, "latex"}, {EXPORT_BEAMER, "beamer"}, {EXPORT_MEMOIR, "memoir"}};

DigestTable latex_digests(const std::filesystem::path& dir) {
    DigestTable table;
    for (const Format& f : kFormats)
        table.columns.push_back(std::string(f.column) + " " + std::to_string(kExtensions));
    for (const auto& path : notes_in(dir)) {
        DStringPtr text(scan_file(path.c_str()));
        const std::string note = text ? std::string(text->text, text->length) : std::string();
        std::vector<uint64_t>& digests =
            table.rows[std::filesystem::relative(path, dir).generic_string()];
        for (const Format& f : kFormats) {
            DStringPtr out(
                orv_string_convert_to_data(note.c_str(), kExtensions, f.code, 0, nullptr));
            digests.push_back(digest(out ? std::string_view(out->text, out->length)
                                         : std::string_view("\xff(null)")));
        }
    }
    return table;
}

TEST(LatexDigest, CorpusLatexFamilyOutputIsUnchanged) {
    if (corpus_notes().empty()) GTEST_SKIP() << kNoCorpusSkip;
    check_digest_table("corpus_latex", latex_digests(corpus_dir()), false, "LaTeX output");
}

TEST(LatexDigest, OwnNotesLatexFamilyOutputIsUnchanged) {
    check_digest_table("own_notes_latex", latex_digests(own_notes_dir()), true, "LaTeX output");
}

} // namespace
