# SPDX-License-Identifier: MIT
# Whole-note editing commands at 100 KB and 1 MB, and one-letter completion over a
# 10,000-note word list, each beside a plain pass over the same input.
zephnote_add_bench(bench_command_scaling SOURCES command_scaling_bench.cpp LIBS textengine)
