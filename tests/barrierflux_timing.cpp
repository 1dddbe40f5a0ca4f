// Time of barrierflux's calculate on 10,000 free-phase cells per two-phase
// model, through the plug-in as a host loads it: the median of 51 calls
// after 5 unmeasured ones.  A plain program, so that the Windows build runs
// it under Wine where no benchmark library is available; compare the
// figures of the two builds on one core:
//
//   taskset -c 2 build/tests/barrierflux_timing
//   WINEPREFIX=$PWD/build-mingw/wineprefix taskset -c 2 wine64 build-mingw/tests/barrierflux_timing.exe
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "barrierflux/flow_inputs.h"
#include "pluginhost/plugin_loader.h"
#include "tests/platform_bits_cases.h"

int main() {
    using Clock = std::chrono::steady_clock;
    const host::PluginLibrary library(testsupport::plugin("barrierflux"));
    const host::EntryFunction entry = library.entry("barrierFlux");
    std::vector<double> out(4 * barrierflux::cellCount);
    for (int model = 1; model <= 4; ++model) {
        const std::vector<double> in = platformbits::barrierFluxInputs(model);
        std::vector<double> times;
        for (int call = 0; call < 56; ++call) {
            int status = -1;
            const Clock::time_point start = Clock::now();
            entry(1, &status, in.data(), out.data());
            const std::chrono::duration<double, std::micro> elapsed = Clock::now() - start;
            if (status != 0) return 1;
            if (call >= 5) times.push_back(elapsed.count());
        }
        std::nth_element(times.begin(), times.begin() + 25, times.end());
        std::printf("model %d: %8.1f us per call (median of %zu)\n", model, times[25], times.size());
    }
    return 0;
}
