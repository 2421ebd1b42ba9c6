# SPDX-License-Identifier: MIT
# The editor's text storage and view typing into a large note, beside a plain QPlainTextEdit.
if(TARGET editor_views)
  add_executable(bench_editor ${CMAKE_CURRENT_SOURCE_DIR}/editor_bench.cpp)
  target_include_directories(bench_editor PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(bench_editor PRIVATE editor_views Qt6::Widgets)
endif()

# Editing commands over 1,000 selected ranges, beside a QPlainTextEdit making the same change.
if(TARGET editor_views)
  add_executable(bench_commands ${CMAKE_CURRENT_SOURCE_DIR}/commands_bench.cpp)
  target_include_directories(bench_commands PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(bench_commands PRIVATE editor_views Qt6::Widgets)
endif()

# Elastic tabstops re-aligned after one keystroke in a 5,000-line tab-separated note, beside
# the same keystroke with the setting off.
if(TARGET editor_views)
  add_executable(bench_elastic ${CMAKE_CURRENT_SOURCE_DIR}/elastic_bench.cpp)
  target_include_directories(bench_elastic PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(bench_elastic PRIVATE editor_views Qt6::Widgets)
endif()
