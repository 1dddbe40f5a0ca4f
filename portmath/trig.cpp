// Sine, cosine and tangent: x = n pi/2 + r with |r| <= pi/4, r as a
// double-double, then polynomials on r.  The reduction multiplies the
// 53-bit integer significand of x with a 192-bit window of the binary
// expansion of 2/pi chosen by the exponent of x (Payne and Hanek 1983,
// SIGNUM Newsl. 18(1), 19), in integer arithmetic, so that it is exact to
// far more bits than the closest approach of a double to a multiple of
// pi/2 needs, for every finite x.
#include <cstdint>
#include <limits>

#include "portmath/kernels.h"
#include "portmath/portmath.h"
#include "portmath/trig_kernels.h"

namespace portmath {
namespace {

using namespace detail;

__extension__ typedef unsigned __int128 uint128;
__extension__ typedef __int128 int128;

constexpr std::uint64_t absMask = 0x7fffffffffffffffu;

// 64 fraction bits of 2/pi from bit `first` on (bit 1 is the first after
// the point; bits at 0 and before are zero).
std::uint64_t twoOverPiBits(int first) {
    if (first <= -63) return 0;
    if (first <= 0) return twoOverPi[0] >> (1 - first);
    const int word = (first - 1) / 64;
    const int shift = (first - 1) % 64;
    const std::uint64_t high = twoOverPi[word] << shift;
    return shift == 0 ? high : high | (twoOverPi[word + 1] >> (64 - shift));
}

// |x| = n pi/2 + (hi + lo), |hi + lo| <= pi/4 (about), for finite |x| >= pi/4;
// returns n mod 4.
unsigned reduce(double ax, double& hi, double& lo) {
    const std::uint64_t bits = toBits(ax);
    const int exponent = static_cast<int>(bits >> 52) - 1075;  // ax = m 2^exponent
    const std::uint64_t m = (bits & 0x000fffffffffffffu) | 0x0010000000000000u;
    // Bits of 2/pi of weight 2^(exponent - i) m >= 4 add multiples of 4 to
    // x 2/pi: the window starts after them.  x 2/pi mod 4 = (m C) 2^-190 mod 4.
    const int first = exponent - 1;
    const uint128 p0 = static_cast<uint128>(m) * twoOverPiBits(first + 128);
    const uint128 p1 = static_cast<uint128>(m) * twoOverPiBits(first + 64);
    const uint128 p2 = static_cast<uint128>(m) * twoOverPiBits(first);
    const std::uint64_t s0 = static_cast<std::uint64_t>(p0);
    const uint128 middle = (p0 >> 64) + static_cast<std::uint64_t>(p1);
    const std::uint64_t s1 = static_cast<std::uint64_t>(middle);
    const std::uint64_t s2 = static_cast<std::uint64_t>(p1 >> 64) + static_cast<std::uint64_t>(p2) +
                             static_cast<std::uint64_t>(middle >> 64);
    unsigned quadrant = static_cast<unsigned>(s2 >> 62);
    // The 128 bits after the point of x 2/pi, read as a signed fraction in
    // [-1/2, 1/2) of a quarter turn (a half or more goes to the next quadrant).
    const uint128 fraction = (static_cast<uint128>(s2 & 0x3fffffffffffffffu) << 66) |
                             (static_cast<uint128>(s1) << 2) | (s0 >> 62);
    if ((fraction >> 127) != 0) ++quadrant;
    const int128 signedFraction = static_cast<int128>(fraction);
    const double fHi = static_cast<double>(signedFraction);
    const double fLo = static_cast<double>(signedFraction - static_cast<int128>(fHi));
    const double fh = fHi * 0x1p-128;
    const double fl = fLo * 0x1p-128;
    double p;
    double e;
    twoProduct(fh, halfPiHi, p, e);
    fastTwoSum(p, e + (fh * halfPiLo + fl * halfPiHi), hi, lo);
    return quadrant & 3u;
}

// |x| reduced: quadrant n mod 4 and r; r = |x| itself below pi/4.  Below
// 2^19 first by Cody and Waite's method (trig_kernels.h); where that leaves
// r below 2^-29 (|x| close to a multiple of pi/2) the relative error could
// exceed 2^-70, and the full reduction takes over.
unsigned reduceMagnitude(double x, double& hi, double& lo) {
    const double ax = fromBits(toBits(x) & absMask);
    if (ax <= quarterPi) {
        hi = ax;
        lo = 0.0;
        return 0;
    }
    if (ax < codyWaiteLimit) {
        const unsigned quadrant = codyWaite(ax, hi, lo);
        if (codyWaiteCovers(hi)) return quadrant;
    }
    return reduce(ax, hi, lo);
}

bool negative(double x) { return (toBits(x) >> 63) != 0; }

bool finite(double x) { return (toBits(x) & absMask) < 0x7ff0000000000000u; }

}  // namespace

double sin(double x) {
    if (!finite(x)) return x - x;
    if ((toBits(x) & absMask) < 0x3e40000000000000u) return x;  // |x| < 2^-27: sin x rounds to x
    double hi;
    double lo;
    const unsigned n = reduceMagnitude(x, hi, lo);
    const Reduced r(hi, lo);
    double h;
    double l;
    if ((n & 1u) == 0) {
        r.sine(h, l);
    } else {
        r.cosine(h, l);
    }
    const double s = h + l;
    const double magnitude = (n & 2u) != 0 ? -s : s;
    return negative(x) ? -magnitude : magnitude;
}

double cos(double x) {
    if (!finite(x)) return x - x;
    if ((toBits(x) & absMask) < 0x3e40000000000000u) return 1.0;
    double hi;
    double lo;
    const unsigned n = reduceMagnitude(x, hi, lo);
    const Reduced r(hi, lo);
    double h;
    double l;
    if ((n & 1u) == 0) {
        r.cosine(h, l);
    } else {
        r.sine(h, l);
    }
    const double c = h + l;
    return (n == 1u || n == 2u) ? -c : c;
}

void sinCos(double x, double& sine, double& cosine) {
    if (!finite(x) || (toBits(x) & absMask) < 0x3e40000000000000u) {
        sine = sin(x);
        cosine = cos(x);
        return;
    }
    double hi;
    double lo;
    const unsigned n = reduceMagnitude(x, hi, lo);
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
    sine = negative(x) ? -sineMagnitude : sineMagnitude;
    cosine = (n == 1u || n == 2u) ? -c : c;
}

double tan(double x) {
    if (!finite(x)) return x - x;
    if ((toBits(x) & absMask) < 0x3e40000000000000u) return x;
    double hi;
    double lo;
    const unsigned n = reduceMagnitude(x, hi, lo);
    return tanReduced(x, n, Reduced(hi, lo));
}

}  // namespace portmath
