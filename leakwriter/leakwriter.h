// leakwriter: identity and calculation of the plug-in.
#pragma once

#include "entryframe/entryframe.h"

namespace leakwriter {

inline constexpr entryframe::PluginInfo info{1.06, 10007, 1};

// The calculate method of the entry.
void writeLeakReport(const double* in, double* out, int* status);

}  // namespace leakwriter
