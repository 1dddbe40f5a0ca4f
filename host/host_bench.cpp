// The driver's share of a run: drawing a realization, laying out its inputs,
// and one time step through the two plug-ins it calls at every step.
#include <benchmark/benchmark.h>

#include <vector>

#include "host/plugin_loader.h"
#include "host/scenario.h"
#include "host/site.h"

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

}  // namespace
