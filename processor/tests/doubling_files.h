// SPDX-License-Identifier: MIT
// Files that include one another ever more times: f0.md to f19.md each include the next
// twice, and f20.md is text, so a note naming f0.md would include it a million times.
// For the tests that bound what inclusions may add.
#pragma once

#include "processor/tests/temp_folder.h"

#include <cstddef>
#include <string>

// Writes the files into `t`, the text of f20.md ("leaf text" repeated) as long as makes
// them hold `bytes` together; returns the bytes they hold.
inline size_t write_doubling_files(const TempFolder& t, size_t bytes) {
    constexpr int kLevels = 20;
    size_t written = 0;
    for (int i = 0; i < kLevels; ++i) {
        const std::string next = "f" + std::to_string(i + 1) + ".md";
        const std::string text = "{{" + next + "}}\n{{" + next + "}}\n";
        t.write("f" + std::to_string(i) + ".md", text);
        written += text.size();
    }
    std::string leaf;
    while (written + leaf.size() < bytes)
        leaf += "leaf text ";
    leaf += "\n";
    t.write("f" + std::to_string(kLevels) + ".md", leaf);
    return written + leaf.size();
}
