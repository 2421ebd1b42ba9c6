# SPDX-License-Identifier: MIT
zephnote_add_bench(bench_string SOURCES string_bench.cpp LIBS processor)
