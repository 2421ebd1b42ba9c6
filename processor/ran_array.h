// SPDX-License-Identifier: MIT
// Knuth's lagged-Fibonacci generator (x[j] = x[j-100] - x[j-37] mod 2^30) with its
// 2002 seeding. One process-wide state, unlocked: use it from one thread at a time.
#pragma once

// Initialises the state from a seed (its low 30 bits select the stream).
void ran_start(long seed);

// Fills aa[0..n) with the next n numbers; n must be at least 100 (smaller n: nothing
// happens).
void ran_array(long aa[], int n);

// Refills the buffer (seeding with 314159 when nothing seeded the generator) and
// returns the buffer's first number.
long ran_arr_cycle();

// Next number of the sequence, 0 to 2^30 - 1.
long ran_num_next();
