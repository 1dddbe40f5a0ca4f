// barrierflux: identity and calculation of the plug-in.
#pragma once

#include "entryframe/entryframe.h"
#include "pluginhost/plugin_layout.h"

namespace barrierflux {

inline constexpr entryframe::PluginInfo info{3.01, host::layout::barrierflux::inputs,
                                             host::layout::barrierflux::outputs};

// The calculate method of the entry.
void computeSealFlow(const double* in, double* out, int* status);

}  // namespace barrierflux
