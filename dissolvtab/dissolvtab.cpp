#include "dissolvtab/dissolvtab.h"

#include "proptables/lookups.h"

namespace dissolvtab {

// in[0] pressure (MPa), in[1] temperature (degrees C), in[2] NaCl molality
// (mol/kg); out[0] dissolved CO2 (mol/kg).  The look-up takes its arguments
// the other way round: molality, temperature, pressure.
void calculate(const double* in, double* out, int*) {
    out[0] = proptables::lookupCo2Solubility(in[2], in[1], in[0]);
}

}  // namespace dissolvtab
