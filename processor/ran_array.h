// SPDX-License-Identifier: MIT
// Knuth's lagged-Fibonacci generator (x[j] = x[j-100] - x[j-37] mod 2^30) with its
// 2002 seeding. Each state belongs to its owner (an engine): one thread at a time.
#pragma once

inline constexpr int RAN_KK = 100;       // the long lag
inline constexpr int RAN_QUALITY = 1009; // buffer size; the first KK numbers of each refill are used

struct ran_state {
    long x[RAN_KK] = {};            // the generator state
    long buffer[RAN_QUALITY] = {};  // numbers of the last refill
    int next = -1;                  // index in buffer of the next number; -1: refill first
    bool started = false;           // false until seeded: the first refill seeds 314159
};

// Initialises the state from a seed (its low 30 bits select the stream).
void ran_start(ran_state& s, long seed);

// Fills aa[0..n) with the next n numbers; n must be at least 100 (smaller n: nothing
// happens).
void ran_array(ran_state& s, long aa[], int n);

// Refills the buffer (seeding with 314159 when nothing seeded the generator) and
// returns the buffer's first number.
long ran_arr_cycle(ran_state& s);

// Next number of the sequence, 0 to 2^30 - 1.
long ran_num_next(ran_state& s);
