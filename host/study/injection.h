// CO2 injected at a constant rate into a confined aquifer below the seal:
// the plume's extent and the pressure build-up from published analytic
// solutions, as a field at the base of the seal or as the shape numbers of
// plumefield's formula fitted to it.
//
// Plume: the sharp-interface similarity solution without buoyancy of
// Nordbotten and Celia (2006, J. Fluid Mech. 561:307).
// With the mobility ratio lambda = (krc / muc) / (1 / muw) (end-point CO2
// relative permeability 1, brine 1) and the injected volume V = Q t, the CO2
// fills the aquifer's top over a thickness h(r, t):
//   h / B = (sqrt(lambda V / (pi phi' B r^2)) - 1) / (lambda - 1)
// between r_min = sqrt(V / (lambda pi phi' B)) and the plume's tip
//   r_max = sqrt(lambda V / (pi phi' B)),
// phi' = phi (1 - Swr) the pore space the CO2 takes.
//
// Pressure: the line-source (Theis) solution in the brine beyond the plume
// with the two-phase correction of Mathias et al. (2009, Transp. Porous
// Media 79:265): the total flux Q through a column of
// mobility (lambda_c h + lambda_w (B - h)) k, which with Nordbotten and
// Celia's h is lambda_w k B r_max / r, gives a build-up falling linearly
// across the plume and logarithmically in the CO2 near the well:
//   r >= r_max:          dP = Q muw / (4 pi k B) E1(r^2 phi ct muw / (4 k t))
//   r_min <= r < r_max:  dP = dP(r_max) + Q muw (r_max - r) / (2 pi k B r_max)
//   r < r_min:           dP = dP(r_min) + Q muc / (2 pi k B) ln(r_min / r)
// ct the pore and brine compressibilities.  At the top of the aquifer the
// CO2 column adds its buoyancy (rho_w - rho_c) g h to the brine's
// build-up (vertical equilibrium).
#pragma once

#include <vector>

namespace host {

// The aquifer and its fluids, SI units.
struct Aquifer {
    double massRate = 0;             // kg/s of CO2
    double permeability = 0;         // m2
    double thickness = 0;            // m
    double porosity = 0;
    double poreCompressibility = 0;  // 1/Pa
    double residualBrine = 0;        // brine left behind by the CO2
    double co2Density = 0, co2Viscosity = 0;      // kg/m3, Pa s
    double brineDensity = 0, brineViscosity = 0;  // kg/m3, Pa s
    double brineCompressibility = 0;              // 1/Pa
};

// What a reservoir engineer gives, in the scenario's units.
struct InjectionInputs {
    double rateMtPerYear = 0;
    double permeabilityMd = 0;
    double thicknessM = 0;
    double porosity = 0;
    double compressibilityPerMPa = 0;  // of the pore volume
    double residualBrine = 0;
};

// The aquifer of `inputs` with its fluids' properties from the project's
// tables at the aquifer's pressure (MPa), temperature (degC) and salinity
// (ppm); the brine's compressibility from its density table 1 MPa either
// side.  A year is 365.25 days.
Aquifer aquiferAt(const InjectionInputs& inputs, double pressure, double temperature, double salinityPpm);

// The solutions above for one aquifer; times in years, distances in m,
// pressures in MPa.
class InjectionSolution {
public:
    explicit InjectionSolution(const Aquifer& aquifer);

    // Distance of the plume's tip from the well.
    double plumeRadius(double years) const;
    // Thickness of the CO2 below the seal at distance r.
    double co2Thickness(double r, double years) const;
    // CO2 saturation at the top of the aquifer: 1 - Swr inside the plume.
    double saturation(double r, double years) const;
    // Build-up at the top of the aquifer over the pressure before
    // injection, buoyancy of the CO2 column included.
    double overpressure(double r, double years) const;

    const Aquifer& aquifer() const { return a_; }

    // The solution at one time, for many distances: what does not depend
    // on the distance worked out once.
    class Snapshot {
    public:
        double overpressure(double r) const;
        double saturation(double r) const { return r <= tip_ && seconds_ > 0 ? co2Saturation_ : 0.0; }

    private:
        friend class InjectionSolution;
        double brineBuildup(double r) const;  // Pa, line source
        double co2Thickness(double r) const;
        const InjectionSolution* s_ = nullptr;
        double seconds_ = 0, tip_ = 0, inner_ = 0, tipBuildup_ = 0, co2Saturation_ = 0;
        double lineSource_ = 0;  // Q muw / (4 pi k B), Pa
        double diffusion_ = 0;   // phi ct muw / (4 k t), 1/m2
    };
    Snapshot at(double years) const;

private:
    Aquifer a_;
    double volumeRate_ = 0;  // m3/s of CO2 at the aquifer's conditions
    double lambda_ = 0;      // mobility ratio CO2 over brine
    double storage_ = 0;     // phi (1 - Swr) B, m
};

// plumefield's shape numbers fitted to a solution (the formula's names and
// units: MPa, m, years), and how far the formula stays from the solution.
struct ShapeFit {
    double pressureBuildup = 0;
    double pressureDecayLength = 0;
    double pressureDecayTime = 0;
    double plumeInitialRadius = 0;
    double plumeGrowthRate = 0;
    double plumeSaturation = 0;  // the offset: uniform inside the plume
    // Root mean square of (formula - solution) / solution over the fitted
    // points, for the pressure and for the plume radius.
    double pressureResidual = 0;
    double radiusResidual = 0;
};

// The largest decay length and time the formula takes.
inline constexpr double longestDecayLength = 1e6;  // m
inline constexpr double longestDecayTime = 1e6;    // years

// 256 quantiles of many distances (the cells'), which stand for them all
// in a fit at a fraction of the cost; fewer are returned as they are.
std::vector<double> representativeDistances(std::vector<double> distances);

// Fits the formula over `times` (years, > 0) and `distances` (m, >= 0):
//   pressure: least squares of ln dP = ln A - r / L - t / T over every
//     (distance, time) pair, L and T held at their largest where the
//     solution does not decay (its pressure rises with time);
//   plume: least squares of R = r0 + g t over the times, then r0 raised
//     until R is at least the solution's radius at every time (never a
//     smaller plume).
// Times and distances must not be empty.
ShapeFit fitShape(const InjectionSolution& solution, const std::vector<double>& times,
                  const std::vector<double>& distances);

}  // namespace host
