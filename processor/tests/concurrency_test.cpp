// SPDX-License-Identifier: MIT
// Conversions on several threads at once share nothing that changes: each gives the
// output that the same conversion gives alone. Run under ThreadSanitizer too.
#include "processor/orvelle.h"
#include "processor/tests/corpus_files.h"
#include "processor/zip.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Every path that draws on a generator or a pool: random note numbers and header
// labels, an obfuscated e-mail address, nested quotes and list items (parsers of
// their own), a table and inline markup.
const char* const kNote = R"(# A title

Text with a note[^a] and another[^b], *emphasis*, **strong** and `code`.
Write to <me@example.org> or see <http://example.org>.

## A second header

> a quote
> > and a deeper one
> > - with a list item
> >   that goes on

1. one
2. two
    - nested *item*

| a | b |
|---|:-:|
| 1 | 2 |

[^a]: The first note.
[^b]: The second note, with [a link](http://example.org "title").
)";

constexpr uint64_t kExtensions =
    EXT_NOTES | EXT_SMART | EXT_CRITIC | EXT_RANDOM_FOOT | EXT_RANDOM_LABELS;

std::string convert(const std::string& text) {
    CStringPtr html(orv_string_convert(text.c_str(), kExtensions, EXPORT_HTML, 0));
    return html ? std::string(html.get()) : std::string("(null)");
}

// The flat OpenDocument text and the content of the package (whose members carry the
// time they were written).
std::string convert_opendocument(const std::string& text) {
    DStringPtr flat(orv_string_convert_to_data(text.c_str(), kExtensions, EXPORT_FODT, 0, "."));
    DStringPtr package(orv_string_convert_to_data(text.c_str(), kExtensions, EXPORT_ODT, 0, "."));
    DStringPtr content = make_d_string();
    if (!flat || !package ||
        !unzip_file_from_data(package->text, package->length, "content.xml", content.get()))
        return "(null)";
    return std::string(d_string_view(flat.get())) + std::string(d_string_view(content.get()));
}

template <class Convert> void eight_threads_give_what_one_gives(Convert&& convert) {
    std::vector<std::string> notes{kNote};
    // A few real notes too, when the corpus is there.
    const auto paths = corpus_notes();
    for (size_t i = 0; i < paths.size() && notes.size() < 6; i += paths.size() / 5 + 1) {
        std::ifstream in(paths[i], std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        notes.push_back(text.str());
    }
    std::vector<std::string> expected;
    for (const std::string& n : notes)
        expected.push_back(convert(n));
    ASSERT_NE(expected[0], "(null)");

    constexpr int kThreads = 8;
    constexpr int kRounds = 3;
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < kRounds; ++round)
                for (size_t n = 0; n < notes.size(); ++n)
                    if (convert(notes[n]) != expected[n]) ++mismatches[i];
        });
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < kThreads; ++i)
        EXPECT_EQ(mismatches[i], 0) << "thread " << i;
}

TEST(ConcurrentConversions, EightThreadsGiveWhatOneGives) {
    ASSERT_NE(convert(kNote).find("&#"), std::string::npos) << "the address is obfuscated";
    eight_threads_give_what_one_gives(convert);
}

TEST(ConcurrentConversions, EightThreadsWriteOpenDocumentAsOneDoes) {
    eight_threads_give_what_one_gives(convert_opendocument);
}

} // namespace
