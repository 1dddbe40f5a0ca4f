// rhotab: identity and calculation of the plug-in.
#pragma once

#include "entryframe/entryframe.h"
#include "pluginhost/plugin_layout.h"

namespace rhotab {

inline constexpr entryframe::PluginInfo info{1.02, host::layout::rhotab::inputs,
                                             host::layout::rhotab::outputs};

// The calculate method of the entry.
void calculate(const double* in, double* out, int* status);

}  // namespace rhotab
