# SPDX-License-Identifier: MIT
zephnote_add_bench(bench_tokenizer SOURCES tokenizer_bench.cpp LIBS processor)
