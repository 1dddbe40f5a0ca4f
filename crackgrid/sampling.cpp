#include "crackgrid/sampling.h"

#include <chrono>
#include <limits>

namespace crackgrid {

std::uint32_t clockSeed() {
    // The system clock counts from 1970-01-01 00:00:00 UTC; its ticks are
    // re-expressed in 100 ns units, whatever the platform's resolution.
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    const std::int64_t ticks = std::chrono::duration_cast<Ticks>(sinceEpoch).count();
    return static_cast<std::uint32_t>(ticks);  // modulo 2^32: the low 32 bits
}

void Engine::regenerate() {
    constexpr std::uint32_t upper = 0x80000000u;
    constexpr std::uint32_t lower = 0x7fffffffu;
    constexpr std::uint32_t matrix = 0x9908b0dfu;
    constexpr int shift = 397;
    // Word i takes its upper bit and word i + 1's lower 31 bits, combined with
    // word i + 397 (mod 624).  Split into three loops so that none wraps round.
    const auto mix = [](std::uint32_t current, std::uint32_t following, std::uint32_t distant) {
        const std::uint32_t y = (current & upper) | (following & lower);
        return distant ^ (y >> 1) ^ ((0u - (y & 1u)) & matrix);
    };
    for (int i = 0; i < stateSize - shift; ++i) {
        state_[i] = mix(state_[i], state_[i + 1], state_[i + shift]);
    }
    for (int i = stateSize - shift; i < stateSize - 1; ++i) {
        state_[i] = mix(state_[i], state_[i + 1], state_[i + shift - stateSize]);
    }
    state_[stateSize - 1] = mix(state_[stateSize - 1], state_[0], state_[shift - 1]);
    next_ = 0;
}

std::int32_t fractureCount(double value) {
    constexpr std::int32_t largest = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t smallest = std::numeric_limits<std::int32_t>::min();
    if (!(value == value)) {
        return 0;
    }
    if (value >= 2147483648.0) {
        return largest;
    }
    if (value <= -2147483649.0) {
        return smallest;
    }
    return static_cast<std::int32_t>(value);  // cut toward zero, now in range
}

void sampleFractureCounts(const TriangularDensity& density, double densityPercent, const double* cellArea,
                          std::uint32_t seed, std::int32_t* counts) {
    Engine countEngine(seed);
    const double F = density.modeFraction();
    for (int j = 0; j < cellCount; ++j) {
        const double u = uniformDeviate(countEngine);
        counts[j] = cellFractureCount(cellArea[j], density.quantile(u, F), densityPercent);
    }
}

}  // namespace crackgrid
