# SPDX-License-Identifier: MIT
zephnote_add_bench(bench_completion SOURCES completion_bench.cpp LIBS textengine)
