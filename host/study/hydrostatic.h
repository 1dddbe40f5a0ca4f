// The pressure of a brine column at rest: p(z) = p_atm + rho g z, with z the
// depth below the surface, the column open to the atmosphere at the top.
#pragma once

namespace host {

inline constexpr double standardGravity = 9.80665;       // m/s2, the conventional value (CGPM 1901)
inline constexpr double atmosphericPressure = 0.101325;  // MPa, one standard atmosphere

// Pressure difference across `height` m of fluid of density `density`
// kg/m3, MPa: rho g h.
constexpr double hydrostaticHead(double density, double height) { return density * standardGravity * height * 1e-6; }

// Hydrostatic pressure at `depth` m under a column of density `density`
// kg/m3 open to the atmosphere, MPa.
constexpr double hydrostaticPressure(double density, double depth) {
    return atmosphericPressure + hydrostaticHead(density, depth);
}

}  // namespace host
