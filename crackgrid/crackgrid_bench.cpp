// One calculate call with about 10 random fractures per cell (100,000 in
// all): random lengths, apertures and, with stress on, strikes under the
// shear-dilation model.  Seeds are fixed so every iteration draws the same
// population.
#include "crackgrid/crackgrid.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace crackgrid;

std::vector<double> benchmarkInputs(bool stressOn) {
    std::vector<double> in(info.inputCount, 0.0);
    for (int c = 0; c < cellCount; ++c) in[c] = 10000.0;
    in[densityMin] = 0.0005;
    in[densityMode] = 0.001;
    in[densityMax] = 0.0015;  // mean 0.001 per m2: 10 per cell
    in[densityPercent] = 100.0;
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

void calculate(benchmark::State& state, bool stressOn) {
    const std::vector<double> in = benchmarkInputs(stressOn);
    std::vector<double> out(info.outputCount, 0.0);
    int status = 0;
    computeFractureField(in.data(), out.data(), &status, 20240601u, 424242u);
    double fractures = 0.0;
    for (int c = 0; c < cellCount; ++c) fractures += out[countOutput + c];
    for (auto _ : state) {
        computeFractureField(in.data(), out.data(), &status, 20240601u, 424242u);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["fractures"] = fractures;
    // Seconds per fracture, printed with an SI prefix (n for nanoseconds).
    state.counters["per_fracture"] =
        benchmark::Counter(fractures, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CrackGridStressOff(benchmark::State& state) { calculate(state, false); }
void BM_CrackGridStressOnModel1(benchmark::State& state) { calculate(state, true); }

BENCHMARK(BM_CrackGridStressOff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrackGridStressOnModel1)->Unit(benchmark::kMillisecond);

}  // namespace
