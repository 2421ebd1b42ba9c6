// SPDX-License-Identifier: MIT
// Private to the diff library: diff lists as vectors while they are computed and
// tidied, converted to and from the linked records at the interface.
#pragma once

#include "textengine/diff.h"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace dmp {

struct Run {
    int32_t op;
    std::string text;
};
using Runs = std::vector<Run>;

// Takes the list over (frees it) and returns its runs.
Runs runs_from_list(diff* list);
Runs runs_copy(const diff* list);
diff* list_from_runs(const Runs& runs);

std::string old_text(const Runs& runs);
std::string new_text(const Runs& runs);

inline bool is_continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// A diff in progress: the point in time after which it settles for coarse answers; none
// for texts of at most DMP_DIFF_ALWAYS_EXACT_BYTES together (`bytes`).
class Deadline {
  public:
    Deadline(double seconds, size_t bytes);
    bool passed() const;

  private:
    bool limited_;
    std::chrono::steady_clock::time_point end_;
};

Runs diff_main(std::string_view a, std::string_view b, const Deadline& deadline, int depth = 0);
Runs diff_core(std::string_view a, std::string_view b, const Deadline& deadline, int depth);
Runs bisect(std::string_view a, std::string_view b, const Deadline& deadline, int depth);
bool halfmatch(std::string_view a, std::string_view b, const Deadline& deadline,
               dmp_halfmatch_record* out);

void cleanup_merge(Runs& runs);
void semantic_cleanup(Runs& runs);
void semantic_lossless_cleanup(Runs& runs);
void utf8_cleanup(Runs& runs);
int semantic_score(std::string_view left, std::string_view right);

// diff_main, merge and UTF-8 cleanup: what dmp_diff_len gives.
Runs diff_tidy(std::string_view a, std::string_view b, double seconds);

size_t common_prefix(std::string_view a, std::string_view b);
size_t common_suffix(std::string_view a, std::string_view b);
size_t modified_offset(const Runs& runs, size_t x);
size_t levenshtein(const Runs& runs);

} // namespace dmp
