// The common core of the portable logarithm, exponential and power: the
// same sequence of IEEE double operations on every path.  The scalar
// functions and the array loops of each instruction set include this header;
// its functions have internal linkage (anonymous namespace), so that every
// object file keeps its own copy, compiled with its own flags, and none
// replaces another at link time.
//
// No branch depends on the argument, so that loops over these functions
// vectorise; arguments outside each kernel's range are marked and left to
// the scalar functions.  Integer work is on 64-bit bit patterns with
// logical shifts, additions and masks only, which SSE2 and AVX2 have.
//
// Error-free transformations (Knuth's two-sum, Dekker's fast two-sum and
// product; Muller et al., Handbook of Floating-Point Arithmetic, 2nd ed.,
// ch. 4) carry the extra-precise parts without fused multiply-add.
#pragma once

#include <cstdint>
#include <cstring>

#include "portmath/tables.h"

namespace portmath::detail {
namespace {

inline std::uint64_t toBits(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

inline double fromBits(std::uint64_t b) {
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// a + b = s + e exactly, for any a and b (Knuth).
inline void twoSum(double a, double b, double& s, double& e) {
    s = a + b;
    const double bb = s - a;
    e = (a - (s - bb)) + (b - bb);
}

// a + b = s + e exactly, for |a| >= |b| or a = 0 (Dekker).
inline void fastTwoSum(double a, double b, double& s, double& e) {
    s = a + b;
    e = b - (s - a);
}

// x = hi + lo exactly, hi with the top 26 bits of the significand of x
// and lo with the rest (at most 27 bits).
inline void split(double x, double& hi, double& lo) {
    hi = fromBits(toBits(x) & 0xfffffffff8000000u);
    lo = x - hi;
}

// a b = p + e, exact but for the rounding of the product of the two low
// halves, below 2^-104 |a b| (Dekker's product; the halves split off by
// masking bits, which costs fewer operations than Veltkamp's split), for
// |a b| below 2^1020 and above 2^-969.
inline void twoProduct(double a, double b, double& p, double& e) {
    double ah;
    double al;
    double bh;
    double bl;
    split(a, ah, al);
    split(b, bh, bl);
    p = a * b;
    e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
}

constexpr std::uint64_t exponentMask = 0x7ff0000000000000u;
constexpr std::uint64_t smallestNormalBits = 0x0010000000000000u;
constexpr std::uint64_t reductionOffset = 0x3fe6000000000000u;  // 0.6875

// log x = hi + lo, |lo| <= ulp(hi) / 2, with a relative error below about
// 2^-68, for positive normal finite x (other x give meaningless values).
//
// x = 2^k z with z in [0.6875, 1.375); c from the subinterval of z, with 8
// significant bits, so that with z = zh + zl, zh of 45 bits, r = z c - 1 =
// a + b exactly: a = zh c - 1 (an exact product, then Sterbenz' lemma) and
// b = zl c (exact), then r as a double-double.  log x = k log 2 - log c + r - r^2/2 + r^3 P(r), where
// k log 2 - log c is exact in its high parts (both multiples of 2^-43) and
// a^2/2 exact in two doubles.
inline void logKernel(double x, double& hi, double& lo) {
    const std::uint64_t ix = toBits(x);
    // The exponent k + 1024 sits in the top bits of tmp, which is positive
    // for every normal x, so it converts without a signed shift.
    const std::uint64_t tmp = ix - reductionOffset + (std::uint64_t{1024} << 52);
    const std::uint64_t index = (tmp >> 44) & 255u;
    const std::uint64_t kBiased = tmp >> 52;
    const double k = fromBits(kBiased | 0x4330000000000000u) - 0x1p52 - 1024.0;
    const std::uint64_t iz = ix - ((kBiased - 1024u) << 52);
    const double z = fromBits(iz);
    const double zh = fromBits(iz & 0xffffffffffffff00u);
    const double zl = z - zh;
    const LogEntry& t = logTable[index];

    const double a = zh * t.invC - 1.0;
    const double b = zl * t.invC;
    double r;
    double rLo;
    fastTwoSum(a, b, r, rLo);  // |b| < 2^-43 <= |a| or a = 0
    double rh;
    double rl;
    split(r, rh, rl);
    const double halfSq = -0.5 * (rh * rh);                                  // exact
    const double halfSqLo = -(rh * rl + 0.5 * (rl * rl)) - r * rLo;  // the rest of -r^2/2

    const double poly =
        logPoly[0] +
        r * (logPoly[1] + r * (logPoly[2] + r * (logPoly[3] + r * (logPoly[4] + r * (logPoly[5] + r * logPoly[6])))));

    const double s0 = k * ln2Hi + t.logCHi;  // exact
    double s1;
    double e1;
    fastTwoSum(s0, r, s1, e1);  // |s0| > |r| or s0 = 0
    double s2;
    double e2;
    fastTwoSum(s1, halfSq, s2, e2);
    const double tail = (k * ln2Lo + t.logCLo) + (e1 + e2) + (halfSqLo + rLo) + r * r * r * poly;
    fastTwoSum(s2, tail, hi, lo);
}

// exp(hi + lo) for |hi| <= 708 (a normal, finite result) and |lo| <=
// ulp(hi); within about 0.51 ulp of exp(hi + lo).
//
// hi + lo = (128 e + j) log(2)/128 + r, |r| <= log(2)/256;
// exp = 2^e 2^(j/128) (1 + r + r^2 Q(r)).
inline double expKernel(double hi, double lo) {
    constexpr double shift = 0x1.8p52;  // adding it rounds to an integer
    const double kShifted = hi * expStepsPerUnit + shift;
    const std::uint64_t kBits = toBits(kShifted);  // k in the low bits
    const double k = kShifted - shift;
    const double rHi = hi - k * expStepHi;  // exact
    const double rLo = lo - k * expStepLo;
    const double r = rHi + rLo;
    const double q = expPoly[0] + r * (expPoly[1] + r * (expPoly[2] + r * (expPoly[3] + r * expPoly[4])));
    const double tail = rLo + r * r * q;
    const ExpEntry& t = expTable[kBits & 127u];
    const double s = t.hi + (t.lo + t.hi * (rHi + tail));
    // 2^e: e = (k - j) / 128 added to the exponent field; (k - j) << 45 is
    // e << 52 in two's complement.
    return fromBits(toBits(s) + ((kBits & ~std::uint64_t{127}) << 45));
}

// Whether expKernel covers hi.
inline bool expInRange(double hi) {
    return (toBits(hi) & 0x7fffffffffffffffu) <= 0x4086200000000000u;  // |hi| <= 708
}

// Whether x is positive, normal and finite: the logarithm kernel's range.
inline bool logInRange(double x) { return toBits(x) - smallestNormalBits < exponentMask - smallestNormalBits; }

// Whether |y| < 2^63 (NaN excluded): beyond that, x^y overflows or
// underflows for every positive x other than 1.
inline bool exponentInRange(double y) { return (toBits(y) & 0x7fffffffffffffffu) < 0x43e0000000000000u; }

// log10 x for x in logInRange: log x / log 10 in double-double.
inline double log10Kernel(double x) {
    constexpr double invLn10Hi = 0x1.bcb7b1526e50ep-2;
    constexpr double invLn10Lo = 0x1.95355baaafad3p-57;
    double hi;
    double lo;
    logKernel(x, hi, lo);
    double p;
    double e;
    twoProduct(hi, invLn10Hi, p, e);
    return p + (e + (hi * invLn10Lo + lo * invLn10Hi));
}

// y log x = hi + lo, from log x as a double-double.
inline void scaledLog(double y, double logHi, double logLo, double& hi, double& lo) {
    double p;
    double e;
    twoProduct(y, logHi, p, e);
    fastTwoSum(p, e + y * logLo, hi, lo);
}

// x^y for x in logInRange, y in exponentInRange; `covered` tells whether
// y log x lies inside expInRange, else the value is meaningless.
inline double powKernel(double x, double y, bool& covered) {
    double logHi;
    double logLo;
    logKernel(x, logHi, logLo);
    double zHi;
    double zLo;
    scaledLog(y, logHi, logLo, zHi, zLo);
    covered = expInRange(zHi);
    return expKernel(zHi, zLo);
}

}  // namespace
}  // namespace portmath::detail
