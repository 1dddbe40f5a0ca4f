// sitewriter: identity and calculation of the plug-in.
//
// Writes the reservoir size, the average seal conditions, the two-phase model
// with its coefficients and the horizontal stress field of the run to
// "Results/input/Pelvar conditions.txt" at every calculate call, and appends
// a record to Results/sitewriter.log.
#pragma once

#include "entryframe/entryframe.h"
#include "pluginhost/plugin_layout.h"

namespace sitewriter {

inline constexpr entryframe::PluginInfo info{2.01, host::layout::sitewriter::inputs,
                                             host::layout::sitewriter::outputs};

// The calculate method of the entry.  Status 1 when the report or its log
// record cannot be written; else 0.
void writeSiteReport(const double* in, double* out, int* status);

}  // namespace sitewriter
