// layerwriter: identity and calculation of the plug-in.
#pragma once

#include "entryframe/entryframe.h"

namespace layerwriter {

inline constexpr entryframe::PluginInfo info{1.03, 10002, 1};

// The calculate method of the entry.
void writeLayerReport(const double* in, double* out, int* status);

}  // namespace layerwriter
