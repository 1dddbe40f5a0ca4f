#include "leakwriter/leakwriter.h"

namespace leakwriter {

void writeLeakReport(const double* in, double* out, int* status) { entryframe::notImplemented(in, out, status); }

}  // namespace leakwriter
