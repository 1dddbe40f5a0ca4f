// The random machinery of crackgrid: clock seeds, uniform and normal
// deviates from MT19937 engines, the per-cell fracture counts from a
// triangular density, and the fracture strike.
//
// Given the two seeds of a call every draw is fixed by the procedures
// below; another normal method, or a uniform made from more than one engine
// output, would give another population for the same seed.
#pragma once

#include <cmath>
#include <cstdint>

#include "pluginhost/plugin_layout.h"
#include "portmath/portmath.h"

namespace crackgrid {

// The 32-bit Mersenne Twister MT19937 (Matsumoto & Nishimura 1998, ACM
// TOMACS 8(1)) with the standard parameters and tempering, seeded from one
// 32-bit value by the standard initialisation: its outputs are those of the
// reference generator (and of std::mt19937) for the same seed.  Kept here
// with 32-bit state words, whose regeneration the compiler vectorises: about
// three times the speed of std::mt19937 on 64-bit Linux, where that engine
// stores its words as 64-bit uint_fast32_t.
class Engine {
public:
    using result_type = std::uint32_t;

    explicit Engine(std::uint32_t seed) {
        state_[0] = seed;
        for (int i = 1; i < stateSize; ++i) {
            const std::uint32_t previous = state_[i - 1];
            state_[i] = 1812433253u * (previous ^ (previous >> 30)) + static_cast<std::uint32_t>(i);
        }
    }

    std::uint32_t operator()() {
        if (next_ >= stateSize) {
            regenerate();
        }
        std::uint32_t y = state_[next_++];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9d2c5680u;
        y ^= (y << 15) & 0xefc60000u;
        y ^= y >> 18;
        return y;
    }

    void discard(unsigned long long n) {
        for (; n > 0; --n) {
            (*this)();
        }
    }

private:
    static constexpr int stateSize = 624;

    // The next 624 state words from the current ones (the "twist").
    void regenerate();

    std::uint32_t state_[stateSize];
    int next_ = stateSize;
};

// The low 32 bits of the count of 100-nanosecond intervals since
// 1970-01-01 00:00:00 UTC, read from the system clock now.
std::uint32_t clockSeed();

// A uniform deviate in [0, 1): the engine's next 32-bit output over 2^32.
template <class UniformBits>
inline double uniformDeviate(UniformBits& engine) {
    return static_cast<double>(static_cast<std::uint32_t>(engine())) / 4294967296.0;
}

// Normal deviates by the polar method (Knuth, TAOCP vol. 2, Algorithm P).
// Each accepted pair (w1, w2) yields two deviates: f w1 is returned and
// f w2 is kept for the next draw of the same distribution.
struct NormalDistribution {
    double mean;
    double stdDev;
    bool hasSaved = false;
    double saved = 0.0;

    template <class UniformBits>
    double operator()(UniformBits& engine) {
        double z;
        if (hasSaved) {
            hasSaved = false;
            z = saved;
        } else {
            double w1;
            double w2;
            double s;
            // s = 0 (both uniforms exactly one half) would give 0/0: drawn
            // again like a point outside the unit circle.
            do {
                w1 = 2.0 * uniformDeviate(engine) - 1.0;
                w2 = 2.0 * uniformDeviate(engine) - 1.0;
                s = w2 * w2 + w1 * w1;
            } while (s >= 1.0 || s == 0.0);
            const double f = std::sqrt(portmath::log(s) * -2.0 / s);
            saved = f * w2;
            hasSaved = true;
            z = f * w1;
        }
        return stdDev * z + mean;
    }
};

// Triangular distribution of the fracture density (fractures per m2).
struct TriangularDensity {
    double min;
    double mode;
    double max;

    // F = (mode - min) / (max - min), the distribution function at the mode;
    // not a number when min = mode = max.
    double modeFraction() const { return (mode - min) / (max - min); }

    // The inverse of the distribution function at u, with F = modeFraction().
    // When F is not a number the test u < F fails and the result is max.
    double quantile(double u, double F) const {
        if (u < F) {
            return std::sqrt((max - min) * u * (mode - min)) + min;
        }
        return max - std::sqrt((1.0 - u) * (max - min) * (max - mode));
    }
};

// Count of fractures in a cell: value + 0.5 cut toward zero, which rounds
// non-negative values to the nearest integer with halves going up.  Values
// outside the 32-bit range saturate at its ends and a value that is not a
// number gives 0, so huge or undefined densities and areas convert safely.
std::int32_t fractureCount(double value);

// The count of one cell: (cellArea X) (densityPercent / 100) + 0.5, cut.
inline std::int32_t cellFractureCount(double cellArea, double density, double densityPercent) {
    return fractureCount(cellArea * density * (densityPercent / 100.0) + 0.5);
}

inline constexpr int cellCount = host::cellCount;

// Fracture counts of the 10,000 cells.  Seeds `countEngine` with `seed`
// and takes exactly one uniform per cell, in cell order, through the
// triangular inverse.
void sampleFractureCounts(const TriangularDensity& density, double densityPercent, const double* cellArea,
                          std::uint32_t seed, std::int32_t* counts);

// Strike in degrees of a fracture with strike deviation d: d beyond +-180
// is replaced by fmod(d, 180) (exactly +-180 stays), the mean is added and
// a result above 360 loses 360 once.  A negative strike stays negative:
// the stress law depends on the strike only modulo 180 degrees.
inline double foldStrike(double deviation, double meanStrike) {
    if (deviation > 180.0 || deviation < -180.0) {
        deviation = std::fmod(deviation, 180.0);
    }
    double strike = deviation + meanStrike;
    if (strike > 360.0) {
        strike = strike - 360.0;
    }
    return strike;
}

// The strike of the next fracture: one deviate of the call's
// `strikeDistribution` (mean 0), folded around `meanStrike`.
template <class UniformBits>
inline double drawStrike(NormalDistribution& strikeDistribution, UniformBits& strikeEngine, double meanStrike) {
    return foldStrike(strikeDistribution(strikeEngine), meanStrike);
}

}  // namespace crackgrid
