// A brine's NaCl molality from its salinity: m = w / (M_NaCl (1 - w)),
// mol per kg of water, with w the salt's mass fraction (ppm x 1e-6).
#pragma once

namespace host {

inline constexpr double naclMolarMass = 0.05844277;  // kg/mol (22.98977 + 35.453 g/mol)

constexpr double naclMolality(double salinityPpm) {
    const double massFraction = salinityPpm * 1e-6;
    return massFraction / (naclMolarMass * (1 - massFraction));
}

}  // namespace host
