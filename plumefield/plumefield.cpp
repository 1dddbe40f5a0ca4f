#include "plumefield/plumefield.h"

namespace plumefield {

void computePlumeField(const double* in, double* out, int* status) { entryframe::notImplemented(in, out, status); }

}  // namespace plumefield
