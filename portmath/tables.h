// Tables and constants of the portable logarithm and exponential, generated
// by tools/mathref/portmath_tables.py into tables.cpp.
#pragma once

#include <cstdint>

namespace portmath::detail {

// One subinterval of the logarithm's reduction: c about 1 / z for the z of
// the subinterval, and -log(c) as a double-double.
struct LogEntry {
    double invC;
    double logCHi;
    double logCLo;
};

// sin(k/64) and cos(k/64) as double-doubles.
struct TrigEntry {
    double sinHi;
    double sinLo;
    double cosHi;
    double cosLo;
};

// 2^(j/128) as a double-double.
struct ExpEntry {
    double hi;
    double lo;
};

extern const double ln2Hi;
extern const double ln2Lo;
extern const double expStepHi;
extern const double expStepLo;
extern const double expStepsPerUnit;
extern const double logPoly[7];
extern const double expPoly[5];
extern const TrigEntry trigTable[52];
extern const double halfPiHi;
extern const double halfPiLo;
extern const std::uint64_t twoOverPi[20];
extern const LogEntry logTable[256];
extern const ExpEntry expTable[128];

}  // namespace portmath::detail
