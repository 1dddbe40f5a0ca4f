// barrierflux: identity and calculation of the plug-in.
#pragma once

#include "entryframe/entryframe.h"

namespace barrierflux {

inline constexpr entryframe::PluginInfo info{3.01, 90028, 40000};

// The calculate method of the entry.
void computeSealFlow(const double* in, double* out, int* status);

}  // namespace barrierflux
