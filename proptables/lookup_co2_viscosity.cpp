/*
 * Interpolates bilinearly after clamping, so a pressure of 70 MPa gives the 60 MPa value.
 */
#include "proptables/interpolation.h"
#include "proptables/lookups.h"

namespace proptables {

double lookupCo2Viscosity(double pressure, double temperature) {
    return interpolateCo2Viscosity(cellOf<co2Temperatures>(temperature), cellOf<co2Pressures>(pressure));
}

}  // namespace proptables
