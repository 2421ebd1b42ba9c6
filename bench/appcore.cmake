# SPDX-License-Identifier: MIT
zephnote_add_bench(bench_query_cache SOURCES query_cache_bench.cpp LIBS appcore)
