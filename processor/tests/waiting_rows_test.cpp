// SPDX-License-Identifier: MIT
// Table rows in a tree for one HTML export: a row written from its bytes hands the
// output on as it goes, not once whole.
#include "processor/engine_state.h"
#include "processor/orvelle.h"
#include "processor/output_stream.h"
#include "processor/table_rows.h"
#include "processor/tests/one_export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// A sink that keeps the pieces' sizes and their bytes.
struct Pieces {
    std::vector<size_t> sizes;
    std::string all;
    output_sink sink() { return {&Pieces::put, this}; }
    static bool put(void* context, const char* bytes, size_t n) {
        auto* p = static_cast<Pieces*>(context);
        p->sizes.push_back(n);
        p->all.append(bytes, n);
        return true;
    }
};

// A row of thousands of cells written from its bytes (about 140 KB of HTML) is handed
// on a few cells at a time once the output holds the flush size, not past its end.
TEST(WaitingRows, ARowWrittenFromItsBytesIsHandedOnAsItIsWritten) {
    std::string row;
    while (row.size() < 8000)
        row += "|x";
    row += "|\n";
    const std::string table = "|a|b|\n|-|-|\n" + row + row + row;
    constexpr size_t kFlush = 4096;
    OrvEnginePtr e(orv_engine_create_with_string(table.c_str(), EXT_NOTES));
    e->state->tree_for_one_export = true; // as a conversion's: its rows are left unsplit
    Pieces pieces;
    ASSERT_TRUE(orv_engine_convert_to_sink(e.get(), EXPORT_HTML, nullptr, pieces.sink(), kFlush));
    d_string_free(e->source, true);
    EXPECT_EQ(pieces.all, convert_one_export(table, EXT_NOTES, EXPORT_HTML));
    ASSERT_GT(pieces.sizes.size(), 10u);
    // The last piece is the rest, handed on at the end; the others, the flush size and
    // the HTML of at most some 128 bytes of the row, 36 bytes a cell of two.
    EXPECT_LT(*std::max_element(pieces.sizes.begin(), pieces.sizes.end() - 1), kFlush + 3000);
}

} // namespace
