/*
 * Blends two temperature-pressure planes linearly by salinity; 15000 ppm lies in cell 10000 to
 * 20000 and weights both planes equally.
 */
#include "proptables/interpolation.h"
#include "proptables/lookups.h"

namespace proptables {

double lookupBrineDensity(double salinityPpm, double temperature, double pressure) {
    return interpolateBrineDensity(cellOf<brineDensitySalinities>(salinityPpm),
                                   cellOf<brineDensityTemperatures>(temperature),
                                   cellOf<brineDensityPressures>(pressure));
}

}  // namespace proptables
