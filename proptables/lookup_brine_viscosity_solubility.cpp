#include "proptables/interpolation.h"
#include "proptables/lookups.h"

namespace proptables {

// The two tables' molality and temperature axes are the same values (axes.h),
// so one cell serves both tables.
static_assert(co2SolubilityMolalities == brineViscosityMolalities);
static_assert(co2SolubilityTemperatures == brineViscosityTemperatures);

void lookupBrineViscositySolubility(double molality, double temperature, double pressure, double& viscosity,
                                    double& solubility) {
    const AxisCell m = cellOf<brineViscosityMolalities>(molality);
    const AxisCell t = cellOf<brineViscosityTemperatures>(temperature);
    viscosity = interpolateBrineViscosity(m, t, cellOf<brineViscosityPressures>(pressure));
    solubility = interpolateCo2Solubility(m, t, cellOf<co2SolubilityPressures>(pressure));
}

}  // namespace proptables
