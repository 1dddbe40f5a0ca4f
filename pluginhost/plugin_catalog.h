// The nine plug-ins of the system: file name, entry and the array sizes a
// host lays out for them.
#pragma once

#include <array>
#include <string_view>

namespace host {

struct PluginDescription {
    std::string_view name;   // file name without extension
    std::string_view entry;  // exported symbol
    double version;
    int inputCount;
    int outputCount;
};

inline constexpr std::array<PluginDescription, 9> pluginCatalog = {{
    {"barrierflux", "barrierFlux", 3.01, 90028, 40000},
    {"crackgrid", "crackGrid", 1.03, 10033, 30000},
    {"plumefield", "plumeField", 0.001, 30013, 20000},
    {"dissolvtab", "Solubility", 1.03, 3, 1},
    {"rhotab", "CO2Density", 1.02, 2, 1},
    {"leakwriter", "leakWriter", 1.06, 10007, 1},
    {"sitewriter", "siteWriter", 2.01, 27, 1},
    {"porewriter", "poreWriter", 1.12, 20002, 1},
    {"layerwriter", "layerWriter", 1.03, 10002, 1},
}};

}  // namespace host
