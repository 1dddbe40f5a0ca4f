// One calculate call with about 10 random fractures per cell (100,000 in
// all): random lengths, apertures and, with stress on, strikes under the
// shear-dilation model.  Seeds are fixed so every iteration draws the same
// population.
//
// The *AtLimit cases time one call of 999,990,000 fractures (99,999 in each
// cell, just under maxFracturesPerCall): what a host waits for a call the
// limit lets through.  One iteration each; run them alone with
// --benchmark_filter=AtLimit.
#include "crackgrid/crackgrid.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace crackgrid;

std::vector<double> benchmarkInputs(bool stressOn, bool atLimit = false) {
    std::vector<double> in(info.inputCount, 0.0);
    for (int c = 0; c < cellCount; ++c) in[c] = 10000.0;
    in[densityMin] = 0.0005;
    in[densityMode] = 0.001;
    in[densityMax] = 0.0015;  // mean 0.001 per m2: 10 per cell
    in[densityPercent] = 100.0;
    if (atLimit) in[densityMin] = in[densityMode] = in[densityMax] = 9.9999;  // 10,000 m2 x 9.9999 + 0.5: 99,999
    in[lengthLogMean] = 1.0;
    in[lengthLogStdDev] = 0.5;
    in[apertureLogMean] = -1.0;
    in[apertureLogStdDev] = 0.8;
    in[apertureScale] = 1e-4;
    in[meanStrike] = 45.0;
    in[strikeStdDev] = 20.0;
    in[useStress] = stressOn ? 1.0 : 0.0;
    const double stress[] = {30.0, 20.0, 100.0, 2.0, 40.0, 0.01, 0.25, 1.0, 15.0,
                             50.0, 40.0, 0.5,   4.0, 0.2,  2.0,  2.0,  -3.0, 0.5};
    for (int i = 0; i < 18; ++i) in[maxHorizontalStress + i] = stress[i];
    return in;
}

void calculate(benchmark::State& state, bool stressOn, bool atLimit = false) {
    const std::vector<double> in = benchmarkInputs(stressOn, atLimit);
    std::vector<double> out(info.outputCount, 0.0);
    int status = 0;
    for (auto _ : state) {
        computeFractureField(in.data(), out.data(), &status, 20240601u, 424242u);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    if (status != 0) state.SkipWithError("the call was refused");
    double fractures = 0.0;
    for (int c = 0; c < cellCount; ++c) fractures += out[countOutput + c];
    state.counters["fractures"] = fractures;
    // Seconds per fracture, printed with an SI prefix (n for nanoseconds).
    state.counters["per_fracture"] =
        benchmark::Counter(fractures, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CrackGridStressOff(benchmark::State& state) { calculate(state, false); }
void BM_CrackGridStressOnModel1(benchmark::State& state) { calculate(state, true); }

void BM_CrackGridStressOffAtLimit(benchmark::State& state) { calculate(state, false, true); }
void BM_CrackGridStressOnModel1AtLimit(benchmark::State& state) { calculate(state, true, true); }

BENCHMARK(BM_CrackGridStressOff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrackGridStressOnModel1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrackGridStressOffAtLimit)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_CrackGridStressOnModel1AtLimit)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
