// SPDX-License-Identifier: MIT
#include "processor/ran_array.h"

namespace {

constexpr int KK = 100;       // the long lag
constexpr int LL = 37;        // the short lag
constexpr long MM = 1L << 30; // the modulus
constexpr int TT = 70;        // guaranteed separation between streams
constexpr int QUALITY = 1009; // buffer size; the first KK numbers of each refill are used

long mod_diff(long x, long y) {
    return (x - y) & (MM - 1);
}

long ran_x[KK]; // the generator state

long ran_arr_buf[QUALITY];
long ran_arr_dummy = -1;   // "not started": the first ran_num_next refills and seeds
long ran_arr_started = -1; // "started, buffer empty": the next ran_num_next refills
long* ran_arr_ptr = &ran_arr_dummy;

} // namespace

void ran_array(long aa[], int n) {
    if (!aa || n < KK) return;
    int i;
    int j;
    for (j = 0; j < KK; j++)
        aa[j] = ran_x[j];
    for (; j < n; j++)
        aa[j] = mod_diff(aa[j - KK], aa[j - LL]);
    for (i = 0; i < LL; i++, j++)
        ran_x[i] = mod_diff(aa[j - KK], aa[j - LL]);
    for (; i < KK; i++, j++)
        ran_x[i] = mod_diff(aa[j - KK], ran_x[i - LL]);
}

void ran_start(long seed) {
    int t;
    int j;
    long x[KK + KK - 1];
    long ss = (seed + 2) & (MM - 2);
    for (j = 0; j < KK; j++) {
        x[j] = ss;
        ss <<= 1;
        if (ss >= MM) ss -= MM - 2; // cyclic shift of 29 bits
    }
    x[1]++; // x[1], and only x[1], is odd
    for (ss = seed & (MM - 1), t = TT - 1; t;) {
        for (j = KK - 1; j > 0; j--)
            x[j + j] = x[j], x[j + j - 1] = 0; // "square"
        for (j = KK + KK - 2; j >= KK; j--) {
            x[j - (KK - LL)] = mod_diff(x[j - (KK - LL)], x[j]);
            x[j - KK] = mod_diff(x[j - KK], x[j]);
        }
        if (ss & 1) { // "multiply by z"
            for (j = KK; j > 0; j--)
                x[j] = x[j - 1];
            x[0] = x[KK]; // shift the buffer cyclically
            x[LL] = mod_diff(x[LL], x[KK]);
        }
        if (ss)
            ss >>= 1;
        else
            t--;
    }
    for (j = 0; j < LL; j++)
        ran_x[j + KK - LL] = x[j];
    for (; j < KK; j++)
        ran_x[j - LL] = x[j];
    for (j = 0; j < 10; j++)
        ran_array(x, KK + KK - 1); // warm things up
    ran_arr_ptr = &ran_arr_started;
}

long ran_arr_cycle() {
    if (ran_arr_ptr == &ran_arr_dummy) ran_start(314159L);
    ran_array(ran_arr_buf, QUALITY);
    ran_arr_buf[KK] = -1;
    ran_arr_ptr = ran_arr_buf + 1;
    return ran_arr_buf[0];
}

long ran_num_next() {
    return *ran_arr_ptr >= 0 ? *ran_arr_ptr++ : ran_arr_cycle();
}
