// SPDX-License-Identifier: MIT
#include "processor/random.h"

#include <cstring>

void orv_random::seed(unsigned seed) {
    seed_ = seed;
    set_up_ = false;
}

void orv_random::set_up() {
    // initstate_r reads the record's state pointer before it sets it: it must be clear.
    memset(&data_, 0, sizeof data_);
    initstate_r(seed_, state_, kStateBytes, &data_);
    set_up_ = true;
}

int orv_random::next() {
    if (!set_up_) set_up();
    int32_t n = 0;
    random_r(&data_, &n);
    return n;
}
