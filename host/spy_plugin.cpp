// A stand-in for all nine plug-ins in the driver's tests: each entry answers
// reportVersion and reportArguments as its real plug-in does, fails every
// calculate with status 1, and appends every call it receives to
// spy-calls.log in the working directory.  Copied under the nine file names,
// it shows which calls the driver makes.
#include <cstdio>

#include "entryframe/entryframe.h"

namespace {

void handle(const char* name, double version, int inputs, int outputs, int method, int* status, double* out) {
    if (std::FILE* log = std::fopen("spy-calls.log", "a")) {
        std::fprintf(log, "%s %d\n", name, method);
        std::fclose(log);
    }
    const entryframe::PluginInfo info{version, inputs, outputs};
    entryframe::dispatch(info, entryframe::notImplemented, method, status, nullptr, out);
}

}  // namespace

#define SPY_ENTRY(symbol, version, inputs, outputs)                         \
    SEALFLOW_ENTRY void symbol(int method, int* status, const double*, double* out) { \
        handle(#symbol, version, inputs, outputs, method, status, out);     \
    }

SPY_ENTRY(barrierFlux, 3.01, 90028, 40000)
SPY_ENTRY(crackGrid, 1.03, 10033, 30000)
SPY_ENTRY(plumeField, 0.001, 30013, 20000)
SPY_ENTRY(Solubility, 1.03, 3, 1)
SPY_ENTRY(CO2Density, 1.02, 2, 1)
SPY_ENTRY(leakWriter, 1.06, 10007, 1)
SPY_ENTRY(siteWriter, 2.01, 27, 1)
SPY_ENTRY(poreWriter, 1.12, 20002, 1)
SPY_ENTRY(layerWriter, 1.03, 10002, 1)
