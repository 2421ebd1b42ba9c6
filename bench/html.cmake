# SPDX-License-Identifier: MIT
# HTML conversion throughput against two peer Markdown libraries, found with pkg-config.
pkg_check_modules(HTML_BENCH_PEERS REQUIRED IMPORTED_TARGET libcmark md4c-html)
zephnote_add_bench(bench_html SOURCES html_bench.cpp LIBS processor PkgConfig::HTML_BENCH_PEERS)
