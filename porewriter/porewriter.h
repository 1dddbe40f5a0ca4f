// porewriter: identity and calculation of the plug-in.
//
// Writes the permeability option and the per-cell permeability and porosity
// grids to "Results/input/Pelvar permeability-porosity.txt" when the host's
// write gate, truncated, is 0 or less, and appends a record to
// Results/porewriter.log.
#pragma once

#include "entryframe/entryframe.h"
#include "pluginhost/plugin_layout.h"

namespace porewriter {

inline constexpr entryframe::PluginInfo info{1.12, host::layout::porewriter::inputs,
                                             host::layout::porewriter::outputs};

// The calculate method of the entry.  Status 1 when the report or its log
// record cannot be written; else 0.
void writePoreReport(const double* in, double* out, int* status);

}  // namespace porewriter
