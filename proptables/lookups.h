// Fluid-property look-ups: linear interpolation in the constant tables of
// tables.h.  Pure functions of their arguments; no allocation, no cache, no
// file.  Safe to call from any number of threads at once.
//
// Each argument is located on its table's axis (the cell of bracketNode,
// found in constant time) and the entries interpolated bilinearly in
// temperature and pressure (CO2 tables) or trilinearly with the salinity or
// molality as the outer axis (brine and solubility tables); interpolation.h
// holds the formulas and the pieces, for callers that want to share cells
// in other combinations.  On a node the result is that node's entry up to
// rounding in the last place (at most 2 ulps: the weights pass through the
// reciprocal of the cell area and the outer step); a zero entry comes back
// exactly 0.
//
// Arguments outside an axis: each argument is first clamped to the first or
// last node of its axis, so an argument below or above the axis gets the
// value at the end node and no look-up ever reads outside its table.  The
// axes differ between tables: temperatures below 10 degrees C are clamped by
// the brine viscosity and solubility look-ups but not by the brine density
// and CO2 look-ups (1 degrees C), pressures above 60 MPa by brine density
// and the CO2 look-ups but not by brine viscosity (100) and solubility (64.8).
// A NaN argument is not clamped and gives a NaN result.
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

// Fused look-ups for callers that need two properties at one state point.
// Each result is bit-identical to the separate look-up with the same
// arguments; only the bracketing work is shared.

// CO2 density (kg/m3) and viscosity (Pa s) at pressure (MPa) and temperature:
// the two tables share both axes, so both arguments are bracketed once.
void lookupCo2DensityViscosity(double pressure, double temperature, double& density, double& viscosity);

// Brine viscosity (Pa s) and dissolved CO2 (mol/kg) at NaCl molality
// (mol/kg), temperature and pressure: the two tables share their molality
// and temperature axes, which are bracketed once; their pressure axes differ
// (0 to 100 MPa and 0.1 to 64.8 MPa), so the pressure is bracketed on each.
void lookupBrineViscositySolubility(double molality, double temperature, double pressure, double& viscosity,
                                    double& solubility);

}  // namespace proptables
