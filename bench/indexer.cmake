# SPDX-License-Identifier: MIT
zephnote_add_bench(bench_indexer SOURCES indexer_bench.cpp process_tuning.cpp LIBS search SQLite::SQLite3 Threads::Threads)
