# SPDX-License-Identifier: MIT
# Whole parses, and the hostile-notes table, measured beside two peer Markdown
# libraries found with pkg-config.
zephnote_add_bench(bench_parse SOURCES parse_bench.cpp hostile_bench.cpp LIBS processor)
pkg_check_modules(PARSE_BENCH_PEERS REQUIRED IMPORTED_TARGET libcmark md4c-html)
target_link_libraries(bench_parse PRIVATE PkgConfig::PARSE_BENCH_PEERS)
target_compile_definitions(bench_parse PRIVATE ZEPHNOTE_HAVE_CMARK)
