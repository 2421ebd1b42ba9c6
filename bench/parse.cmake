# SPDX-License-Identifier: MIT
zephnote_add_bench(bench_parse SOURCES parse_bench.cpp LIBS processor)
# The CommonMark parser is measured beside ours when it is installed.
pkg_check_modules(CMARK QUIET IMPORTED_TARGET libcmark)
if(CMARK_FOUND)
  target_link_libraries(bench_parse PRIVATE PkgConfig::CMARK)
  target_compile_definitions(bench_parse PRIVATE ZEPHNOTE_HAVE_CMARK)
endif()
