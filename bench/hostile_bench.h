// SPDX-License-Identifier: MIT
// The hostile-notes table of bench_parse (hostile_bench.cpp).
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

void register_hostile_benchmarks();

// Console output, keeping the hostile runs' times and output sizes for the summary.
class HostileReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> milliseconds;
    std::map<std::string, double> out_per_in;
    void ReportRuns(const std::vector<Run>& runs) override;
};

void print_hostile_summary(const HostileReporter& reporter);

// With --hostile-peak=<shape>:<bytes>[:<converter>]: one conversion (ours unless a
// peer is named), printing the peak memory it added in KB and how much of that is
// pages of code and tables (the summary runs the program so for each shape and size).
int hostile_peak_main(const char* arg);
