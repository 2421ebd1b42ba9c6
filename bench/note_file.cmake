# SPDX-License-Identifier: MIT
# Opening a 10 MB note (decoding) beside glibc's iconv on the same bytes, and merging an
# outside change into a 1 MB note beside git merge-file; the random merge cases with
# known answers through both merges.
if(TARGET editor_core)
  zephnote_add_bench(bench_note_file SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/note_file_bench.cpp LIBS editor_core)
  target_include_directories(bench_note_file PRIVATE ${PROJECT_SOURCE_DIR})
endif()
