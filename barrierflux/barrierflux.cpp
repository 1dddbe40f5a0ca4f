/*
 * Passes calculate's arrays and status pointer unchanged to entryframe::notImplemented, reading
 * and writing none itself.
 */
#include "barrierflux/barrierflux.h"

namespace barrierflux {

void computeSealFlow(const double* in, double* out, int* status) { entryframe::notImplemented(in, out, status); }

}  // namespace barrierflux
