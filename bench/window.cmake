# SPDX-License-Identifier: MIT
# The notebook window's start-up and search-as-you-type over 10,000 notes.
if(TARGET app)
  add_executable(bench_window ${CMAKE_CURRENT_SOURCE_DIR}/window_bench.cpp ${CMAKE_CURRENT_SOURCE_DIR}/process_tuning.cpp)
  target_include_directories(bench_window PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(bench_window PRIVATE app Qt6::Widgets Qt6::Test SQLite::SQLite3)
endif()
