// The scalar functions of portmath: the kernels of kernels.h where they
// apply, and every special argument of C99 Annex F around them.
#include <cstdint>
#include <limits>

#include "portmath/kernels.h"
#include "portmath/portmath.h"

namespace portmath {
namespace {

using namespace detail;

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double quietNan = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint64_t absMask = 0x7fffffffffffffffu;

// exp(hi + lo) outside the kernel's range: overflow to infinity, gradual
// underflow rounded once to the subnormal grid, and zero below it.
double expOutside(double hi, double lo) {
    if (hi != hi) return hi + lo;
    if (hi > 710.0) return infinity;
    if (hi < -746.0) return 0.0;
    // The reduction of expKernel, with 2^e applied at the end by steps that
    // round once.
    constexpr double shift = 0x1.8p52;
    const double kShifted = hi * expStepsPerUnit + shift;
    const std::uint64_t kBits = toBits(kShifted);
    const double k = kShifted - shift;
    const double rHi = hi - k * expStepHi;
    const double rLo = lo - k * expStepLo;
    const double r = rHi + rLo;
    const double q = expPoly[0] + r * (expPoly[1] + r * (expPoly[2] + r * (expPoly[3] + r * expPoly[4])));
    const double tail = rLo + r * r * q;
    const ExpEntry& t = expTable[kBits & 127u];
    const double rest = t.lo + t.hi * (rHi + tail);
    const int j = static_cast<int>(kBits & 127u);
    const int e = (static_cast<int>(k) - j) / 128;
    if (e > 0) {
        // (2^(e-1000) s) 2^1000: the second product rounds, and overflows
        // to infinity where the result does.
        const double s = t.hi + rest;
        return s * fromBits(static_cast<std::uint64_t>(e - 1000 + 1023) << 52) * 0x1p1000;
    }
    // 2^e s = 2^-1022 (b + x) with b + x below about 1 for a subnormal
    // result: 1 + (b + x) rounds at 2^-52, which is the subnormal grid of the
    // result, and the error-free 1 + b keeps that the only rounding.
    const double scale = fromBits(static_cast<std::uint64_t>(e + 1022 + 1023) << 52);
    const double b = t.hi * scale;
    const double x = rest * scale;
    if (b + x >= 1.0) return (b + x) * 0x1p-1022;
    double s;
    double err;
    fastTwoSum(1.0, b, s, err);
    const double rounded = s + (err + x);
    return (rounded - 1.0) * 0x1p-1022;
}

// log |x| as a double-double, for finite nonzero x of either sign.
void logMagnitude(double x, double& hi, double& lo) {
    const std::uint64_t ix = toBits(x) & absMask;
    if (ix >= smallestNormalBits) {
        logKernel(fromBits(ix), hi, lo);
        return;
    }
    // Subnormal: log(2^52 x) - 52 log 2.
    double h;
    double l;
    logKernel(fromBits(ix) * 0x1p52, h, l);
    double s;
    double e;
    twoSum(h, -52.0 * ln2Hi, s, e);
    fastTwoSum(s, e + (l - 52.0 * ln2Lo), hi, lo);
}

// How y counts as an exponent of a negative base.
enum class Parity { notInteger, odd, even };

Parity parityOf(double y) {
    const std::uint64_t iy = toBits(y) & absMask;
    const int exponent = static_cast<int>(iy >> 52) - 1023;
    if (exponent >= 53) return Parity::even;  // also the infinities
    if (exponent < 0) return iy == 0 ? Parity::even : Parity::notInteger;
    const std::uint64_t fractionBits = 52 - exponent;  // bits below the units
    const std::uint64_t mantissa = (iy & 0x000fffffffffffffu) | 0x0010000000000000u;
    if ((mantissa & ((std::uint64_t{1} << fractionBits) - 1)) != 0) return Parity::notInteger;
    return ((mantissa >> fractionBits) & 1u) != 0 ? Parity::odd : Parity::even;
}

// |x|^y for finite nonzero x and finite y.
double powMagnitude(double x, double y) {
    if (!exponentInRange(y)) {
        // |y| >= 2^63: |y log|x|| > 745 unless |x| = 1.
        const double ax = fromBits(toBits(x) & absMask);
        if (ax == 1.0) return 1.0;
        return (ax < 1.0) == (y > 0.0) ? 0.0 : infinity;
    }
    double logHi;
    double logLo;
    logMagnitude(x, logHi, logLo);
    double zHi;
    double zLo;
    scaledLog(y, logHi, logLo, zHi, zLo);
    return expInRange(zHi) ? expKernel(zHi, zLo) : expOutside(zHi, zLo);
}

}  // namespace

double exp(double x) { return expInRange(x) ? expKernel(x, 0.0) : expOutside(x, 0.0); }

double log(double x) {
    if (logInRange(x)) {
        double hi;
        double lo;
        logKernel(x, hi, lo);
        return hi;
    }
    if (x != x) return x + x;
    if (x == 0.0) return -infinity;
    if (x < 0.0) return quietNan;
    if (x == infinity) return x;
    double hi;
    double lo;
    logMagnitude(x, hi, lo);
    return hi;
}

double log10(double x) {
    if (logInRange(x)) return log10Kernel(x);
    if (!(x > 0.0) || x == infinity) return log(x);
    // A subnormal x: log x / log 10 in double-double.
    constexpr double invLn10Hi = 0x1.bcb7b1526e50ep-2;
    constexpr double invLn10Lo = 0x1.95355baaafad3p-57;
    double hi;
    double lo;
    logMagnitude(x, hi, lo);
    double p;
    double e;
    twoProduct(hi, invLn10Hi, p, e);
    return p + (e + (hi * invLn10Lo + lo * invLn10Hi));
}

double pow(double x, double y) {
    if (logInRange(x) && exponentInRange(y)) {
        bool covered;
        const double r = powKernel(x, y, covered);
        if (covered) return r;
        return powMagnitude(x, y);
    }
    if (y == 0.0 || x == 1.0) return 1.0;  // also for a NaN y or x
    if (x != x || y != y) return x + y;
    const Parity parity = parityOf(y);
    const bool negative = (toBits(x) >> 63) != 0;
    const bool oddNegative = negative && parity == Parity::odd;
    const double ax = fromBits(toBits(x) & absMask);
    if (ax == infinity || y == infinity || y == -infinity) {
        if (ax != infinity) {
            // Finite x, infinite y.
            if (ax == 1.0) return 1.0;  // x = -1
            return (ax < 1.0) == (y < 0.0) ? infinity : 0.0;
        }
        const double magnitude = y < 0.0 ? 0.0 : infinity;
        return oddNegative ? -magnitude : magnitude;
    }
    if (ax == 0.0) {
        const double magnitude = y < 0.0 ? infinity : 0.0;
        return oddNegative ? -magnitude : magnitude;
    }
    if (negative && parity == Parity::notInteger) return quietNan;
    const double magnitude = powMagnitude(x, y);
    return oddNegative ? -magnitude : magnitude;
}

}  // namespace portmath
