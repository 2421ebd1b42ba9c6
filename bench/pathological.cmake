# SPDX-License-Identifier: MIT
# The pathological-notes table: every shape in every format at two sizes, with the
# two peer Markdown libraries on the same notes (HTML).
zephnote_add_bench(bench_pathological SOURCES pathological_bench.cpp LIBS processor)
pkg_check_modules(PATHOLOGICAL_BENCH_PEERS REQUIRED IMPORTED_TARGET libcmark md4c-html)
target_link_libraries(bench_pathological PRIVATE PkgConfig::PATHOLOGICAL_BENCH_PEERS)
target_include_directories(bench_pathological PRIVATE ${PROJECT_SOURCE_DIR})
