// SPDX-License-Identifier: MIT
// Private to the patch functions: patch chains as vectors of hunks while they are
// cut, padded and applied.
#pragma once

#include "textengine/diff_runs.h"

#include <string>
#include <vector>

namespace dmp {

struct Hunk {
    Runs diffs;
    uint64_t start1 = 0, start2 = 0, length1 = 0, length2 = 0;
};
using Hunks = std::vector<Hunk>;

Hunks hunks_copy(const patch* chain);
patch* chain_from_hunks(const Hunks& hunks);

void add_context(Hunk& h, std::string_view text, const dmp_settings& s);
void splitmax(Hunks& hunks, const dmp_settings& s);
std::string add_padding(Hunks& hunks, const dmp_settings& s);

} // namespace dmp
