# SPDX-License-Identifier: MIT
zephnote_add_bench(bench_textengine SOURCES textengine_bench.cpp LIBS textengine)
zephnote_add_bench(bench_conversions SOURCES conversions_bench.cpp LIBS textengine)
