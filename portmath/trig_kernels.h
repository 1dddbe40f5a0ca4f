// The common core of the portable sine, cosine and tangent (trig.cpp) and of
// their array loops: the reduction of Cody and Waite for |x| below 2^19,
// the evaluation on the reduced argument, and kernels for whole arguments
// that mark the arguments they do not cover (those are left to the scalar
// functions, whose full reduction takes them).  Internal linkage, as in
// kernels.h, so that every instruction set's copy keeps its own flags.
#pragma once

#include <cstdint>

#include "portmath/kernels.h"
#include "portmath/tables.h"

namespace portmath::detail {
namespace {

constexpr double quarterPi = 0x1.921fb54442d18p-1;
constexpr double codyWaiteLimit = 0x1p19;

// |x| = n pi/2 + (hi + lo) for pi/4 < |x| < 2^19, returns n mod 4: n the
// nearest integer to |x| 2/pi and r = |x| - n pi/2 with pi/2 in three
// parts, the first two of 33 bits, so that n times them is exact; pi/2 is
// then known to 2^-122 and r to about 2^-99.
inline unsigned codyWaite(double ax, double& hi, double& lo) {
    constexpr double twoOverPiRounded = 0x1.45f306dc9c883p-1;
    constexpr double halfPi1 = 0x1.921fb54400000p+0;
    constexpr double halfPi2 = 0x1.0b4611a600000p-34;
    constexpr double halfPi3 = 0x1.3198a2e037073p-69;
    constexpr double shift = 0x1.8p52;
    const double nShifted = ax * twoOverPiRounded + shift;
    const unsigned quadrant = static_cast<unsigned>(toBits(nShifted) & 3u);
    const double n = nShifted - shift;
    const double a = ax - n * halfPi1;  // exact
    double s;
    double e;
    twoSum(a, -(n * halfPi2), s, e);
    fastTwoSum(s, e - n * halfPi3, hi, lo);
    return quadrant;
}

// Whether the reduced argument of codyWaite is accurate enough: |r| >= 2^-29.
inline bool codyWaiteCovers(double hi) { return (toBits(hi) & 0x7fffffffffffffffu) >= 0x3e20000000000000u; }

// sin(hi + lo) and cos(hi + lo) as double-doubles, |hi + lo| <= pi/4 or a
// little more: with a = k/64 nearest to |hi| and t = |hi + lo| - a,
//   sin = sin a + (cos a sin t + sin a (cos t - 1))
//   cos = cos a - (sin a sin t - cos a (cos t - 1))
// where the large product, of cos a (sin a) and the high part of t, is
// exact, so that the only rounding of size is the last one.
struct Reduced {
    // The sign of hi as a mask of the sign bit, applied by exclusive or
    // (the negation of IEEE arithmetic), so that loops over it vectorise.
    std::uint64_t sign;
    double sinHi;  // sin a and cos a, a = k/64, as double-doubles
    double sinLo;
    double cosHi;
    double cosLo;
    double tHi;
    double sinRest;      // sin t - tHi
    double cosMinusOne;  // cos t - 1

    Reduced(double hi, double lo) {
        sign = hi < 0.0 ? 0x8000000000000000u : 0u;
        const double ah = fromBits(toBits(hi) ^ sign);
        const double al = fromBits(toBits(lo) ^ sign);
        const int k = static_cast<int>(ah * 64.0 + 0.5);
        // The entries read as one array of doubles, four per entry, which
        // the vectoriser can gather from (it cannot from struct members).
        static_assert(sizeof(TrigEntry) == 4 * sizeof(double));
        const double* entries = reinterpret_cast<const double*>(trigTable);
        sinHi = entries[4 * k];
        sinLo = entries[4 * k + 1];
        cosHi = entries[4 * k + 2];
        cosLo = entries[4 * k + 3];
        tHi = ah - static_cast<double>(k) * 0x1p-6;  // exact
        const double t = tHi + al;
        const double t2 = t * t;
        // Taylor series of sin t and cos t.
        sinRest = al + t * t2 * (-1.0 / 6.0 + t2 * (1.0 / 120.0 + t2 * (-1.0 / 5040.0)));
        cosMinusOne = t2 * (-0.5 + t2 * (1.0 / 24.0 + t2 * (-1.0 / 720.0)));
    }

    void sine(double& sh, double& sl) const {
        double p;
        double pe;
        twoProduct(cosHi, tHi, p, pe);
        double s;
        double se;
        twoSum(sinHi, p, s, se);
        const double tail = se + (pe + sinLo + cosHi * sinRest + cosLo * tHi + sinHi * cosMinusOne);
        double h;
        double l;
        fastTwoSum(s, tail, h, l);
        sh = fromBits(toBits(h) ^ sign);
        sl = fromBits(toBits(l) ^ sign);
    }

    void cosine(double& ch, double& cl) const {
        double p;
        double pe;
        twoProduct(sinHi, tHi, p, pe);
        double s;
        double se;
        twoSum(cosHi, -p, s, se);
        const double tail = se + (cosLo - pe - sinHi * sinRest - sinLo * tHi + cosHi * cosMinusOne);
        fastTwoSum(s, tail, ch, cl);
    }
};

// x reduced without the full reduction: quadrant n mod 4 and hi + lo for
// |x| <= pi/4 (x itself) and by codyWaite up to 2^19; `covered` tells
// whether that is the reduction of the scalar functions for x, which holds
// for finite |x| from 2^-27 up to 2^19 where codyWaite covers.  Uncovered
// arguments get hi = lo = 0, so that the evaluation reads inside its table.
inline unsigned reduceCovered(double x, double& hi, double& lo, bool& covered) {
    const std::uint64_t magnitude = toBits(x) & 0x7fffffffffffffffu;
    const double ax = fromBits(magnitude);
    double wideHi;
    double wideLo;
    const unsigned wideQuadrant = codyWaite(ax, wideHi, wideLo);
    const bool small = ax <= quarterPi;
    covered = (magnitude >= 0x3e40000000000000u) & (ax < codyWaiteLimit) & (small | codyWaiteCovers(wideHi));
    const double h = small ? ax : wideHi;
    const double l = small ? 0.0 : wideLo;
    hi = covered ? h : 0.0;
    lo = covered ? l : 0.0;
    return small ? 0u : wideQuadrant;
}

inline bool signBit(double x) { return (toBits(x) >> 63) != 0; }

// sin x and cos x as sinCos gives them, for x where `covered`.
inline void sinCosKernel(double x, double& sine, double& cosine, bool& covered) {
    double hi;
    double lo;
    const unsigned n = reduceCovered(x, hi, lo, covered);
    const Reduced r(hi, lo);
    double sh;
    double sl;
    double ch;
    double cl;
    r.sine(sh, sl);
    r.cosine(ch, cl);
    const double s = (n & 1u) == 0 ? sh + sl : ch + cl;
    const double c = (n & 1u) == 0 ? ch + cl : sh + sl;
    const double sineMagnitude = (n & 2u) != 0 ? -s : s;
    sine = signBit(x) ? -sineMagnitude : sineMagnitude;
    cosine = (n == 1u || n == 2u) ? -c : c;
}

// tan x from the reduced argument: odd quadrants give -cos r / sin r.  The
// quotient q of the high parts, corrected by the remainder: (a - q b) / b
// with a - q b from the error-free product.  b = 0 only for r = 0, which
// has quadrant 0 and comes only from x = 0.
inline double tanReduced(double x, unsigned n, const Reduced& r) {
    double sh;
    double sl;
    double ch;
    double cl;
    r.sine(sh, sl);
    r.cosine(ch, cl);
    const bool odd = (n & 1u) != 0;
    const double ah = odd ? ch : sh;
    const double al = odd ? cl : sl;
    const double bh = odd ? sh : ch;
    const double bl = odd ? sl : cl;
    double t;
    if (bh == 0.0) {
        t = ah / bh;
    } else {
        const double q = ah / bh;
        double p;
        double e;
        twoProduct(q, bh, p, e);
        t = q + (((ah - p) - e) + (al - q * bl)) / bh;
    }
    const double magnitude = odd ? -t : t;
    return signBit(x) ? -magnitude : magnitude;
}

// tan x as tan gives it, for x where `covered`; branch-free (covered
// arguments never have b = 0).
inline double tanKernel(double x, bool& covered) {
    double hi;
    double lo;
    const unsigned n = reduceCovered(x, hi, lo, covered);
    const Reduced r(hi, lo);
    double sh;
    double sl;
    double ch;
    double cl;
    r.sine(sh, sl);
    r.cosine(ch, cl);
    // The quadrant's parity tested where it is used, without a bool between,
    // so that the loops over this function vectorise.
    const unsigned odd = n & 1u;
    const double ah = odd != 0 ? ch : sh;
    const double al = odd != 0 ? cl : sl;
    const double bh = odd != 0 ? sh : ch;
    const double bl = odd != 0 ? sl : cl;
    const double q = ah / bh;
    double p;
    double e;
    twoProduct(q, bh, p, e);
    const double t = q + (((ah - p) - e) + (al - q * bl)) / bh;
    const double magnitude = odd != 0 ? -t : t;
    return signBit(x) ? -magnitude : magnitude;
}

}  // namespace
}  // namespace portmath::detail
