// The five fluid-property tables: constant data, one generated translation
// unit each (tools/tablegen), so that a plug-in links only what it uses.
#pragma once

#include <cstddef>

#include "proptables/axes.h"

namespace proptables {

inline constexpr std::size_t brineDensityTableSize =
    brineDensitySalinities.size() * brineDensityTemperatures.size() * brineDensityPressures.size();
inline constexpr std::size_t brineViscosityTableSize =
    brineViscosityMolalities.size() * brineViscosityTemperatures.size() * brineViscosityPressures.size();
inline constexpr std::size_t co2SolubilityTableSize =
    co2SolubilityMolalities.size() * co2SolubilityPressures.size() * co2SolubilityTemperatures.size();
inline constexpr std::size_t co2DensityTableSize = co2Temperatures.size() * co2Pressures.size();
inline constexpr std::size_t co2ViscosityTableSize = co2Temperatures.size() * co2Pressures.size();

static_assert(brineDensityTableSize == 9792);
static_assert(brineViscosityTableSize == 6825);
static_assert(co2SolubilityTableSize == 18018);
static_assert(co2DensityTableSize == 2744);
static_assert(co2ViscosityTableSize == 2744);

// brine density, kg/m3; node (salinity i, temperature j, pressure k) at k + 16 (j + 68 i)
extern const double brineDensityTable[brineDensityTableSize];
// brine viscosity, Pa s; node (molality i, temperature j, pressure k) at k + 25 (j + 39 i)
extern const double brineViscosityTable[brineViscosityTableSize];
// dissolved CO2, mol/kg; node (molality i, pressure j, temperature k) at k + 39 (j + 66 i)
extern const double co2SolubilityTable[co2SolubilityTableSize];
// CO2 density, kg/m3; node (temperature i, pressure j) at j + 28 i
extern const double co2DensityTable[co2DensityTableSize];
// CO2 viscosity, Pa s; node (temperature i, pressure j) at j + 28 i
extern const double co2ViscosityTable[co2ViscosityTableSize];

}  // namespace proptables
