// SPDX-License-Identifier: MIT
// Every note of the corpus and of our own set converts to LaTeX, Beamer and
// Memoir without a crash, a leak or an out-of-bounds read (under the
// sanitizers), and meets no token type the writers have no rule for.
#include "processor/converter.h"
#include "processor/file.h"
#include "processor/orvelle.h"
#include "processor/tests/corpus_files.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LatexCorpus, EveryNoteConvertsToEachLatexFormat) {
    const auto notes = test_notes();
    ASSERT_FALSE(notes.empty());
    std::string messages;
    orv::Converter converter([&](std::string_view m) { messages += m; });
    int conversions = 0;
    for (const auto& path : notes) {
        DStringPtr text(scan_file(path.c_str()));
        ASSERT_TRUE(text) << path;
        const std::string note(text->text, text->length);
        for (unsigned short format : {EXPORT_LATEX, EXPORT_BEAMER, EXPORT_MEMOIR}) {
            for (uint64_t extensions : {uint64_t{EXT_NOTES | EXT_SMART | EXT_CRITIC},
                                        uint64_t{EXT_COMPLETE | EXT_NOTES | EXT_RANDOM_LABELS},
                                        uint64_t{EXT_COMPATIBILITY}}) {
                testing::internal::CaptureStderr(); // descriptions of unknown tokens
                const orv::Output out = converter.convert(note, extensions, format);
                testing::internal::GetCapturedStderr();
                EXPECT_TRUE(out.ok) << path << " format " << format << ": " << out.message;
                EXPECT_EQ(messages, "") << path << " format " << format;
                messages.clear();
                ++conversions;
            }
        }
    }
    if (corpus_notes().empty()) GTEST_SKIP() << kNoCorpusSkip << " (own notes only)";
    RecordProperty("conversions", conversions);
}

} // namespace
