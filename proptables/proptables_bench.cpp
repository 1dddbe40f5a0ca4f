// Speed of the fluid-property look-ups at random state points inside each
// look-up's domain.  The points are drawn once, before timing; each timed
// iteration performs one look-up (or one fused pair) at the next point.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <random>
#include <vector>

#include "proptables/axes.h"
#include "proptables/lookups.h"

namespace {

using namespace proptables;

struct StatePoint {
    double first;  // salinity or molality, or pressure for the CO2 look-ups
    double temperature;
    double pressure;
};

template <std::size_t N>
std::uniform_real_distribution<double> over(const std::array<double, N>& axis) {
    return std::uniform_real_distribution<double>(axis.front(), axis.back());
}

// 4096 points: small enough to stay in cache beside the tables, large enough
// that the branch predictor cannot learn the sequence.
template <std::size_t A, std::size_t B, std::size_t C>
std::vector<StatePoint> points(const std::array<double, A>& first, const std::array<double, B>& temperature,
                               const std::array<double, C>& pressure) {
    std::mt19937 engine(20240611u);
    auto f = over(first);
    auto t = over(temperature);
    auto p = over(pressure);
    std::vector<StatePoint> result(4096);
    for (StatePoint& point : result) point = {f(engine), t(engine), p(engine)};
    return result;
}

template <typename Lookup>
void run(benchmark::State& state, const std::vector<StatePoint>& sample, Lookup lookup) {
    std::size_t i = 0;
    for (auto _ : state) {
        const StatePoint& point = sample[i];
        benchmark::DoNotOptimize(lookup(point));
        i = (i + 1) & (sample.size() - 1);
    }
}

void BM_lookupBrineDensity(benchmark::State& state) {
    const auto sample = points(brineDensitySalinities, brineDensityTemperatures, brineDensityPressures);
    run(state, sample, [](const StatePoint& s) { return lookupBrineDensity(s.first, s.temperature, s.pressure); });
}

void BM_lookupBrineViscosity(benchmark::State& state) {
    const auto sample = points(brineViscosityMolalities, brineViscosityTemperatures, brineViscosityPressures);
    run(state, sample,
        [](const StatePoint& s) { return lookupBrineViscosity(s.first, s.temperature, s.pressure); });
}

void BM_lookupCo2Solubility(benchmark::State& state) {
    const auto sample = points(co2SolubilityMolalities, co2SolubilityTemperatures, co2SolubilityPressures);
    run(state, sample,
        [](const StatePoint& s) { return lookupCo2Solubility(s.first, s.temperature, s.pressure); });
}

void BM_lookupCo2Density(benchmark::State& state) {
    const auto sample = points(co2Pressures, co2Temperatures, co2Pressures);
    run(state, sample, [](const StatePoint& s) { return lookupCo2Density(s.first, s.temperature); });
}

void BM_lookupCo2Viscosity(benchmark::State& state) {
    const auto sample = points(co2Pressures, co2Temperatures, co2Pressures);
    run(state, sample, [](const StatePoint& s) { return lookupCo2Viscosity(s.first, s.temperature); });
}

// The fused pairs, per pair (two properties per iteration).
void BM_lookupCo2DensityViscosity(benchmark::State& state) {
    const auto sample = points(co2Pressures, co2Temperatures, co2Pressures);
    run(state, sample, [](const StatePoint& s) {
        double density;
        double viscosity;
        lookupCo2DensityViscosity(s.first, s.temperature, density, viscosity);
        return density + viscosity;
    });
}

// Molality and temperature on the shared axes, pressure inside both
// pressure axes (0.1 to 64.8 MPa), as the flow calculation calls it.
void BM_lookupBrineViscositySolubility(benchmark::State& state) {
    const auto sample = points(co2SolubilityMolalities, co2SolubilityTemperatures, co2SolubilityPressures);
    run(state, sample, [](const StatePoint& s) {
        double viscosity;
        double solubility;
        lookupBrineViscositySolubility(s.first, s.temperature, s.pressure, viscosity, solubility);
        return viscosity + solubility;
    });
}

BENCHMARK(BM_lookupBrineDensity);
BENCHMARK(BM_lookupBrineViscosity);
BENCHMARK(BM_lookupCo2Solubility);
BENCHMARK(BM_lookupCo2Density);
BENCHMARK(BM_lookupCo2Viscosity);
BENCHMARK(BM_lookupCo2DensityViscosity);
BENCHMARK(BM_lookupBrineViscositySolubility);

}  // namespace
