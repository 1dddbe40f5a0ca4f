#include "dissolvtab/dissolvtab.h"

#include "proptables/lookups.h"

namespace dissolvtab {

// In: pressure (MPa), temperature (degrees C), NaCl molality (mol/kg);
// out[0] dissolved CO2 (mol/kg).  The look-up takes its arguments the other
// way round: molality, temperature, pressure.
void calculate(const double* in, double* out, int*) {
    namespace at = host::layout::dissolvtab;
    out[0] = proptables::lookupCo2Solubility(in[at::molality], in[at::temperature], in[at::pressure]);
}

}  // namespace dissolvtab
