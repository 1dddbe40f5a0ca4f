// The driver's share of a run: drawing a realization, laying out its inputs,
// and one time step through the two plug-ins it calls at every step; and the
// same step with the base of the seal taken from reservoir states instead of
// plumefield, with the loading and mapping of the states file.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <vector>

#include "host/store/journal.h"
#include "host/study/reservoir_states.h"
#include "host/study/scenario.h"
#include "host/study/plugin_inputs.h"
#include "pluginhost/plugin_loader.h"
#include "tests/states_file_writer.h"

namespace {

void BM_SampleRealization(benchmark::State& state) {
    const host::Scenario s = host::builtinScenario();
    int number = 1;
    for (auto _ : state) benchmark::DoNotOptimize(host::sampleRealization(s, number++));
}
BENCHMARK(BM_SampleRealization);

void BM_LayOutRealizationInputs(benchmark::State& state) {
    const host::Scenario s = host::builtinScenario();
    const host::Realization r = host::sampleRealization(s, 1);
    std::vector<double> flow(host::layout::barrierflux::inputs), plume(host::layout::plumefield::inputs);
    for (auto _ : state) {
        host::fillBarrierFluxInputs(r, s, r.matrixPermeability.data(), flow.data());
        host::fillPlumeFieldInputs(r, s, 0.0, plume.data());
        benchmark::DoNotOptimize(flow.data());
        benchmark::DoNotOptimize(plume.data());
    }
}
BENCHMARK(BM_LayOutRealizationInputs);

// One step as the driver runs it: plumefield, its fields copied into
// barrierflux's inputs, barrierflux, the flows summed over the cells.
void BM_TimeStepThroughPlugins(benchmark::State& state) {
    namespace B = host::layout::barrierflux;
    namespace F = host::layout::plumefield;
    const host::Scenario s = host::builtinScenario();
    const host::Realization r = host::sampleRealization(s, 1);
    host::PluginLibrary plumeLibrary(std::filesystem::path(SEALFLOW_PLUGIN_DIR) / host::pluginFileName("plumefield"));
    host::PluginLibrary flowLibrary(std::filesystem::path(SEALFLOW_PLUGIN_DIR) / host::pluginFileName("barrierflux"));
    const host::EntryFunction plume = plumeLibrary.entry("plumeField"), flow = flowLibrary.entry("barrierFlux");
    std::vector<double> plumeIn(F::inputs), plumeOut(F::outputs), flowIn(B::inputs), flowOut(B::outputs);
    host::fillBarrierFluxInputs(r, s, r.matrixPermeability.data(), flowIn.data());
    host::fillPlumeFieldInputs(r, s, 25.0, plumeIn.data());
    int status = 0;
    for (auto _ : state) {
        plume(1, &status, plumeIn.data(), plumeOut.data());
        std::copy_n(plumeOut.data() + F::plumePressure, host::cellCount, flowIn.data() + B::basePressure);
        std::copy_n(plumeOut.data() + F::plumeSaturation, host::cellCount, flowIn.data() + B::baseCo2Saturation);
        flow(1, &status, flowIn.data(), flowOut.data());
        double brine = 0, co2 = 0;
        for (int c = 0; c < host::cellCount; ++c) {
            brine += flowOut[B::brineFlow + c];
            co2 += flowOut[B::co2Flow + c];
        }
        benchmark::DoNotOptimize(brine);
        benchmark::DoNotOptimize(co2);
    }
    if (status != 0) state.SkipWithError("a plug-in is not ready");
}
BENCHMARK(BM_TimeStepThroughPlugins);

// A states file of side x side cells over the 10 km site with `records`
// yearly records: a pressure bump and a CO2 plume around the middle that
// grow with time.  Written once per shape into the temporary folder.
std::filesystem::path statesFile(int side, int records) {
    static std::map<std::pair<int, int>, std::filesystem::path> written;
    auto& path = written[{side, records}];
    if (!path.empty()) return path;
    path = std::filesystem::temp_directory_path() /
           ("sealflow-bench-states-" + std::to_string(side) + "-" + std::to_string(records) + ".nc");
    testsupport::StatesFile f;
    const double spacing = 10000.0 / side;
    f.x.clear();
    for (int i = 0; i < side; ++i) f.x.push_back((i + 0.5) * spacing);
    f.y = f.x;
    f.time.clear();
    for (int k = 0; k < records; ++k) f.time.push_back(k * host::daysPerYear);
    auto r2 = [spacing](int i, int j) {
        const double dx = (i + 0.5) * spacing - 5000, dy = (j + 0.5) * spacing - 5000;
        return dx * dx + dy * dy;
    };
    f.pressure = [r2](int k, int i, int j) { return 12.1 + 0.5 * std::exp(-r2(i, j) / (4e6 * (k + 1))); };
    f.saturation = [r2](int k, int i, int j) { return r2(i, j) < 1e5 * k ? 0.5 : 0.0; };
    f.write(path.string());
    return path;
}

// Arguments: states cells per side, records.  The example is 20 x 20 cells
// with 11 records.
void statesShapes(benchmark::internal::Benchmark* b) { b->Args({20, 11})->Args({100, 50}); }

void BM_LoadAndMapStates(benchmark::State& state) {
    const int records = static_cast<int>(state.range(1));
    const std::filesystem::path file = statesFile(static_cast<int>(state.range(0)), records);
    for (auto _ : state)
        benchmark::DoNotOptimize(host::ReservoirStates::load(file, {host::gridSide, 100}, records - 1));
}
BENCHMARK(BM_LoadAndMapStates)->Apply(statesShapes)->Unit(benchmark::kMillisecond);

void BM_StatesAt(benchmark::State& state) {
    const int records = static_cast<int>(state.range(1));
    const host::ReservoirStates states =
        host::ReservoirStates::load(statesFile(static_cast<int>(state.range(0)), records), {host::gridSide, 100},
                                    records - 1);
    std::vector<double> pressure(host::cellCount), saturation(host::cellCount);
    double time = 0;
    for (auto _ : state) {
        states.at(time, pressure.data(), saturation.data());
        benchmark::DoNotOptimize(pressure.data());
        benchmark::DoNotOptimize(saturation.data());
        time = time + 0.5 > records - 1 ? 0.25 : time + 0.5;  // between records, and at them
    }
}
BENCHMARK(BM_StatesAt)->Apply(statesShapes);

// plumefield's call alone, what the states replace at every step.
void BM_PlumeFieldCall(benchmark::State& state) {
    namespace F = host::layout::plumefield;
    const host::Scenario s = host::builtinScenario();
    const host::Realization r = host::sampleRealization(s, 1);
    host::PluginLibrary library(std::filesystem::path(SEALFLOW_PLUGIN_DIR) / host::pluginFileName("plumefield"));
    const host::EntryFunction plume = library.entry("plumeField");
    std::vector<double> in(F::inputs), out(F::outputs);
    host::fillPlumeFieldInputs(r, s, 25.0, in.data());
    int status = 0;
    for (auto _ : state) {
        plume(1, &status, in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_PlumeFieldCall);

// The analytic injection field of one step, what it replaces plumefield's
// call with; and the derivation a realization makes once (the solution and
// the shape numbers fitted over the report times and the cells' distances).
host::Scenario analyticScenario() {
    return host::parseScenario("[injector]\nrate_mt_per_year = 0.68\nsource = \"analytic\"\n", "bench");
}

void BM_AnalyticField(benchmark::State& state) {
    const host::Scenario s = analyticScenario();
    const host::Realization r = host::sampleRealization(s, 1);
    std::vector<double> pressure(host::cellCount), saturation(host::cellCount);
    for (auto _ : state) {
        host::fillAnalyticField(r, 25.0, pressure.data(), saturation.data());
        benchmark::DoNotOptimize(pressure.data());
    }
}
BENCHMARK(BM_AnalyticField);

void BM_DeriveInjection(benchmark::State& state) {
    const host::Scenario s = analyticScenario();
    host::Realization r = host::sampleRealization(s, 1);
    for (auto _ : state) {
        host::deriveInjection(r, s);
        benchmark::DoNotOptimize(r.injectionFit.pressureBuildup);
    }
}
BENCHMARK(BM_DeriveInjection);

// One step with states: the base of the seal from the states, the cells
// without reservoir below switched off, barrierflux, the flows summed.
void BM_TimeStepWithStates(benchmark::State& state) {
    namespace B = host::layout::barrierflux;
    const int records = static_cast<int>(state.range(1));
    const host::Scenario s = host::builtinScenario();
    const host::Realization r = host::sampleRealization(s, 1);
    const host::ReservoirStates states =
        host::ReservoirStates::load(statesFile(static_cast<int>(state.range(0)), records), {host::gridSide, 100},
                                    records - 1);
    host::PluginLibrary flowLibrary(std::filesystem::path(SEALFLOW_PLUGIN_DIR) / host::pluginFileName("barrierflux"));
    const host::EntryFunction flow = flowLibrary.entry("barrierFlux");
    std::vector<double> flowIn(B::inputs), flowOut(B::outputs);
    host::fillBarrierFluxInputs(r, s, r.matrixPermeability.data(), flowIn.data());
    std::copy(states.activity().begin(), states.activity().end(), flowIn.begin() + B::cellActivity);
    int status = 0;
    for (auto _ : state) {
        states.at(0.5 * (records - 1), flowIn.data() + B::basePressure, flowIn.data() + B::baseCo2Saturation);
        flow(1, &status, flowIn.data(), flowOut.data());
        double brine = 0, co2 = 0;
        for (int c = 0; c < host::cellCount; ++c) {
            brine += flowOut[B::brineFlow + c];
            co2 += flowOut[B::co2Flow + c];
        }
        benchmark::DoNotOptimize(brine);
        benchmark::DoNotOptimize(co2);
    }
    if (status != 0) state.SkipWithError("barrierflux is not ready");
}
BENCHMARK(BM_TimeStepWithStates)->Apply(statesShapes);

// The driver's own work in one step of the built-in scenario (100 steps a
// realization), without the plug-ins: Arg 0 as before the journal (the two
// fields copied into barrierflux's inputs, the flows summed), Arg 1 as now
// (also the per-cell leakage summed, and each 100th step the realization's
// record encoded and appended to a journal on disk).
void BM_DriverStepBookkeeping(benchmark::State& state) {
    namespace B = host::layout::barrierflux;
    namespace F = host::layout::plumefield;
    const bool journaled = state.range(0) != 0;
    constexpr int steps = 100;
    std::vector<double> plumeOut(F::outputs, 12.5), flowIn(B::inputs), flowOut(B::outputs, 1e-3);
    std::vector<double> cellBrine(host::cellCount), cellCo2(host::cellCount);
    host::RealizationRecord record;
    for (auto* v : {&record.brineFlow, &record.co2Flow, &record.cumulativeBrine, &record.cumulativeCo2})
        v->assign(steps, 1.0);
    record.cellBrine.assign(host::cellCount, 2.0);
    record.cellCo2.assign(host::cellCount, 3.0);
    record.co2Leaks.assign(host::cellCount / 8, 0);
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "sealflow-bench-journal";
    host::JournalIdentity id;
    id.count = 1 << 24;
    id.steps = steps;
    id.cells = host::cellCount;
    id.cellRealizations = id.count;
    host::Journal journal = host::Journal::create(file, id);
    int k = 0;
    double dt = 0.5, brineTotal = 0, co2Total = 0;
    for (auto _ : state) {
        std::copy_n(plumeOut.data() + F::plumePressure, host::cellCount, flowIn.data() + B::basePressure);
        std::copy_n(plumeOut.data() + F::plumeSaturation, host::cellCount, flowIn.data() + B::baseCo2Saturation);
        const double* brine = flowOut.data() + B::brineFlow;
        const double* co2 = flowOut.data() + B::co2Flow;
        for (int c = 0; c < host::cellCount; ++c) {
            brineTotal += brine[c];
            co2Total += co2[c];
        }
        if (journaled) {
            for (int c = 0; c < host::cellCount; ++c) {
                cellBrine[c] += brine[c] * dt;
                cellCo2[c] += co2[c] * dt;
            }
            if (++k % steps == 0) {
                record.realization = k / steps;
                journal.append(record);
            }
        }
        benchmark::DoNotOptimize(flowIn.data());
        benchmark::DoNotOptimize(cellBrine.data());
        benchmark::DoNotOptimize(brineTotal);
    }
    std::filesystem::remove(file);
}
BENCHMARK(BM_DriverStepBookkeeping)->Arg(0)->Arg(1);

}  // namespace
