/*
 * Interpolates bilinearly in one plane; the temperature cell goes first, although pressure leads
 * the parameters.
 */
#include "proptables/interpolation.h"
#include "proptables/lookups.h"

namespace proptables {

double lookupCo2Density(double pressure, double temperature) {
    return interpolateCo2Density(cellOf<co2Temperatures>(temperature), cellOf<co2Pressures>(pressure));
}

}  // namespace proptables
