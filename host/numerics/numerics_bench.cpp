// Rank sensitivity and exceedance probabilities of a study of 10^5
// realizations and 12 drawn inputs: what the driver computes per output
// after a run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "host/numerics/design.h"
#include "host/numerics/exceedance.h"
#include "host/numerics/sensitivity.h"

namespace {

struct Study {
    std::vector<std::vector<double>> inputs;
    std::vector<double> output;
    std::vector<double> thresholds;
};

Study makeStudy(std::size_t n, int k) {
    const host::LatinHypercube design(n, k, 1);
    Study s{std::vector<std::vector<double>>(k, std::vector<double>(n)), std::vector<double>(n, 0.0), {}};
    for (std::size_t r = 0; r < n; ++r)
        for (int i = 0; i < k; ++i) {
            s.inputs[i][r] = design.point(r, i);
            s.output[r] += std::exp(3 * s.inputs[i][r]) / (1 + i);
        }
    for (int t = 1; t <= 20; ++t) s.thresholds.push_back(0.5 * t);
    return s;
}

void sensitivityAndExceedance(benchmark::State& state) {
    const Study s = makeStudy(static_cast<std::size_t>(state.range(0)), 12);
    for (auto _ : state) {
        const host::RankSensitivity r = host::rankSensitivity(s.inputs, s.output);
        const auto e = host::exceedances(s.output, s.thresholds);
        benchmark::DoNotOptimize(r.rSquared);
        benchmark::DoNotOptimize(e.data());
    }
}
BENCHMARK(sensitivityAndExceedance)->Arg(100000)->Unit(benchmark::kMillisecond);

// One more output of the same study: the inputs are ranked once.
void anotherOutput(benchmark::State& state) {
    const Study s = makeStudy(static_cast<std::size_t>(state.range(0)), 12);
    const host::RankAnalysis analysis(s.inputs);
    for (auto _ : state) {
        const host::RankSensitivity r = analysis.of(s.output);
        benchmark::DoNotOptimize(r.rSquared);
    }
}
BENCHMARK(anotherOutput)->Arg(100000)->Unit(benchmark::kMillisecond);

// Indices with a 500-fold bootstrap from a Saltelli design of 2^13 base
// points and 13 factors (12 inputs and the fields).
void sobolIndices(benchmark::State& state) {
    const host::SaltelliDesign design(std::size_t{1} << 13, 12, true, 1);
    std::vector<double> y(design.runs());
    for (std::size_t r = 0; r < y.size(); ++r)
        for (int i = 0; i < 12; ++i) y[r] += std::exp(3 * design.point(r, i)) / (1 + i);
    for (auto _ : state) {
        const host::SobolIndices s = host::sobolIndices(y, design.factors(), 500, 1);
        benchmark::DoNotOptimize(s.variance);
    }
}
BENCHMARK(sobolIndices)->Unit(benchmark::kMillisecond);

// Unit-cube values of the Saltelli design as the driver reads them: one
// lookup per drawn input and run, 10^5 lookups an iteration.
void saltelliLookups(benchmark::State& state) {
    const host::SaltelliDesign design(std::size_t{1} << 13, 12, true, 1);
    std::size_t r = 0;
    for (auto _ : state) {
        double sum = 0;
        for (int t = 0; t < 100000; ++t, ++r) sum += design.point(r % design.runs(), t % 12);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(saltelliLookups)->Unit(benchmark::kMillisecond);

}  // namespace
