// SPDX-License-Identifier: MIT
// What converting a transcluded note holds at its peak: the text its inclusions add,
// which the parser reads whole, once, and little more, within ten times the note and
// its files as for any note. Twenty files each including the next twice would add a
// million copies of the last; the allowance cuts them off. Each size is measured in a
// fresh process (this program run again), as ConversionPeaks measures, less the pages
// of code and tables the conversion touched first, which every process running them
// shares.
#include "processor/converter.h"
#include "processor/orvelle.h"
#include "processor/tests/doubling_files.h"
#include "processor/tests/temp_folder.h"
#include "processor/transclude.h"
#include "testsupport/process_status.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kSizeVariable = "ZEPHNOTE_INCLUSION_PEAK_BYTES";
// What any conversion may hold of its own for each byte of the note and its files: here
// the text the inclusions add, once, and the parse's memory for it (about twice its
// largest paragraph). Some 72 KB at 10 KB, since the paragraph's text is handed on in
// pieces rather than copied whole into the document's buffer (96-104 before).
constexpr size_t kHeldPerNamedByte = 8;
constexpr size_t kSizes[] = {size_t{10} << 10, size_t{100} << 10, size_t{1} << 20};

// Run again by the test below with a size in the environment: converts a note of the
// doubling files and prints "peak <KB added at the peak> <KB of them code> <bytes of
// the note and its files>".
TEST(TransclusionPeaks, OneSizeInAFreshProcess) {
    const char* size = getenv(kSizeVariable.data());
    if (!size) GTEST_SKIP() << "run by TransclusionPeaks.HoldTenTimesTheFilesAtMost";
    const size_t bytes = strtoul(size, nullptr, 10);
    TempFolder t;
    const std::string note = "{{f0.md}}\n";
    const size_t named = write_doubling_files(t, bytes - note.size()) + note.size();
    orv::Converter converter;
    const PeakWatch watch;
    DStringPtr source = make_d_string(note.c_str());
    orv_transclude_source(source.get(), t.folder().c_str(), nullptr, EXPORT_HTML, nullptr, nullptr);
    size_t document = 0;
    const orv::Output out = converter.convert(
        *source,
        [&document](std::string_view piece) {
            document += piece.size();
            return true;
        },
        EXT_NOTES | EXT_SMART, EXPORT_HTML);
    ASSERT_TRUE(out.ok);
    ASSERT_GT(document, named); // the inclusions made it this large
    printf("peak %ld %ld %zu\n", watch.peak_kb(), watch.code_kb(), named);
}

TEST(TransclusionPeaks, HoldTenTimesTheFilesAtMost) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator holds what the program frees";
#endif
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    for (const size_t bytes : kSizes) {
        const std::string command = std::string(kSizeVariable) + "=" + std::to_string(bytes) +
                                    " '" + self +
                                    "' --gtest_filter=TransclusionPeaks.OneSizeInAFreshProcess";
        FILE* child = popen(command.c_str(), "r");
        ASSERT_NE(child, nullptr);
        long peak_kb = -1;
        long code_kb = 0;
        size_t named = 0;
        char line[512];
        while (fgets(line, sizeof line, child))
            if (strncmp(line, "peak ", 5) == 0)
                sscanf(line + 5, "%ld %ld %zu", &peak_kb, &code_kb, &named);
        ASSERT_EQ(pclose(child), 0) << bytes;
        ASSERT_GT(peak_kb, 0) << bytes;
        const double held = static_cast<double>(peak_kb - code_kb) * 1024;
        EXPECT_LE(held, static_cast<double>(kHeldPerNamedByte * named))
            << bytes << " bytes of files: " << held / static_cast<double>(named)
            << " times the note and its files";
    }
}

} // namespace
