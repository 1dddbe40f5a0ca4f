// rhotab: identity and calculation of the plug-in.
#pragma once

#include "entryframe/entryframe.h"

namespace rhotab {

inline constexpr entryframe::PluginInfo info{1.02, 2, 1};

// The calculate method of the entry.
void calculate(const double* in, double* out, int* status);

}  // namespace rhotab
