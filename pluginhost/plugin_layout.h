// The grid the plug-ins work on and where each value sits in their input and
// output arrays: the one statement of these layouts, shared by the driver, the
// tests, the fuzz targets and the timing programs (the Python package checks
// its own copy against this file in its tests).
//
// The plug-ins work on a square grid of gridSide x gridSide cells, cell c at
// column c % gridSide and row c / gridSide.  Array k of a library's inputs or
// outputs starts at cellCount * k; its scalars follow the last array, each
// at the position named here.  Plain C++: the plug-ins include it too.
#pragma once

#include "pluginhost/plugin_catalog.h"

namespace host {

inline constexpr int gridSide = 100;
inline constexpr int cellCount = gridSide * gridSide;

namespace layout {
// Seal-barrier flow.  In: nine cell arrays, then 28 scalars (pressures MPa,
// vgAlpha 1/Pa, salinity ppm and mol/kg NaCl; the Brooks-Corey values are
// read only for model 2, purcellLambda only for model 1; topPressureMode
// 1.9 to 2.1 makes topPressure a ratio to the base pressure; the reserved
// slot is never read).  Out: brine and CO2 flow per cell (t/yr), the top
// brine pressure after clamping and a copy of topCo2Saturation.
namespace barrierflux {
inline constexpr int cellActivity = 0, sealPermeability = cellCount, sealThickness = 2 * cellCount,
                     sealTemperature = 3 * cellCount, cellArea = 4 * cellCount, topPressure = 5 * cellCount,
                     topCo2Saturation = 6 * cellCount, basePressure = 7 * cellCount,
                     baseCo2Saturation = 8 * cellCount, scalars = 9 * cellCount;
inline constexpr int salinityPpm = scalars + 0;
inline constexpr int salinityMolality = scalars + 1;
inline constexpr int residualBrineSaturation = scalars + 2;
inline constexpr int residualCo2Saturation = scalars + 3;
inline constexpr int entryPressure = scalars + 4;
inline constexpr int maxPressure = scalars + 5;
inline constexpr int minPressure = scalars + 6;
inline constexpr int relPermModel = scalars + 7;
inline constexpr int bcLambda = scalars + 8;
inline constexpr int bubblingPressure = scalars + 9;
inline constexpr int bcWettingExponent = scalars + 10;
inline constexpr int bcNonwettingExponent = scalars + 11;
inline constexpr int vgM = scalars + 12;
inline constexpr int vgAlpha = scalars + 13;
inline constexpr int vgBeta = scalars + 14;
inline constexpr int vgGamma = scalars + 15;
inline constexpr int topPressureMode = scalars + 16;
inline constexpr int reserved = scalars + 17;
inline constexpr int purcellLambda = scalars + 18;
inline constexpr int purcellExponent = scalars + 19;
inline constexpr int letWettingL = scalars + 20;
inline constexpr int letWettingE = scalars + 21;
inline constexpr int letWettingT = scalars + 22;
inline constexpr int letNonwettingL = scalars + 23;
inline constexpr int letNonwettingE = scalars + 24;
inline constexpr int letNonwettingT = scalars + 25;
inline constexpr int letRatio = scalars + 26;
inline constexpr int letPcExponent = scalars + 27;
inline constexpr int inputs = letPcExponent + 1;
inline constexpr int brineFlow = 0, co2Flow = cellCount, topBrinePressure = 2 * cellCount,
                     topCo2SaturationCopy = 3 * cellCount, outputs = 4 * cellCount;
}  // namespace barrierflux
// Analytic pressure and plume.  In: activity and cell centres (m), then 13
// scalars: lengths in m, rates per m, the time rates and the start time
// scaled by 1e6 against the clock, the elapsed time last.
namespace plumefield {
inline constexpr int cellActivity = 0, cellX = cellCount, cellY = 2 * cellCount, scalars = 3 * cellCount;
inline constexpr int injectionX = scalars + 0;
inline constexpr int injectionY = scalars + 1;
inline constexpr int farFieldPressure = scalars + 2;
inline constexpr int pressureAmplitude = scalars + 3;
inline constexpr int pressureDecayRate = scalars + 4;
inline constexpr int pressureTimeRate = scalars + 5;
inline constexpr int saturationOffset = scalars + 6;
inline constexpr int saturationAmplitude = scalars + 7;
inline constexpr int saturationDecayRate = scalars + 8;
inline constexpr int plumeGrowthRate = scalars + 9;
inline constexpr int plumeInitialRadius = scalars + 10;
inline constexpr int plumeStartTime = scalars + 11;
inline constexpr int elapsedTime = scalars + 12;
inline constexpr int inputs = elapsedTime + 1;
inline constexpr int plumePressure = 0, plumeSaturation = cellCount, outputs = 2 * cellCount;
}  // namespace plumefield
// Fractures.  In: cell areas (m2), then 33 scalars: the triangular density
// law, the log-normal length and aperture laws, the strike law, the
// switches, the stress state and the closure and dilation models'
// numbers (the last, criticalStressBlend, read and without effect).
namespace crackgrid {
inline constexpr int cellArea = 0, scalars = cellCount;
inline constexpr int densityMin = scalars + 0;
inline constexpr int densityMode = scalars + 1;
inline constexpr int densityMax = scalars + 2;
inline constexpr int lengthLogMean = scalars + 3;
inline constexpr int lengthLogStdDev = scalars + 4;
inline constexpr int apertureLogMean = scalars + 5;
inline constexpr int apertureLogStdDev = scalars + 6;
inline constexpr int apertureScale = scalars + 7;
inline constexpr int meanStrike = scalars + 8;
inline constexpr int strikeStdDev = scalars + 9;
inline constexpr int densityPercent = scalars + 10;
inline constexpr int fixedLength = scalars + 11;
inline constexpr int fixedAperture = scalars + 12;
inline constexpr int useStress = scalars + 13;
inline constexpr int maxHorizontalStress = scalars + 14;
inline constexpr int minHorizontalStress = scalars + 15;
inline constexpr int maxStressStrike = scalars + 16;
inline constexpr int porePressure = scalars + 17;
inline constexpr int closureLimitStress = scalars + 18;
inline constexpr int closureStiffness = scalars + 19;
inline constexpr int residualApertureFraction = scalars + 20;
inline constexpr int dilationModel = scalars + 21;
inline constexpr int jointRoughness = scalars + 22;
inline constexpr int jointWallStrength = scalars + 23;
inline constexpr int residualFrictionAngle = scalars + 24;
inline constexpr int dilationShape = scalars + 25;
inline constexpr int dilationStressFactor = scalars + 26;
inline constexpr int dilationOffset = scalars + 27;
inline constexpr int dilationExponent = scalars + 28;
inline constexpr int expDilationScale = scalars + 29;
inline constexpr int expDilationRate = scalars + 30;
inline constexpr int expDilationOffset = scalars + 31;
inline constexpr int criticalStressBlend = scalars + 32;
inline constexpr int inputs = criticalStressBlend + 1;
inline constexpr int fracturePermeability = 0, fracturePorosity = cellCount, fractureCount = 2 * cellCount,
                     outputs = 3 * cellCount;
}  // namespace crackgrid
// One state point each: pressure (MPa), temperature (degC), and for the
// solubility the NaCl molality (mol/kg).
namespace dissolvtab {
inline constexpr int pressure = 0, temperature = 1, molality = 2, inputs = 3, outputs = 1;
}
namespace rhotab {
inline constexpr int pressure = 0, temperature = 1, inputs = 2, outputs = 1;
}
// The four writers return one status value.  leakwriter: the brine each
// cell leaked in the step (t), then the clock (years, the realization, the
// report interval and step number).
namespace leakwriter {
inline constexpr int brineLeakage = 0, scalars = cellCount;
inline constexpr int simulationTime = scalars + 0;
inline constexpr int timeStepSize = scalars + 1;
inline constexpr int simulationDuration = scalars + 2;
inline constexpr int realizationNumber = scalars + 3;
inline constexpr int realizationCount = scalars + 4;
inline constexpr int outputInterval = scalars + 5;
inline constexpr int timeStepNumber = scalars + 6;
inline constexpr int inputs = timeStepNumber + 1, outputs = 1;
}  // namespace leakwriter
// The site's conditions, in the order of the report.
namespace sitewriter {
inline constexpr int reservoirWidthX = 0;
inline constexpr int reservoirHeightY = 1;
inline constexpr int salinityPpm = 2;
inline constexpr int barrierTemperature = 3;
inline constexpr int barrierElevation = 4;
inline constexpr int relPermModel = 5;
inline constexpr int purcellLambda = 6;
inline constexpr int bcLambda = 7;
inline constexpr int bubblingPressure = 8;
inline constexpr int vgM = 9;
inline constexpr int vgAlpha = 10;
inline constexpr int vgBeta = 11;
inline constexpr int vgGamma = 12;
inline constexpr int letWettingL = 13;
inline constexpr int letWettingE = 14;
inline constexpr int letWettingT = 15;
inline constexpr int letNonwettingL = 16;
inline constexpr int letNonwettingE = 17;
inline constexpr int letNonwettingT = 18;
inline constexpr int letPcExponent = 19;
inline constexpr int letRatio = 20;
inline constexpr int residualCo2Saturation = 21;
inline constexpr int residualBrineSaturation = 22;
inline constexpr int entryPressure = 23;
inline constexpr int maxHorizontalStress = 24;
inline constexpr int minHorizontalStress = 25;
inline constexpr int maxStressStrike = 26;
inline constexpr int inputs = maxStressStrike + 1, outputs = 1;
}  // namespace sitewriter
namespace porewriter {
inline constexpr int sealPermeability = 0, sealPorosity = cellCount, permeabilityOption = 2 * cellCount,
                     writeGate = permeabilityOption + 1, inputs = permeabilityOption + 2, outputs = 1;
}
namespace layerwriter {
inline constexpr int sealThickness = 0, thicknessOption = cellCount, writeGate = thicknessOption + 1,
                     inputs = thicknessOption + 2, outputs = 1;
}

// rhotab reads the first two values of dissolvtab's state point.
static_assert(rhotab::pressure == dissolvtab::pressure && rhotab::temperature == dissolvtab::temperature);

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
