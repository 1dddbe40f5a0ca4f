// The driver's own random numbers: one independent stream per realization
// and per sampled quantity, so a realization draws the same values whatever
// the thread, the shard or the other parameters.
#pragma once

#include <cstdint>
#include <vector>

#include "host/study/distribution.h"
#include "pluginhost/plugin_layout.h"

namespace host {

// SplitMix64 (Steele, Lea and Flood 2014): a 64-bit counter passed through
// a bijective mixer.  Small, fast, and its output is fixed by its seed alone.
class RandomStream {
public:
    explicit RandomStream(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    // Uniform in [0, 1), 53 random bits.
    double uniform();
    // Standard normal deviate (Box-Muller, both deviates of a pair used).
    double normal();

private:
    std::uint64_t state_;
    double saved_ = 0;
    bool hasSaved_ = false;
};

// Stream `stream` of realization `realization` of a run seeded with `seed`.
RandomStream streamFor(std::uint64_t seed, int realization, int stream);

// One draw from a distribution; a fixed value takes no draw.
double sample(const Distribution& d, RandomStream& stream);
// The value a random design gives `d` at the stream's uniform u: the
// inverse distribution function, in the form the random design has always
// computed it for the uniform, log-uniform and triangular laws.
double randomDesignValue(const Distribution& d, double u);

// Streams of a realization beside those of its keys: the two fields' white
// noise, the states-file draw and crackgrid's seeds.
inline constexpr int thicknessStream = 1000;
inline constexpr int permeabilityStream = 1001;
inline constexpr int statesFileStream = 1002;
inline constexpr int fractureSeedStream = 2000;

// A 100 x 100 field of standard normal values with spatial correlation:
// white noise smoothed by a (2 radius + 1)-cell moving average in x and y on
// the periodic grid and scaled back to unit variance.
std::vector<double> gaussianField(RandomStream& stream, int radius);
// Its two steps: cellCount independent standard normals from the stream,
// and the smoothing of such noise.
std::vector<double> whiteNoise(RandomStream& stream);
std::vector<double> smoothField(std::vector<double> noise, int radius);

// The smoothing radius in cells for a correlation length: the window is as
// wide as the length, at most 99 cells.
int smoothingRadius(double correlationLength, double cellSize);

}  // namespace host
