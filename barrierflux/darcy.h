// Darcy mass flow of one phase through the seal.
#pragma once

namespace barrierflux {

inline constexpr double standardGravity = 9.80665;             // m/s2
inline constexpr double millidarcyToSquareMetre = 9.869233e-16;  // m2 per millidarcy
inline constexpr double megapascalToPascal = 1e6;
// Seconds in a year of 365.2425 days over 1000 kg per tonne: kg/s to tonnes per year.
inline constexpr double kgPerSecondToTonnesPerYear = 31556.952;
inline constexpr double co2MolarMass = 0.04400964;  // kg/mol: dissolved mol/kg to kg CO2 per kg brine

// Internal linkage, so that the cell loop of each instruction set keeps its
// own copy, compiled with its own flags, and none replaces another at link time.
namespace {

// Mass flow, tonnes per year, positive upward, by Darcy's law
//   q = -(kr k / mu) (dP / L + rho g) A rho
// with kr the relative permeability, k in millidarcy, mu in Pa s, dP = top
// minus base pressure in MPa, rho in kg/m3, L in m and A in m2.  The
// products are formed in this order, so that results repeat to the bit.
inline double darcyMassFlow(double kr, double k, double mu, double dP, double rho, double length,
                            double area) {
    const double gradient = dP * megapascalToPascal / length + rho * standardGravity;
    const double mobility = kr * k * millidarcyToSquareMetre / mu * -1.0;
    return gradient * mobility * area * rho * kgPerSecondToTonnesPerYear;
}

}  // namespace

}  // namespace barrierflux
