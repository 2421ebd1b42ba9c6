// SPDX-License-Identifier: MIT
// Every pathological shape converted to every format, at two sizes: each conversion
// ends, what it writes stays within a multiple of the note, and it grows no faster
// than the note does (how the time grows is measured by the benchmarks, not here).
#include "processor/d_string.h"
#include "processor/limits.h"
#include "processor/orvelle.h"
#include "testsupport/pathological_notes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using pathological::Shape;

constexpr uint64_t kExtensions = EXT_NOTES | EXT_SMART | EXT_CRITIC;
// Four times apart: output that grows with the square of the note shows as sixteen
// times more, far past the four that a linear conversion gives.
constexpr size_t kSmallNote = 4 << 10;
constexpr size_t kLargeNote = 4 * kSmallNote;
// What a conversion may write whatever the note: the references' allowance (tables of
// contents, expansions) plus what a complete document or a package always carries.
constexpr size_t kFixedBytes = kExpansionFloor + (256 << 10);
// Markup per note byte: the worst shape is a footnote nested in a footnote every three
// bytes, each written as a note of its own with its markup (about 110 bytes a byte in
// flat OpenDocument).
constexpr size_t kBytesPerNoteByte = 128;

constexpr unsigned kFormats = EXPORT_HTML_ASSETS + 1;

size_t written(const std::string& note, unsigned format) {
    DStringPtr out(orv_string_convert_to_data(note.c_str(), kExtensions,
                                              static_cast<unsigned short>(format), 0, nullptr));
    return out ? out->length : 0;
}

class PathologicalNotes : public testing::TestWithParam<Shape> {};

TEST_P(PathologicalNotes, EveryFormatWritesInProportionToTheNote) {
    const Shape& shape = GetParam();
    const std::string small = shape.make(kSmallNote);
    const std::string large = shape.make(kLargeNote);
    for (unsigned format = 0; format < kFormats; ++format) {
        const size_t small_out = written(small, format);
        const size_t large_out = written(large, format);
        EXPECT_LE(large_out, kFixedBytes + kBytesPerNoteByte * large.size())
            << "format " << format;
        // Linear output a + b*n at four times the note is under four times the output;
        // the slack covers the references' allowance being reached in between.
        EXPECT_LE(large_out, 4 * small_out + kBytesPerNoteByte * small.size() + kExpansionFloor)
            << "format " << format << ": " << small_out << " bytes for " << small.size()
            << ", " << large_out << " for " << large.size();
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, PathologicalNotes, testing::ValuesIn(pathological::kShapes),
                         [](const testing::TestParamInfo<Shape>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
