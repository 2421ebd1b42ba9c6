# SPDX-License-Identifier: MIT
# orv-convert: converts one note (file or standard input) for benchmarks and manual checks.
add_executable(orv-convert ${CMAKE_CURRENT_SOURCE_DIR}/orv_convert.cpp)
target_link_libraries(orv-convert PRIVATE processor)
