// The grid the plug-ins work on and where each value sits in their input and
// output arrays: the one statement of these layouts, shared by the driver, the
// tests, the fuzz targets and the timing programs (the Python package checks
// its own copy against this file in its tests).
//
// The plug-ins work on a square grid of gridSide x gridSide cells, cell c at
// column c % gridSide and row c / gridSide.  Array k of a library's inputs or
// outputs starts at cellCount * k; its scalars follow the last array.
#pragma once

#include "pluginhost/plugin_catalog.h"

namespace host {

inline constexpr int gridSide = 100;
inline constexpr int cellCount = gridSide * gridSide;

namespace layout {
// Seal-barrier flow: nine cell arrays, then 28 scalars; out: brine and CO2
// flow per cell, and two arrays the driver does not read.
namespace barrierflux {
inline constexpr int cellActivity = 0, sealPermeability = cellCount, sealThickness = 2 * cellCount,
                     sealTemperature = 3 * cellCount, cellArea = 4 * cellCount, topPressure = 5 * cellCount,
                     topCo2Saturation = 6 * cellCount, basePressure = 7 * cellCount,
                     baseCo2Saturation = 8 * cellCount, scalars = 9 * cellCount, inputs = scalars + 28;
inline constexpr int brineFlow = 0, co2Flow = cellCount, outputs = 4 * cellCount;
}  // namespace barrierflux
// Analytic pressure and plume: activity and cell centres, 13 scalars, the
// last of them the elapsed time.
namespace plumefield {
inline constexpr int cellActivity = 0, cellX = cellCount, cellY = 2 * cellCount, scalars = 3 * cellCount,
                     elapsedTime = scalars + 12, inputs = scalars + 13;
inline constexpr int plumePressure = 0, plumeSaturation = cellCount, outputs = 2 * cellCount;
}  // namespace plumefield
// Fractures: cell areas and 33 scalars.
namespace crackgrid {
inline constexpr int cellArea = 0, scalars = cellCount, inputs = scalars + 33;
inline constexpr int fracturePermeability = 0, fracturePorosity = cellCount, fractureCount = 2 * cellCount,
                     outputs = 3 * cellCount;
}  // namespace crackgrid
// One state point each: temperature, pressure (and salinity for solubility).
namespace dissolvtab {
inline constexpr int inputs = 3, outputs = 1;
}
namespace rhotab {
inline constexpr int inputs = 2, outputs = 1;
}
// The four writers return one status value.
namespace leakwriter {
inline constexpr int brineLeakage = 0, simulationTime = cellCount, inputs = simulationTime + 7, outputs = 1;
}
namespace sitewriter {
inline constexpr int inputs = 27, outputs = 1;
}
namespace porewriter {
inline constexpr int sealPermeability = 0, sealPorosity = cellCount, permeabilityOption = 2 * cellCount,
                     writeGate = permeabilityOption + 1, inputs = permeabilityOption + 2, outputs = 1;
}
namespace layerwriter {
inline constexpr int sealThickness = 0, thicknessOption = cellCount, writeGate = thicknessOption + 1,
                     inputs = thicknessOption + 2, outputs = 1;
}

// Each library's sizes are its catalog entry's.
constexpr bool sizesAre(int plugin, int inputCount, int outputCount) {
    return pluginCatalog[plugin].inputCount == inputCount && pluginCatalog[plugin].outputCount == outputCount;
}
static_assert(sizesAre(0, barrierflux::inputs, barrierflux::outputs));
static_assert(sizesAre(1, crackgrid::inputs, crackgrid::outputs));
static_assert(sizesAre(2, plumefield::inputs, plumefield::outputs));
static_assert(sizesAre(3, dissolvtab::inputs, dissolvtab::outputs));
static_assert(sizesAre(4, rhotab::inputs, rhotab::outputs));
static_assert(sizesAre(5, leakwriter::inputs, leakwriter::outputs));
static_assert(sizesAre(6, sitewriter::inputs, sitewriter::outputs));
static_assert(sizesAre(7, porewriter::inputs, porewriter::outputs));
static_assert(sizesAre(8, layerwriter::inputs, layerwriter::outputs));
}  // namespace layout

}  // namespace host
