#include "layerwriter/layerwriter.h"

namespace layerwriter {

void writeLayerReport(const double* in, double* out, int* status) { entryframe::notImplemented(in, out, status); }

}  // namespace layerwriter
