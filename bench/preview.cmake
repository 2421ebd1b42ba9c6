# SPDX-License-Identifier: MIT
# The preview: a keystroke in a 100 KB and a 1 MB note to the page's body updated,
# beside the same HTML handed to a plain web view as a string.
if(TARGET preview)
  add_executable(bench_preview ${CMAKE_CURRENT_SOURCE_DIR}/preview_bench.cpp)
  target_include_directories(bench_preview PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(bench_preview PRIVATE preview)
endif()
