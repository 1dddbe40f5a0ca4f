#include "porewriter/porewriter.h"

namespace porewriter {

void writePoreReport(const double* in, double* out, int* status) { entryframe::notImplemented(in, out, status); }

}  // namespace porewriter
