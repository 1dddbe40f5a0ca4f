#include "crackgrid/crackgrid.h"

namespace crackgrid {

void computeFractureField(const double* in, double* out, int* status) { entryframe::notImplemented(in, out, status); }

}  // namespace crackgrid
