// Speed of barrierflux's calculate on 10,000 active cells, one case per
// two-phase model and kind of cell (free-phase CO2 in every cell, or brine
// alone: no CO2 at either end of the seal), beside the floor each model
// cannot go below: the same number of std::pow calls on the same cells,
// streaming the same arrays.  fourPows is the common yardstick: four
// std::pow calls per cell, what the Purcell model's four powers would cost
// with the C library.
//
//   taskset -c 3 build/barrierflux/barrierflux_bench --benchmark_repetitions=10
//       --benchmark_report_aggregates_only=true --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "barrierflux/barrierflux.h"
#include "barrierflux/flow_inputs.h"
#include "barrierflux/two_phase.h"
#include "portmath/portmath.h"

namespace barrierflux {
namespace {

// Realistic inputs: a 100 m to 150 m seal at 1 to 3 km, base pressures 10 to
// 30 MPa, CO2 saturations 0 to 0.8, temperatures 30 to 80 degrees C.
// Brine-only cells have no CO2 at the base or the top of the seal.
enum CellKind { freePhaseCells = 0, brineOnlyCells = 1 };

std::vector<double> makeInputs(int model, int kind = freePhaseCells) {
    std::vector<double> in(scalarOffset + 28, 0.0);
    std::mt19937_64 engine(20240601u + static_cast<unsigned>(model));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (std::size_t c = 0; c < cellCount; ++c) {
        const double base = 10.0 + 20.0 * unit(engine);
        in[0 * cellCount + c] = 1.0;                                      // cellActivity
        in[1 * cellCount + c] = std::pow(10.0, -3.0 + 2.0 * unit(engine));  // sealPermeability, mD
        in[2 * cellCount + c] = 50.0 + 100.0 * unit(engine);              // sealThickness
        in[3 * cellCount + c] = 30.0 + 50.0 * unit(engine);               // sealTemperature
        in[4 * cellCount + c] = 10000.0;                                  // cellArea
        in[5 * cellCount + c] = base * (0.75 + 0.15 * unit(engine));      // topPressure
        in[6 * cellCount + c] = 0.3 * unit(engine);                       // topCo2Saturation
        in[7 * cellCount + c] = base;                                     // basePressure
        in[8 * cellCount + c] = 0.05 + 0.75 * unit(engine);              // baseCo2Saturation
        if (kind == brineOnlyCells) in[6 * cellCount + c] = in[8 * cellCount + c] = 0.0;
    }
    const double scalars[28] = {
        30000, 0.52, 0.2, 0.05, 0.5, 55.0, 0.5, static_cast<double>(model),  // salinity .. relPermModel
        0.7, 0.6, 5.857, 3.857,                                              // Brooks-Corey
        0.5, 2e-6, 0.5, 0.333,                                               // van Genuchten
        1.0, 0.0,                                                            // topPressureMode, reserved
        2.0, 3.0,                                                            // Purcell
        2.0, 1.0, 2.0, 2.0, 3.0, 1.5, 0.8, 0.5,                              // LET
    };
    for (std::size_t j = 0; j < 28; ++j) in[scalarOffset + j] = scalars[j];
    return in;
}

// Powers a capillary pressure costs at Se: one (none at Se = 1) for the
// Purcell, Brooks-Corey and LET models, two for van Genuchten-Mualem.
int capillaryPowers(int model, double se) {
    if (model == vanGenuchtenMualem) return 2;
    return se == 1.0 ? 0 : 1;
}

// std::pow calls that calculate makes for each cell, from the same
// two-phase relations it uses.  Squares are multiplications, not calls.
std::vector<std::uint8_t> powersPerCell(const std::vector<double>& in, int model, double* freeShare) {
    const FlowInputs inputs = readFlowInputs(in.data());
    const FlowParameters p = readFlowParameters(in.data());
    const int brinePowers[] = {0, 1, 1, 3, 2};  // krw (van Genuchten: the shared Se^(1/m) included)
    const int co2Powers[] = {0, 1, 1, 2, 2};    // krn
    std::vector<std::uint8_t> powers(cellCount);
    std::size_t free = 0;
    for (std::size_t c = 0; c < cellCount; ++c) {
        const double se = effectiveSaturation(p, inputs.baseCo2Saturation[c]);
        const double pc = capillaryPressure(p, model, se, inputs.basePressure[c]);
        int n = capillaryPowers(model, se) + brinePowers[model];
        if (pc > p.entryPressure && inputs.baseCo2Saturation[c] > 1e-6) {
            ++free;
            n += capillaryPowers(model, effectiveSaturation(p, inputs.topCo2Saturation[c])) + co2Powers[model];
        }
        powers[c] = static_cast<std::uint8_t>(n);
    }
    *freeShare = static_cast<double>(free) / cellCount;
    return powers;
}

// The instruction sets of the cell loop, selected per case.
constexpr portmath::Isa instructionSets[] = {portmath::Isa::sse2, portmath::Isa::avx2, portmath::Isa::avx512};

void calculate(benchmark::State& state) {
    const int model = static_cast<int>(state.range(0));
    const std::vector<double> in = makeInputs(model, static_cast<int>(state.range(1)));
    const portmath::Isa isa = instructionSets[state.range(2)];
    if (!portmath::isaAvailable(isa)) return state.SkipWithError("instruction set not available");
    portmath::selectIsa(isa);
    std::vector<double> out(4 * cellCount);
    double freeShare = 0;
    const std::vector<std::uint8_t> powers = powersPerCell(in, model, &freeShare);
    int status = 0;
    for (auto _ : state) {
        computeSealFlow(in.data(), out.data(), &status);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    std::size_t powerCount = 0;
    for (std::uint8_t n : powers) powerCount += n;
    state.counters["freePhase"] = freeShare;
    state.counters["powsPerCell"] = static_cast<double>(powerCount) / cellCount;
    state.counters["perCell"] =
        benchmark::Counter(static_cast<double>(cellCount), benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
}

// The floor: per cell, read the nine input arrays, make the cell's number of
// std::pow calls on arguments of the same kind (a saturation-like base in
// (0, 1], an exponent near 1), and write the four outputs.
void powFloor(benchmark::State& state) {
    const int model = static_cast<int>(state.range(0));
    const std::vector<double> in = makeInputs(model);
    std::vector<double> out(4 * cellCount);
    double freeShare = 0;
    const std::vector<std::uint8_t> powers = powersPerCell(in, model, &freeShare);
    const FlowInputs inputs = readFlowInputs(in.data());
    const FlowOutputs outputs = flowOutputs(out.data());
    for (auto _ : state) {
        for (std::size_t c = 0; c < cellCount; ++c) {
            const double x = 1.0 - inputs.baseCo2Saturation[c] * inputs.cellActivity[c];
            const double y = 0.5 + inputs.topCo2Saturation[c];
            double sum = 0.0;
            for (int j = 0; j < powers[c]; ++j) sum += std::pow(x - 0.01 * j, y + 0.25 * j);
            outputs.brineFlow[c] = sum * inputs.sealPermeability[c] / inputs.sealThickness[c];
            outputs.co2Flow[c] = sum * inputs.cellArea[c] * inputs.sealTemperature[c];
            outputs.topBrinePressure[c] = inputs.topPressure[c] - inputs.basePressure[c];
            outputs.topCo2SaturationCopy[c] = inputs.topCo2Saturation[c];
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["freePhase"] = freeShare;
    state.counters["perCell"] =
        benchmark::Counter(static_cast<double>(cellCount), benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
}

// Four std::pow calls per cell on the arguments of powFloor.
void fourPows(benchmark::State& state) {
    const std::vector<double> in = makeInputs(purcell);
    std::vector<double> out(4 * cellCount);
    const FlowInputs inputs = readFlowInputs(in.data());
    const FlowOutputs outputs = flowOutputs(out.data());
    for (auto _ : state) {
        for (std::size_t c = 0; c < cellCount; ++c) {
            const double x = 1.0 - inputs.baseCo2Saturation[c] * inputs.cellActivity[c];
            const double y = 0.5 + inputs.topCo2Saturation[c];
            double sum = 0.0;
            for (int j = 0; j < 4; ++j) sum += std::pow(x - 0.01 * j, y + 0.25 * j);
            outputs.brineFlow[c] = sum * inputs.sealPermeability[c] / inputs.sealThickness[c];
            outputs.co2Flow[c] = sum * inputs.cellArea[c] * inputs.sealTemperature[c];
            outputs.topBrinePressure[c] = inputs.topPressure[c] - inputs.basePressure[c];
            outputs.topCo2SaturationCopy[c] = inputs.topCo2Saturation[c];
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["perCell"] =
        benchmark::Counter(static_cast<double>(cellCount), benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
}

BENCHMARK(calculate)
    ->ArgNames({"model", "brineOnly", "isa"})  // isa: 0 SSE2, 1 AVX2, 2 AVX-512
    ->ArgsProduct({{1, 2, 3, 4}, {freePhaseCells, brineOnlyCells}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(powFloor)->ArgName("model")->DenseRange(1, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(fourPows)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace barrierflux
