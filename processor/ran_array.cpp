// SPDX-License-Identifier: MIT
#include "processor/ran_array.h"

namespace {

constexpr int KK = RAN_KK;
static_assert(KK == 100);
constexpr int LL = 37;        // the short lag
constexpr long MM = 1L << 30; // the modulus
constexpr int TT = 70;        // guaranteed separation between streams
constexpr int QUALITY = RAN_QUALITY;

long mod_diff(long x, long y) {
    return (x - y) & (MM - 1);
}

} // namespace

void ran_array(ran_state& s, long aa[], int n) {
    long* ran_x = s.x;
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

void ran_start(ran_state& s, long seed) {
    long* ran_x = s.x;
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
        ran_array(s, x, KK + KK - 1); // warm things up
    s.started = true;
    s.next = -1;
}

long ran_arr_cycle(ran_state& s) {
    if (!s.started) ran_start(s, 314159L);
    ran_array(s, s.buffer, QUALITY);
    s.next = 1; // of the refill, numbers 1 to KK - 1 are handed out next
    return s.buffer[0];
}

long ran_num_next(ran_state& s) {
    return s.next >= 0 && s.next < KK ? s.buffer[s.next++] : ran_arr_cycle(s);
}
