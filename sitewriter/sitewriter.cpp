#include "sitewriter/sitewriter.h"

namespace sitewriter {

void writeSiteReport(const double* in, double* out, int* status) { entryframe::notImplemented(in, out, status); }

}  // namespace sitewriter
