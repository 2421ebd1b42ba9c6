# SPDX-License-Identifier: MIT
zephnote_add_bench(bench_diff SOURCES diff_bench.cpp LIBS textengine)
