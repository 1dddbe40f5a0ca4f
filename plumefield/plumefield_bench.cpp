// One calculate call over 10,000 active cells, every exponential taken
// (all three arguments below the cut-off).
#include "plumefield/plumefield.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace plumefield;

void BM_PlumeFieldCalculate(benchmark::State& state) {
    std::vector<double> in(info.inputCount, 0.0);
    std::vector<double> out(info.outputCount, 0.0);
    // Lays the cells out as 100 rows of 100: cell 9999 sits at (9900, 9900).
    for (int c = 0; c < cellCount; ++c) {
        in[c] = 1.0;
        in[cellCount + c] = 100.0 * (c % 100);      // 100 m cells
        in[2 * cellCount + c] = 100.0 * (c / 100);
    }
    in[injectionX] = 5000.0;
    in[injectionY] = 5000.0;
    in[farFieldPressure] = 20.0;
    // A negative amplitude is subtracted, so the pressure rises above the far-field 20 near the
    // injection point.
    in[pressureAmplitude] = -5.0;
    in[pressureDecayRate] = 0.0003;
    in[pressureTimeRate] = 0.5;
    in[saturationOffset] = 0.05;
    in[saturationAmplitude] = 0.6;
    // The farthest cell, at (0, 0), is about 7071 away, giving arguments of about 2.1 and 2.8; the
    // time argument is 1e7 * 0.5 / 1e6 = 5.
    in[saturationDecayRate] = 0.0004;
    in[plumeGrowthRate] = 1000.0;
    in[plumeInitialRadius] = 100.0;
    in[elapsedTime] = 1.0e7;  // plume radius 10,100: every cell inside
    int status = 0;
    for (auto _ : state) {
        computePlumeField(in.data(), out.data(), &status);
        // Makes the results count as used, so the calculation is not optimized away.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlumeFieldCalculate)->Unit(benchmark::kMicrosecond);

}  // namespace
