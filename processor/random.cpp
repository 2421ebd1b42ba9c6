// SPDX-License-Identifier: MIT
#include "processor/random.h"

#include <cstring>

void orv_random::seed(unsigned seed) {
    // initstate_r reads the record's state pointer before it sets it: it must be clear.
    memset(&data_, 0, sizeof data_);
    initstate_r(seed, state_, kStateBytes, &data_);
}

int orv_random::next() {
    int32_t n = 0;
    random_r(&data_, &n);
    return n;
}
