// SPDX-License-Identifier: MIT
// Pins the HTML of the whole corpus, note by note and joined into one text, under
// two sets of extensions, folded into one digest per case. Changes meant to make
// conversion faster must leave these digests as they are; a change of the output
// itself must update them on purpose.
#include "processor/d_string.h"
#include "processor/file.h"
#include "processor/orvelle.h"
#include "processor/ran_array.h"
#include "processor/tests/corpus_files.h"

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
    // Obfuscated e-mail addresses draw on the process's generator; a fixed start
    // makes each output independent of the conversions run before it.
    ran_start(314159L); // the seed a fresh process starts from
    DStringPtr html(orv_string_convert_to_data(text.c_str(), extensions, EXPORT_HTML, 0, nullptr));
    d.add(html ? std::string_view(html->text, html->length) : std::string_view("\xff(null)"));
    d.add(std::string_view("\0", 1)); // ends this output
}

struct Case {
    bool joined;
    uint64_t extensions;
    uint64_t expected;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << (c.joined ? "joined" : "note by note") << ", extensions " << c.extensions;
}

uint64_t corpus_digest(const Case& c) {
    Digest d;
    std::string all;
    for (const auto& path : corpus_notes()) {
        DStringPtr text(scan_file(path.c_str()));
        const std::string note = text ? std::string(text->text, text->length) : std::string();
        if (c.joined) {
            all += note;
            continue;
        }
        d.add(path.filename().string());
        add_html(d, note, c.extensions);
    }
    if (c.joined) add_html(d, all, c.extensions);
    return d.value;
}

class HtmlDigest : public testing::TestWithParam<Case> {};

TEST_P(HtmlDigest, CorpusHtmlIsUnchanged) {
    if (corpus_notes().empty()) GTEST_SKIP() << "no corpus notes at " << corpus_dir();
    const Case c = GetParam();
    EXPECT_EQ(corpus_digest(c), c.expected)
        << (c.joined ? "joined" : "note by note") << ", extensions " << c.extensions;
}

INSTANTIATE_TEST_SUITE_P(
    Extensions, HtmlDigest,
    testing::Values(Case{false, 0, 9943006106432316384ull}, Case{true, 0, 1370733250311655214ull},
                    Case{false, EXT_NOTES | EXT_CRITIC | EXT_SMART, 14202283015503914140ull},
                    Case{true, EXT_NOTES | EXT_CRITIC | EXT_SMART, 14313634463162669366ull}));

} // namespace
