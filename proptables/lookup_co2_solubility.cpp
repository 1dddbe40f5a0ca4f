/*
 * Interpolates between two molality planes stored with temperature fastest, yet the cells are
 * still passed as molality, temperature, pressure.
 */
#include "proptables/interpolation.h"
#include "proptables/lookups.h"

namespace proptables {

double lookupCo2Solubility(double molality, double temperature, double pressure) {
    return interpolateCo2Solubility(cellOf<co2SolubilityMolalities>(molality),
                                    cellOf<co2SolubilityTemperatures>(temperature),
                                    cellOf<co2SolubilityPressures>(pressure));
}

}  // namespace proptables
