#include "rhotab/rhotab.h"

namespace rhotab {

void calculate(const double* in, double* out, int* status) { entryframe::notImplemented(in, out, status); }

}  // namespace rhotab
