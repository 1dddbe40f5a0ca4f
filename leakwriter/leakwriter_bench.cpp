// One writing leakwriter call over 10,000 cells (result file and log record),
// and the grid formatting alone, to show how the time divides.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <vector>

#include "leakwriter/leakwriter.h"
#include "reportframe/reportstream.h"

namespace {

namespace fs = std::filesystem;

// Brine flows of many magnitudes and both signs, as a flow field gives them.
std::vector<double> leakInputs() {
    std::mt19937_64 engine(20150305);
    std::lognormal_distribution<double> magnitude(-3.0, 4.0);
    std::vector<double> in(10007);
    for (int c = 0; c < 10000; ++c) in[static_cast<std::size_t>(c)] = (c % 7 == 0 ? -1.0 : 1.0) * magnitude(engine);
    in[10000] = 20.0;  // time on the interval: every call writes
    in[10001] = 0.5;
    in[10002] = 100.0;
    in[10003] = 1.0;
    in[10004] = 10.0;
    in[10005] = 10.0;
    in[10006] = 40.0;
    return in;
}

void writingCall(benchmark::State& state) {
    const fs::path previous = fs::current_path();
    const fs::path dir = fs::temp_directory_path() / "sealflow-leakwriter-bench";
    fs::remove_all(dir);
    fs::create_directories(dir / "Results" / "brine");
    fs::current_path(dir);
    const std::vector<double> in = leakInputs();
    double out[1];
    int status = 0;
    for (auto _ : state) {
        leakwriter::writeLeakReport(in.data(), out, &status);
        benchmark::DoNotOptimize(out[0]);
    }
    if (status != 0) state.SkipWithError("the report was not written");
    fs::current_path(previous);
    fs::remove_all(dir);
}
BENCHMARK(writingCall)->Unit(benchmark::kMillisecond);

void gridFormatting(benchmark::State& state) {
    const std::vector<double> in = leakInputs();
    for (auto _ : state) {
        reportframe::ReportStream out(reportframe::gridLines * reportframe::gridLineLength);
        reportframe::writeGridBlock(out, in.data());
        benchmark::DoNotOptimize(out.text().data());
    }
}
BENCHMARK(gridFormatting)->Unit(benchmark::kMillisecond);

}  // namespace
