#include "rhotab/rhotab.h"

#include "proptables/lookups.h"

namespace rhotab {

// in[0] pressure (MPa), in[1] temperature (degrees C); out[0] CO2 density (kg/m3).
void calculate(const double* in, double* out, int*) { out[0] = proptables::lookupCo2Density(in[0], in[1]); }

}  // namespace rhotab
