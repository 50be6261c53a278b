#include "imu_log/exact_sums.h"

#include <cmath>

namespace imu_log {

namespace {

int bit_length(U128 a) {
    int length = 0;
    for (uint64_t h = a.hi; h != 0; h >>= 1) ++length;
    if (a.hi != 0) return length + 64;
    for (uint64_t l = a.lo; l != 0; l >>= 1) ++length;
    return length;
}

bool bit_at(U128 a, int i) {
    return i >= 64 ? ((a.hi >> (i - 64)) & 1u) != 0 : ((a.lo >> i) & 1u) != 0;
}

U128 shift_left1(U128 a) {
    return U128{(a.hi << 1) | (a.lo >> 63), a.lo << 1};
}

// Appends one quotient bit of remainder / denominator to `quotient`, leaving the rest.
void next_quotient_bit(U128 &remainder, U128 denominator, uint64_t &quotient) {
    quotient <<= 1;
    if (!less_u128(remainder, denominator)) {
        remainder = sub_u128(remainder, denominator);
        quotient |= 1u;
    }
}

// The significand of 55 bits (or fewer for a small exact quotient) is rounded to 53.
constexpr int KEPT_BITS = 55;

}  // namespace

U128 mul_u64(uint64_t a, uint64_t b) {
    const uint64_t a_lo = a & 0xFFFFFFFFu, a_hi = a >> 32;
    const uint64_t b_lo = b & 0xFFFFFFFFu, b_hi = b >> 32;
    const uint64_t lo_lo = a_lo * b_lo;
    const uint64_t hi_lo = a_hi * b_lo;
    const uint64_t lo_hi = a_lo * b_hi;
    const uint64_t hi_hi = a_hi * b_hi;
    const uint64_t middle = (lo_lo >> 32) + (hi_lo & 0xFFFFFFFFu) + lo_hi;
    const uint64_t hi = hi_hi + (hi_lo >> 32) + (middle >> 32);
    const uint64_t lo = (middle << 32) | (lo_lo & 0xFFFFFFFFu);
    return U128{hi, lo};
}

bool mul_u128(U128 a, U128 b, U128 *product) {
    if (a.hi != 0 && b.hi != 0) return false;
    U128 p = mul_u64(a.lo, b.lo);
    const U128 cross1 = mul_u64(a.hi, b.lo);
    const U128 cross2 = mul_u64(a.lo, b.hi);
    if (cross1.hi != 0 || cross2.hi != 0) return false;
    const uint64_t high = p.hi + cross1.lo;
    if (high < p.hi) return false;
    const uint64_t higher = high + cross2.lo;
    if (higher < high) return false;
    p.hi = higher;
    *product = p;
    return true;
}

U128 magnitude_i128(I128 a, bool *negative) {
    *negative = is_negative(a);
    if (!*negative) return a.bits;
    return add_u128(U128{~a.bits.hi, ~a.bits.lo}, u128(1));
}

double ratio_to_double(U128 numerator, U128 denominator) {
    if (is_zero_u128(numerator)) return 0.0;
    // Long division, one bit at a time: the integer quotient's bits from the numerator's top,
    // then fraction bits, until KEPT_BITS significant bits are there; the remainder left over
    // says whether anything lies beyond them.
    U128 remainder = u128(0);
    uint64_t quotient = 0;
    int significant = 0;  // bits of `quotient` from its leading one
    int exponent = 0;     // the value is quotient * 2^exponent (before rounding)
    bool sticky = false;
    for (int i = bit_length(numerator) - 1; i >= 0; --i) {
        remainder = shift_left1(remainder);
        if (bit_at(numerator, i)) remainder.lo |= 1u;
        if (significant < KEPT_BITS) {
            next_quotient_bit(remainder, denominator, quotient);
            if (significant > 0 || quotient != 0) ++significant;
        } else {
            // Past the kept bits, the integer quotient's remaining bits only scale and stick.
            if (!less_u128(remainder, denominator)) {
                remainder = sub_u128(remainder, denominator);
                sticky = true;
            }
            ++exponent;
        }
    }
    while (significant < KEPT_BITS) {
        remainder = shift_left1(remainder);
        next_quotient_bit(remainder, denominator, quotient);
        if (significant > 0 || quotient != 0) ++significant;
        --exponent;
    }
    if (!is_zero_u128(remainder)) sticky = true;
    // Round the 55 bits to 53: the first dropped bit, and whether anything after it is set.
    uint64_t kept = quotient >> 2;
    const bool round = ((quotient >> 1) & 1u) != 0;
    const bool rest = (quotient & 1u) != 0 || sticky;
    if (round && (rest || (kept & 1u) != 0)) ++kept;
    return std::ldexp(double(kept), exponent + 2);
}

double u128_to_double(U128 value) {
    return ratio_to_double(value, u128(1));
}

}  // namespace imu_log
