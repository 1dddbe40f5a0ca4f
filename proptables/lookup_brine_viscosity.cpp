/*
 * Interpolates bilinearly in the planes at the two neighbouring molalities, then between them;
 * molality 7 is clamped to 6, the last node.
 */
#include "proptables/interpolation.h"
#include "proptables/lookups.h"

namespace proptables {

double lookupBrineViscosity(double molality, double temperature, double pressure) {
    return interpolateBrineViscosity(cellOf<brineViscosityMolalities>(molality),
                                     cellOf<brineViscosityTemperatures>(temperature),
                                     cellOf<brineViscosityPressures>(pressure));
}

}  // namespace proptables
