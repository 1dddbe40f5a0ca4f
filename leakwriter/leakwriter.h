// leakwriter: identity and calculation of the plug-in.
//
// Writes the per-cell brine leakage, its total and the run data to
// Results/brine/brine-leakage-at-year_<year>.txt at every simulation time
// that falls on the output interval and at the end of the simulation, and
// appends a record to Results/leakwriter.log.
#pragma once

#include "entryframe/entryframe.h"
#include "pluginhost/plugin_layout.h"

namespace leakwriter {

inline constexpr entryframe::PluginInfo info{1.06, host::layout::leakwriter::inputs,
                                             host::layout::leakwriter::outputs};

// The calculate method of the entry.  Status 1 when the output interval,
// truncated, is below 1 and no report is written, or when the report or its
// log record cannot be written; else 0.
void writeLeakReport(const double* in, double* out, int* status);

}  // namespace leakwriter
