/*
 * Generates repeatable random numbers and shapes them into parameter values and correlated fields.
 * streamFor() hashes the seed, realization and stream numbers into a start state, from which
 * next() feeds uniform() and normal(). Fields take their noise from normal() and are then
 * smoothed, a step that draws nothing further.
 */
#include "host/study/random_streams.h"

#include <algorithm>
#include <cmath>

#include "host/numerics/mix.h"

namespace host {

namespace {

constexpr double twoPi = 6.283185307179586;

}  // namespace

std::uint64_t RandomStream::next() {
    // The increment is odd, so the wrapping counter passes through all 2^64 states before it
    // repeats.
    state_ += 0x9e3779b97f4a7c15ULL;
    return mix(state_);
}

// The top 53 bits fit a double exactly, and the largest result is 1 - 2^-53, so 1 is not reached.
double RandomStream::uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

// Two uniforms give two deviates: the cosine one is returned at once and the sine one is kept for
// the next call, which then leaves the counter alone.
double RandomStream::normal() {
    if (hasSaved_) {
        hasSaved_ = false;
        return saved_;
    }
    const double u1 = 1.0 - uniform();  // (0, 1]: the logarithm stays finite
    const double u2 = uniform();
    const double radius = std::sqrt(-2.0 * std::log(u1));
    saved_ = radius * std::sin(twoPi * u2);
    hasSaved_ = true;
    return radius * std::cos(twoPi * u2);
}

RandomStream streamFor(std::uint64_t seed, int realization, int stream) {
    const std::uint64_t r = mix(seed ^ mix(static_cast<std::uint64_t>(realization) + 0x632be59bd9b4e019ULL));
    return RandomStream(mix(r ^ mix(static_cast<std::uint64_t>(stream) + 0x8cb92ba72f3d8dd7ULL)));
}

// The uniform is taken before the law is looked at, so a call advances the stream by one step
// whatever the law.
double sample(const Distribution& d, RandomStream& stream) { return randomDesignValue(d, stream.uniform()); }

double randomDesignValue(const Distribution& d, double u) {
    // The first laws keep the formulas they were drawn by, so that a study
    // draws what it always drew; a truncated one takes the general path.
    if (d.truncated) return quantile(d, u);
    switch (d.type) {
        case Distribution::fixed:
            return d.a;
        case Distribution::uniform:
            return d.a + (d.b - d.a) * u;
        case Distribution::loguniform:
            return std::exp(std::log(d.a) + (std::log(d.b) - std::log(d.a)) * u);
        case Distribution::triangular: {
            // Inverse of the triangular distribution function.
            const double width = d.c - d.a;
            if (width <= 0) return d.a;
            // The share of probability below the mode b. With a = 1, b = 2, c = 6 it is 0.2: u =
            // 0.1 gives 1 + sqrt(0.5) = 1.71, u = 0.5 gives 6 - sqrt(10) = 2.84, and both branches
            // meet at 2 for u = 0.2.
            const double f = (d.b - d.a) / width;
            if (u < f) return d.a + std::sqrt(u * width * (d.b - d.a));
            return d.c - std::sqrt((1 - u) * width * (d.c - d.b));
        }
        default:
            return quantile(d, u);
    }
}

std::vector<double> gaussianField(RandomStream& stream, int radius) { return smoothField(whiteNoise(stream), radius); }

std::vector<double> whiteNoise(RandomStream& stream) {
    std::vector<double> noise(cellCount);
    for (double& v : noise) v = stream.normal();
    return noise;
}

std::vector<double> smoothField(std::vector<double> noise, int radius) {
    if (radius <= 0) return noise;
    const int width = 2 * radius + 1;
    // Summing along x and then along y covers the square window with 2 width reads per cell
    // instead of width^2: 14 rather than 49 at radius 3.
    std::vector<double> rows(cellCount, 0.0);
    std::vector<double> field(cellCount, 0.0);
    // The remainder of a negative number is negative in C++, hence the second one: on a side of
    // 100, -1 becomes 99.
    auto wrap = [](int i) { return ((i % gridSide) + gridSide) % gridSide; };
    for (int y = 0; y < gridSide; ++y)
        for (int x = 0; x < gridSide; ++x) {
            double sum = 0;
            for (int d = -radius; d <= radius; ++d) sum += noise[y * gridSide + wrap(x + d)];
            rows[y * gridSide + x] = sum;
        }
    for (int y = 0; y < gridSide; ++y)
        for (int x = 0; x < gridSide; ++x) {
            double sum = 0;
            for (int d = -radius; d <= radius; ++d) sum += rows[wrap(y + d) * gridSide + x];
            // A sum of width^2 unit-variance values has standard deviation width.
            field[y * gridSide + x] = sum / width;
        }
    return field;
}

int smoothingRadius(double correlationLength, double cellSize) {
    const double cells = correlationLength / cellSize;
    // Picks the odd window nearest the length: 8 cells give radius 4, a window of 9. The upper
    // bound below keeps the window narrower than the grid, so wrapping does not count a cell
    // twice.
    const int radius = static_cast<int>(std::floor((cells - 1) / 2 + 0.5));
    return std::clamp(radius, 0, (gridSide - 1) / 2);
}

}  // namespace host
