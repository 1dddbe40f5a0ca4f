// layerwriter: identity and calculation of the plug-in.
//
// Writes the thickness option and the per-cell seal thickness grid to
// "Results/input/Pelvar thickness grid.txt" when the host's write gate,
// truncated, is 0 or less, and appends a record to Results/layerwriter.log.
#pragma once

#include "entryframe/entryframe.h"
#include "pluginhost/plugin_layout.h"

namespace layerwriter {

inline constexpr entryframe::PluginInfo info{1.03, host::layout::layerwriter::inputs,
                                             host::layout::layerwriter::outputs};

// The calculate method of the entry.  Status 1 when the report or its log
// record cannot be written; else 0.
void writeLayerReport(const double* in, double* out, int* status);

}  // namespace layerwriter
