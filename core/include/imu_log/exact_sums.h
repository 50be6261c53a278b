// Exact sums: 128-bit integers for sums of values and of squares that never overflow on a log,
// their ratio rounded once to the nearest double, and compensated sums of doubles.
//
// A summary of integer channels keeps sums of values and squares exactly, so that its mean and
// variance are those of the whole read computed in exact arithmetic, rounded once. Two 64-bit
// halves, built with plain shifts and carries, do that on every compiler and word size (no
// __int128, which MSVC lacks). ratio_to_double divides exactly, bit by bit, and rounds the
// quotient to nearest, ties to even, as IEEE-754 division of exact operands would.
//
// Float channels cannot be summed exactly in bounded memory; CompensatedSum (Neumaier's variant
// of Kahan's) carries the rounding error of every addition, so that a sum of many values loses
// no more than a few units of its last place whatever their count.
#pragma once

#include <cstdint>

namespace imu_log {

struct U128 {
    uint64_t hi;
    uint64_t lo;
};

inline U128 u128(uint64_t value) {
    return U128{0, value};
}

inline U128 add_u128(U128 a, U128 b) {
    const uint64_t lo = a.lo + b.lo;
    return U128{a.hi + b.hi + (lo < a.lo ? 1u : 0u), lo};
}

inline U128 sub_u128(U128 a, U128 b) {
    return U128{a.hi - b.hi - (a.lo < b.lo ? 1u : 0u), a.lo - b.lo};
}

inline bool less_u128(U128 a, U128 b) {
    return a.hi < b.hi || (a.hi == b.hi && a.lo < b.lo);
}

inline bool is_zero_u128(U128 a) {
    return a.hi == 0 && a.lo == 0;
}

// The full product of two 64-bit numbers.
U128 mul_u64(uint64_t a, uint64_t b);

// a * b; false when the product needs more than 128 bits.
bool mul_u128(U128 a, U128 b, U128 *product);

// A signed 128-bit sum in two's complement: adding int64_t values one at a time.
struct I128 {
    U128 bits;
};

inline void add_i64(I128 &sum, int64_t value) {
    const uint64_t v = uint64_t(value);
    const uint64_t lo = sum.bits.lo + v;
    sum.bits.hi += (lo < v ? 1u : 0u) + (value < 0 ? ~uint64_t(0) : 0u);
    sum.bits.lo = lo;
}

inline I128 add_i128(I128 a, I128 b) {
    return I128{add_u128(a.bits, b.bits)};
}

inline bool is_negative(I128 a) {
    return (a.bits.hi >> 63) != 0;
}

// |a|, as an unsigned number.
U128 magnitude_i128(I128 a, bool *negative);

// numerator / denominator rounded once to the nearest double (ties to even); both below 2^127,
// the denominator not 0.
double ratio_to_double(U128 numerator, U128 denominator);

// The nearest double to a 128-bit number (rounded once).
double u128_to_double(U128 value);

struct CompensatedSum {
    double sum;
    double compensation;
};

inline void add_compensated(CompensatedSum &s, double value) {
    const double t = s.sum + value;
    // The rounding error of the addition, found from whichever operand is larger.
    if ((s.sum < 0 ? -s.sum : s.sum) >= (value < 0 ? -value : value))
        s.compensation += (s.sum - t) + value;
    else
        s.compensation += (value - t) + s.sum;
    s.sum = t;
}

inline double compensated_value(const CompensatedSum &s) {
    return s.sum + s.compensation;
}

}  // namespace imu_log
