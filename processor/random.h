// SPDX-License-Identifier: MIT
// The standard library's generator as an object: the same numbers as srand()/rand()
// give, from a state its owner holds instead of the process's one, so that two
// conversions on two threads neither perturb each other nor any other user of rand().
#pragma once

#include <cstdlib>

class orv_random {
  public:
    // Seeded with 1, as rand() is before anything calls srand().
    orv_random() = default;
    orv_random(const orv_random&) = delete; // the state points into itself
    orv_random& operator=(const orv_random&) = delete;

    // As srand(seed).
    void seed(unsigned seed);
    // As rand(): 0 to RAND_MAX.
    int next();

  private:
    // Seeding runs the generator a few hundred steps: most conversions draw nothing,
    // so the state is only set up for the first number drawn after a seeding.
    void set_up();
    unsigned seed_ = 1;
    bool set_up_ = false;
    // 128 bytes is the state size rand() uses; another size gives another sequence.
    static constexpr size_t kStateBytes = 128;
    random_data data_{};
    char state_[kStateBytes]{};
};
