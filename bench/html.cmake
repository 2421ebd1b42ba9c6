# SPDX-License-Identifier: MIT
# HTML conversion throughput against two peer Markdown libraries, found with pkg-config.
pkg_check_modules(HTML_BENCH_PEERS REQUIRED IMPORTED_TARGET libcmark md4c-html)
zephnote_add_bench(bench_html SOURCES html_bench.cpp LIBS processor PkgConfig::HTML_BENCH_PEERS)
# One conversion in a fresh process, for peak memory and cold start against the peers.
add_executable(convert_once convert_once.cpp)
target_link_libraries(convert_once PRIVATE processor PkgConfig::HTML_BENCH_PEERS)
# Its cold start as the application's: the conversion's code laid out together.
zephnote_lay_out_conversion_code(convert_once)
