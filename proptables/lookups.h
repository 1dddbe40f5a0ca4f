// Fluid-property look-ups: linear interpolation in the constant tables of
// tables.h.  Pure functions of their arguments; no allocation, no cache.
#pragma once

namespace proptables {

// Brine density, kg/m3, at salinity (ppm), temperature (degrees C), pressure (MPa).
double lookupBrineDensity(double salinityPpm, double temperature, double pressure);
// Brine dynamic viscosity, Pa s, at NaCl molality (mol/kg), temperature, pressure.
double lookupBrineViscosity(double molality, double temperature, double pressure);
// Dissolved CO2, mol/kg, at NaCl molality, temperature, pressure.
double lookupCo2Solubility(double molality, double temperature, double pressure);
// CO2 density, kg/m3, at pressure (MPa) and temperature (degrees C).
double lookupCo2Density(double pressure, double temperature);
// CO2 dynamic viscosity, Pa s, at pressure and temperature.
double lookupCo2Viscosity(double pressure, double temperature);

}  // namespace proptables
