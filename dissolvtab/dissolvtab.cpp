#include "dissolvtab/dissolvtab.h"

namespace dissolvtab {

void calculate(const double* in, double* out, int* status) { entryframe::notImplemented(in, out, status); }

}  // namespace dissolvtab
