// Time per element of the power, the exponential and sine with cosine on
// 10,000 arguments of the plug-ins' kind (bases in (0, 1], exponents and
// angles of a few units): the C library's scalar function, the portable
// scalar function, and the array loops of each instruction set.
//
//   taskset -c 2 build/portmath/portmath_bench --benchmark_repetitions=10
//       --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "portmath/portmath.h"

namespace {

// Times each function over one fixed set of inputs. A benchmark function hands run a lambda for
// one pass over the arrays; run builds the inputs, repeats the pass under the timing loop and then
// sets the perElement counter. The array variants check isaAvailable first and allocate any second
// output before calling run, so neither step is timed. The registrations at the end supply each
// Isa and the display unit.
constexpr std::size_t count = 10000;

struct Arguments {
    // Parentheses matter here: braces around count would make a vector of one element with the
    // value 10000.
    std::vector<double> x = std::vector<double>(count);
    std::vector<double> y = std::vector<double>(count);
    std::vector<double> out = std::vector<double>(count);
    Arguments() {
        // The fixed seed gives the benchmarks the same numbers, so their times can be compared.
        std::mt19937_64 engine(5);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (std::size_t i = 0; i < count; ++i) {
            // x runs from 0.001 to about 1, which keeps the base away from zero; a draw of 0.5
            // gives 0.5005. x and y alternate on one engine, so reordering the draws changes the
            // inputs.
            x[i] = 0.001 + 0.999 * unit(engine);
            y[i] = 0.2 + 5.0 * unit(engine);
        }
    }
};

void perElement(benchmark::State& state) {
    // The rate flag multiplies count by the iterations and divides by the time, and the invert
    // flag turns that into seconds per element: 50 us for a pass of 10000 reads as 5 ns.
    state.counters["perElement"] = benchmark::Counter(
        static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <class Body>
void run(benchmark::State& state, Body body) {
    Arguments a;
    for (auto _ : state) {
        body(a);
        // Together these two calls make the compiler assume that the output is read, so it cannot
        // drop the stores as unused.
        benchmark::DoNotOptimize(a.out.data());
        benchmark::ClobberMemory();
    }
    perElement(state);
}

void powLibc(benchmark::State& state) {
    run(state, [](Arguments& a) {
        for (std::size_t i = 0; i < count; ++i) a.out[i] = std::pow(a.x[i], a.y[i]);
    });
}
void powScalar(benchmark::State& state) {
    run(state, [](Arguments& a) {
        for (std::size_t i = 0; i < count; ++i) a.out[i] = portmath::pow(a.x[i], a.y[i]);
    });
}
void powArray(benchmark::State& state, portmath::Isa isa) {
    // Returning before run keeps instructions that the processor lacks from being executed.
    if (!portmath::isaAvailable(isa)) return state.SkipWithError("instruction set not available");
    run(state, [isa](Arguments& a) { portmath::powArray(isa, a.x.data(), a.y.data(), a.out.data(), count); });
}
void expLibc(benchmark::State& state) {
    run(state, [](Arguments& a) {
        for (std::size_t i = 0; i < count; ++i) a.out[i] = std::exp(-a.y[i]);
    });
}
void expArray(benchmark::State& state, portmath::Isa isa) {
    if (!portmath::isaAvailable(isa)) return state.SkipWithError("instruction set not available");
    run(state, [isa](Arguments& a) { portmath::expArray(isa, a.y.data(), a.out.data(), count); });
}

// Two powers of each base, sharing its logarithm (per element: per power).
void powsOfBase(benchmark::State& state, portmath::Isa isa) {
    if (!portmath::isaAvailable(isa)) return state.SkipWithError("instruction set not available");
    std::vector<double> second(count);
    const double exponents[2] = {0.5, 3.0};
    run(state, [&](Arguments& a) {
        double* out[2] = {a.out.data(), second.data()};
        portmath::powsOfBase(isa, a.x.data(), exponents, 2, out, count);
    });
    // Replaces the value that run has just set under the same key, so it must come after run. Each
    // base yields two powers: 100 us for 20000 results reads as 5 ns.
    state.counters["perElement"] = benchmark::Counter(
        2.0 * count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void sinCosArray(benchmark::State& state, portmath::Isa isa) {
    if (!portmath::isaAvailable(isa)) return state.SkipWithError("instruction set not available");
    std::vector<double> cosine(count);
    run(state, [&](Arguments& a) { portmath::sinCosArray(isa, a.y.data(), a.out.data(), cosine.data(), count); });
}
void sinCosScalar(benchmark::State& state) {
    std::vector<double> cosine(count);
    run(state, [&](Arguments& a) {
        for (std::size_t i = 0; i < count; ++i) portmath::sinCos(a.y[i], a.out[i], cosine[i]);
    });
}

BENCHMARK(powLibc)->Unit(benchmark::kMicrosecond);
BENCHMARK(powScalar)->Unit(benchmark::kMicrosecond);
// The second macro argument is only a label in the benchmark's name; the third reaches the
// function as isa.
BENCHMARK_CAPTURE(powArray, sse2, portmath::Isa::sse2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(powArray, avx2, portmath::Isa::avx2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(powArray, avx512, portmath::Isa::avx512)->Unit(benchmark::kMicrosecond);
BENCHMARK(expLibc)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(expArray, sse2, portmath::Isa::sse2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(expArray, avx2, portmath::Isa::avx2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(expArray, avx512, portmath::Isa::avx512)->Unit(benchmark::kMicrosecond);
BENCHMARK(sinCosScalar)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(sinCosArray, sse2, portmath::Isa::sse2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(sinCosArray, avx2, portmath::Isa::avx2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(sinCosArray, avx512, portmath::Isa::avx512)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(powsOfBase, sse2, portmath::Isa::sse2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(powsOfBase, avx2, portmath::Isa::avx2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(powsOfBase, avx512, portmath::Isa::avx512)->Unit(benchmark::kMicrosecond);

}  // namespace
