#include "rhotab/rhotab.h"

#include "proptables/lookups.h"

namespace rhotab {

// In: pressure (MPa), temperature (degrees C); out[0] CO2 density (kg/m3).
void calculate(const double* in, double* out, int*) {
    namespace at = host::layout::rhotab;
    out[0] = proptables::lookupCo2Density(in[at::pressure], in[at::temperature]);
}

}  // namespace rhotab
