# SPDX-License-Identifier: MIT
# The document engine: a keystroke in a 100 KB note to fresh preview HTML and document
# database rows, beside the processor's conversion alone.
add_executable(bench_docengine ${CMAKE_CURRENT_SOURCE_DIR}/docengine_bench.cpp)
target_include_directories(bench_docengine PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_docengine PRIVATE editor_core SQLite::SQLite3)
