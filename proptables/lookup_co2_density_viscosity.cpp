/*
 * Locates temperature and pressure once and interpolates two tables with the same cells.
 */
#include "proptables/interpolation.h"
#include "proptables/lookups.h"

namespace proptables {

void lookupCo2DensityViscosity(double pressure, double temperature, double& density, double& viscosity) {
    const AxisCell t = cellOf<co2Temperatures>(temperature);
    const AxisCell p = cellOf<co2Pressures>(pressure);
    // Sharing t and p is valid only while both tables keep these axes.
    density = interpolateCo2Density(t, p);
    viscosity = interpolateCo2Viscosity(t, p);
}

}  // namespace proptables
