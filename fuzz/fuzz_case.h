// Turns a string of bytes into one call of a plug-in entry: a method code
// and a full input array.  Shared by the fuzz targets and by the tests that
// replay the committed seed corpus, so a seed means the same call in both.
//
// Byte format (all multi-byte numbers little-endian; a read past the end
// gives zeros, so every byte string is a valid case):
//   byte 0        method: 0xF0..0xFF pick one of methodChoices, anything
//                 else is calculate (1), so most cases exercise a calculation
//   then ops      one op byte each, kind = byte % opKindCount, followed by
//                 its operands:
//     setScalar   index byte, value          in[arrays 10000 + index % scalars]
//     fillArray   array byte, value          every cell of one per-cell array
//     setCell     array byte, cell u16, value
//     setRun      array byte, cell u16, length byte, value: cells cell .. cell + 40 length
//     ramp        array byte, start value, step value: cell c = start + c step
//     gridAxis    array byte, axis byte, start value, step value:
//                 cell c = start + (c % 100 or c / 100) step, the grid coordinates
//     scatter     array byte, count byte, seed u32: count + 1 cells set to special values
//     environment flags byte: folders of Results removed before the call (writers)
//     limitCase   (crackgrid) the case must exceed the one-billion-fracture limit
//   value         tag byte, then:
//                 0..63     specialValues[tag]
//                 64..95    a threshold nudged by -4..+3 units in the last place (one byte)
//                 96..127   a multiple of one half, signed byte / 2, nudged by -1..+1 ulp
//                 128..159  a signed 16-bit integer / 100
//                 160..191  sign, 16-bit mantissa in [1, 2), binary exponent -512..508
//                 192..255  the next eight bytes as a raw double (any bit pattern)
//
// crackgrid cases are bounded: unless a case asks for the fracture limit,
// densityPercent is scaled down so that the bound on the fracture count,
// from the cell areas, the three densities and the percentage together,
// stays under maxFuzzFractures (a few milliseconds of work); a limit case is
// shaped so that its fracture count lies well above the limit.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "pluginhost/plugin_catalog.h"

namespace fuzzcase {

inline constexpr int cellCount = 10000;

enum OpKind : int {
    setScalar,
    fillArray,
    setCell,
    setRun,
    ramp,
    gridAxis,
    scatter,
    environment,
    limitCase,
    opKindCount
};

// Bits of the environment op: which folders a writer's call finds missing.
enum MissingFolder : unsigned { missingBrine = 1, missingInput = 2, missingResults = 4 };

inline constexpr double nan = std::numeric_limits<double>::quiet_NaN();
inline constexpr double inf = std::numeric_limits<double>::infinity();

inline constexpr int methodChoices[16] = {
    0, 2, 3, 99, 4, 98, 100, -1, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
    5, 97, 101, -99, 1 << 16, 1};

// Values a Monte Carlo sampler or a mistyped input can hand a library.
inline constexpr double specialValues[64] = {
    0.0, -0.0, 1.0, -1.0, nan, -nan, inf, -inf,
    1e308, -1e308, std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
    std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
    -std::numeric_limits<double>::denorm_min(), 1e-300,
    0.01, 1e-6, 1.9, 2.1, 0.5, 1.5, 2.5, 3.5,
    4.5, 30.0, 29.999, 1e-12, 0.001, 1e-7, 0.999, 0.1,
    2147483647.0, 2147483648.0, -2147483648.0, -2147483649.0, 4294967296.0, 9.3e18, 1e19, 1e10,
    1e9, 1e6, 10000.0, 1000.0, 100.0, 360.0, 180.0, -180.0,
    90.0, 60.0, 64.8, 0.10133, 6.0, 80000.0, 10.0, 2.0,
    3.0, 4.0, 12.5, 0.2, -0.5, 1e-5, 7.4, 31.0};

// Places where a library's behaviour changes: activity and CO2 presence
// thresholds, the ratio band of the top pressure, model numbers rounded at
// halves, the exponent cut-off, table axis ends, integer limits.
inline constexpr double thresholds[32] = {
    0.01, 1e-6, 1.9, 2.1, 0.5, 1.5, 2.5, 3.5,
    4.5, 30.0, 1.0, 0.0, 0.001, 180.0, -180.0, 360.0,
    64.8, 60.0, 0.1, 0.10133, 100.0, 1.0, 1e-7, 6.0,
    2147483647.5, -2147483648.5, 1e9, 1000.0, 80000.0, 10.0, -0.5, 12.5};

class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool done() const { return pos_ >= size_; }
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
    uint32_t u32() { return static_cast<uint32_t>(u16()) | (static_cast<uint32_t>(u16()) << 16); }
    uint64_t u64() { return static_cast<uint64_t>(u32()) | (static_cast<uint64_t>(u32()) << 32); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

inline double nudge(double x, int ulps) {
    for (; ulps > 0; --ulps) x = std::nextafter(x, inf);
    for (; ulps < 0; ++ulps) x = std::nextafter(x, -inf);
    return x;
}

inline double decodeValue(ByteReader& r) {
    const uint8_t tag = r.byte();
    if (tag < 64) return specialValues[tag];
    if (tag < 96) return nudge(thresholds[tag - 64], static_cast<int>(r.byte() % 8) - 4);
    if (tag < 128) {
        const double half = static_cast<int8_t>(r.byte()) * 0.5;
        return nudge(half, static_cast<int>(tag % 3) - 1);
    }
    if (tag < 160) return static_cast<int16_t>(r.u16()) / 100.0;
    if (tag < 192) {
        const double mantissa = 1.0 + r.u16() / 65536.0;
        const int exponent = static_cast<int8_t>(r.byte()) * 4;
        return std::ldexp((tag & 1) ? -mantissa : mantissa, exponent);
    }
    const uint64_t bits = r.u64();
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// A small generator for the scatter op, so one op can spread many values.
inline uint32_t nextRandom(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

struct Case {
    int method = 1;
    std::vector<double> in;
    unsigned missingFolders = 0;  // MissingFolder bits
    bool fractureLimit = false;   // crackgrid: the call must exceed the fracture limit
};

// crackgrid input indices the bounding below needs.
namespace crackgridInput {
inline constexpr int densityMin = 10000, densityMode = 10001, densityMax = 10002, densityPercent = 10010;
}

inline constexpr double maxFuzzFractures = 1e5;
inline constexpr double fractureCountLimit = 1e9;

// The fracture count of a cell for a density X, as the library forms it.
inline double cellCountValue(double area, double density, double percent) {
    return (area * density) * (percent / 100.0) + 0.5;
}

// Natural logarithm of the largest magnitude a triangular density can reach
// for these bounds: with M the largest of |min|, |mode|, |max| (all finite),
// every branch of the inverse distribution function stays within 3 M, or is
// not a finite number where an intermediate product overflows.
inline double logDensityBound(const double* in) {
    using namespace crackgridInput;
    return std::log(3.0) +
           std::log(std::max({std::fabs(in[densityMin]), std::fabs(in[densityMode]), std::fabs(in[densityMax])}));
}

// Natural logarithm of the sum over the cells of finite area of the bound
// on their counts, |area| 3 M |percent| / 100, without densityPercent:
// a log-sum-exp, so that no product overflows whatever the magnitudes (a
// product that overflowed would hide its cell from the bound, and scaling
// the percentage down would bring it back).  -inf when no cell counts.
inline double logCountBoundPerPercent(const double* in) {
    const double logDensity = logDensityBound(in) - std::log(100.0);
    double largest = -inf;
    for (int k = 0; k < cellCount; ++k)
        if (std::isfinite(in[k]) && in[k] != 0) largest = std::max(largest, std::log(std::fabs(in[k])));
    if (largest == -inf) return -inf;
    double sum = 0;
    for (int k = 0; k < cellCount; ++k)
        if (std::isfinite(in[k]) && in[k] != 0) sum += std::exp(std::log(std::fabs(in[k])) - largest);
    return largest + std::log(sum) + logDensity;
}

// Keeps a crackgrid case cheap, or makes it a clear case of the limit.
//
// Ordinary case: a cell's count is (area X) (percent / 100) + 0.5, cut, and
// |X| <= 3 M, so the expected and the largest fracture count of a call are
// bounded by the sum of |area| 3 M |percent| / 100 + 0.5 over the cells:
// every factor the count depends on.  Where that sum exceeds
// maxFuzzFractures / 2, densityPercent is scaled so that it is
// maxFuzzFractures / 4 (the halves add at most 5000).  What the bound leaves
// out costs nothing: a cell of infinite or NaN area counts 0 or saturates
// (the call is then refused by the limit before any fracture is drawn), as
// do densities or a percentage that are not finite or are 0.
//
// Limit case: the three densities are set equal, which makes every count
// exact and known, and densityPercent raised until the total is at least
// twice the limit.
inline void shapeCrackgrid(Case& c) {
    using namespace crackgridInput;
    double* in = c.in.data();
    if (c.fractureLimit) {
        double d = std::fabs(in[densityMax]);
        if (!(d > 1e-9 && d <= 1.0)) d = 1e-3;
        in[densityMin] = in[densityMode] = in[densityMax] = d;
        for (int k = 0; k < cellCount; ++k)
            if (!(in[k] > 1.0 && in[k] < 1e8)) in[k] = 1e4;
        // With positive areas and density the count grows with the
        // percentage.  Each cell's count stays inside the 32-bit range, so
        // the case does not depend on how a library converts larger ones.
        for (int attempt = 0; attempt < 2; ++attempt) {
            double percent = 100.0, largest = 0;
            for (int doubling = 0; doubling < 100; ++doubling) {
                double total = 0;
                largest = 0;
                for (int k = 0; k < cellCount; ++k) {
                    const double n = std::trunc(cellCountValue(in[k], d, percent));
                    total += n;
                    largest = std::max(largest, n);
                }
                if (total >= 2.0 * fractureCountLimit) break;
                percent *= 2.0;
            }
            in[densityPercent] = percent;
            if (largest < 2e9) return;
            std::fill(in, in + cellCount, 1e4);  // one cell held most: spread the work
        }
        return;
    }
    const double percent = in[densityPercent];
    const bool densitiesFinite =
        std::isfinite(in[densityMin]) && std::isfinite(in[densityMode]) && std::isfinite(in[densityMax]);
    if (!densitiesFinite || !std::isfinite(percent) || percent == 0) return;
    const double logPerPercent = logCountBoundPerPercent(in);  // -inf: no cell counts, or M = 0
    if (!(logPerPercent + std::log(std::fabs(percent)) > std::log(maxFuzzFractures / 2))) return;
    in[densityPercent] = std::copysign(std::exp(std::log(maxFuzzFractures / 4) - logPerPercent), percent);
}

inline int arrayCount(const host::PluginDescription& plugin) { return plugin.inputCount / cellCount; }
inline int scalarCount(const host::PluginDescription& plugin) { return plugin.inputCount % cellCount; }

// Decodes a byte string for a plug-in.  The input array starts as zeros.
inline Case decode(const host::PluginDescription& plugin, const uint8_t* data, size_t size) {
    Case c;
    c.in.assign(static_cast<size_t>(plugin.inputCount), 0.0);
    ByteReader r(data, size);
    const uint8_t first = r.byte();
    c.method = first >= 0xF0 ? methodChoices[first - 0xF0] : 1;

    const int arrays = arrayCount(plugin);
    const int scalars = scalarCount(plugin);
    double* in = c.in.data();
    auto cellArray = [&](uint8_t selector) { return in + cellCount * (selector % arrays); };
    auto setAnyScalar = [&](uint8_t selector, double value) {
        if (scalars > 0) in[arrays * cellCount + selector % scalars] = value;
    };

    while (!r.done()) {
        const int kind = r.byte() % opKindCount;
        if (arrays == 0 && kind >= fillArray && kind <= scatter) {
            const uint8_t selector = r.byte();
            setAnyScalar(selector, decodeValue(r));
            continue;
        }
        switch (kind) {
            case setScalar: {
                const uint8_t selector = r.byte();
                setAnyScalar(selector, decodeValue(r));
                break;
            }
            case fillArray: {
                double* a = cellArray(r.byte());
                std::fill(a, a + cellCount, decodeValue(r));
                break;
            }
            case setCell: {
                double* a = cellArray(r.byte());
                const int cell = r.u16() % cellCount;
                a[cell] = decodeValue(r);
                break;
            }
            case setRun: {
                double* a = cellArray(r.byte());
                const int start = r.u16() % cellCount;
                const int length = std::min(cellCount - start, 1 + 40 * r.byte());
                std::fill(a + start, a + start + length, decodeValue(r));
                break;
            }
            case ramp: {
                double* a = cellArray(r.byte());
                const double start = decodeValue(r);
                const double step = decodeValue(r);
                for (int k = 0; k < cellCount; ++k) a[k] = start + k * step;
                break;
            }
            case gridAxis: {
                double* a = cellArray(r.byte());
                const bool rows = r.byte() & 1;
                const double start = decodeValue(r);
                const double step = decodeValue(r);
                for (int k = 0; k < cellCount; ++k) a[k] = start + (rows ? k / 100 : k % 100) * step;
                break;
            }
            case scatter: {
                double* a = cellArray(r.byte());
                const int count = 1 + r.byte();
                uint32_t state = r.u32();
                for (int i = 0; i < count; ++i) {
                    const uint32_t pick = nextRandom(state);
                    a[pick % cellCount] = specialValues[(pick >> 14) % 64];
                }
                break;
            }
            case environment:
                c.missingFolders = r.byte() & 7u;
                break;
            case limitCase:
                c.fractureLimit = true;
                break;
        }
    }
    if (plugin.name == "crackgrid")
        shapeCrackgrid(c);
    else
        c.fractureLimit = false;
    return c;
}

// Array sizes a host lays out for a method: inputs only for calculate,
// outputs as many doubles as the method writes.
inline size_t inputSizeFor(const host::PluginDescription& plugin, int method) {
    return method == 1 ? static_cast<size_t>(plugin.inputCount) : 0;
}
inline size_t outputSizeFor(const host::PluginDescription& plugin, int method) {
    switch (method) {
        case 1: return static_cast<size_t>(plugin.outputCount);
        case 2: return 1;
        case 3: return 2;
        default: return 0;
    }
}

// The status word a call must leave, where the protocol fixes it: -1 where
// either value is allowed (a writer's file errors, leakwriter's interval
// rule, crackgrid's limit).
inline int expectedStatus(const host::PluginDescription& plugin, int method) {
    switch (method) {
        case 0: case 2: case 3: case 99: return 0;
        case 1: break;
        default: return 1;
    }
    const std::string_view name = plugin.name;
    if (name == "barrierflux" || name == "plumefield" || name == "dissolvtab" || name == "rhotab") return 0;
    return -1;
}

inline bool isWriter(const host::PluginDescription& plugin) {
    const std::string_view name = plugin.name;
    return name == "leakwriter" || name == "sitewriter" || name == "porewriter" || name == "layerwriter";
}

inline const host::PluginDescription& pluginDescription(std::string_view name) {
    for (const host::PluginDescription& plugin : host::pluginCatalog)
        if (plugin.name == name) return plugin;
    return host::pluginCatalog[0];
}

}  // namespace fuzzcase
