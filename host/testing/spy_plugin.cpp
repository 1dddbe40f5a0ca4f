// A stand-in for all nine plug-ins in the driver's tests: each entry answers
// reportVersion and reportArguments as its real plug-in does, fails every
// calculate with status 1, and appends every call it receives to
// spy-calls.log in the working directory.  Copied under the nine file names,
// it shows which calls the driver makes.
#include <cstdio>

#include "entryframe/entryframe.h"
#include "pluginhost/plugin_catalog.h"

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

#define SPY_ENTRY(symbol, index)                                                                \
    SEALFLOW_ENTRY void symbol(int method, int* status, const double*, double* out) {        \
        const host::PluginDescription& d = host::pluginCatalog[index];                       \
        handle(#symbol, d.version, d.inputCount, d.outputCount, method, status, out);        \
    }

// Each entry answers as the catalog says its plug-in does.
SPY_ENTRY(barrierFlux, 0)
SPY_ENTRY(crackGrid, 1)
SPY_ENTRY(plumeField, 2)
SPY_ENTRY(Solubility, 3)
SPY_ENTRY(CO2Density, 4)
SPY_ENTRY(leakWriter, 5)
SPY_ENTRY(siteWriter, 6)
SPY_ENTRY(poreWriter, 7)
SPY_ENTRY(layerWriter, 8)
