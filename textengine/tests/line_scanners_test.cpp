// SPDX-License-Identifier: MIT
#include "textengine/line_scanners.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs each line scanner on short inputs and compares the number of bytes it reports, where 0
// means no match. A row pairs a scanner with its name, an input and the expected count, and one
// test walks the whole table, so a new case needs only a new row.
struct ScanRow {
    size_t (*scanner)(const char*);
    const char* name;
    std::string input;
    size_t expected;
};

// The input must be a string literal: sizeof then gives its length with the terminating NUL, which
// the -1 takes off. For a pointer it would give the pointer's size. The scanner's name is kept for
// the failure message.
#define ROW(f, input, expected) {f, #f, std::string(input, sizeof(input) - 1), expected}

// Scanners that take a whole line count its end too, and the terminating NUL serves as one: "abc"
// gives 4, and an empty blank line gives 1. CR LF counts as two bytes, so "## T", a two-byte
// letter and CR LF make 8. Scanners of a marker or an indent stop before the rest of the line.
const ScanRow kRows[] = {
    ROW(scan_atx_header_line, "###### x", 9),
    ROW(scan_atx_header_line, "####### x", 0),
    ROW(scan_atx_header_line, "#x", 0),
    ROW(scan_atx_header_line, "#\n", 0),
    ROW(scan_atx_header_line, " # x\n", 0),
    ROW(scan_atx_header_line, "## T\xC3\xA9\r\nnext", 8),
    ROW(scan_atx_header_line, "# bad \xC0 byte\n", 0),
    ROW(scan_atx_hash, "########", 6),
    ROW(scan_atx_hash, "## x", 2),
    ROW(scan_blank_line, " \t\r\nabc", 4),
    ROW(scan_blank_line, " x", 0),
    ROW(scan_blank_line, "", 1),
    ROW(scan_line_remainder, "abc", 4),
    ROW(scan_line_remainder, "a\rb", 2),
    ROW(scan_line_remainder, "a\xC0z\n", 0),
    ROW(scan_line_remainder, "\xE0\x80\x80", 0),    // overlong
    ROW(scan_line_remainder, "\xED\xA0\x80\n", 4),  // encoded surrogate accepted
    ROW(scan_line_remainder, "\xF4\x90\x80\x80", 0), // past U+10FFFF
    ROW(scan_line_remainder, "\xE2\x82", 0),         // cut short by the end
    ROW(scan_list_line, "   12. item", 12),
    ROW(scan_list_line, "-\n", 2),
    ROW(scan_list_line, "* ", 3),
    ROW(scan_list_line, "1) item", 0),
    ROW(scan_list_line, "*item", 0),
    ROW(scan_list_line, "12.item", 0),
    ROW(scan_list_bullet, "+", 1),
    ROW(scan_list_bullet, "#", 0),
    ROW(scan_list_enumerator, "12. x", 3),
    ROW(scan_list_enumerator, "12.\n", 0),
    ROW(scan_list_enumerator, "7.", 2),
    ROW(scan_line_indent, " \t x", 3),
    ROW(scan_metadata_line, "---\nTitle: x\n", 13),
    ROW(scan_metadata_line, "--- \nTitle: x", 0),
    ROW(scan_metadata_line, "Title : x", 10),
    ROW(scan_metadata_line, "_x: y", 0),
    ROW(scan_metadata_line, "a:", 3),
    ROW(scan_metadata_line, "No\xC2\xA0" "break: v\r\n", 14),
    ROW(scan_metadata_key, "Key-1.x: v", 7),
    ROW(scan_metadata_key, "-x", 0),
    ROW(scan_non_indent_space, "     x", 3),
    ROW(scan_non_indent_space, "\t x", 0),
    ROW(scan_table_line, "a | b\nnext", 6),
    ROW(scan_table_line, "a \\| b", 7),
    ROW(scan_table_line, "no pipe\n", 0),
    ROW(scan_table_line_strict, "  | a |\n", 8),
    ROW(scan_table_line_strict, "a | b\n", 0),
    ROW(scan_quote, "   > x", 4),
    ROW(scan_quote, "    > x", 0),
    ROW(scan_quote_run, "> > >text", 5),
    ROW(scan_quote_run, ">    >", 1),
    ROW(scan_quote_line, "\t> quoted\n", 10),
    ROW(scan_quote_line, "quoted\n", 0),
};

TEST(LineScanners, Table) {
    // c_str() supplies the NUL that ends the scan of inputs without a line end.
    for (const auto& row : kRows)
        EXPECT_EQ(row.scanner(row.input.c_str()), row.expected) << row.name << " on '" << row.input << "'";
}

} // namespace
