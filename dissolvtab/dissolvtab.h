// dissolvtab: identity and calculation of the plug-in.
#pragma once

#include "entryframe/entryframe.h"
#include "pluginhost/plugin_layout.h"

namespace dissolvtab {

inline constexpr entryframe::PluginInfo info{1.03, host::layout::dissolvtab::inputs,
                                             host::layout::dissolvtab::outputs};

// The calculate method of the entry.
void calculate(const double* in, double* out, int* status);

}  // namespace dissolvtab
