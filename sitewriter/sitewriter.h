// sitewriter: identity and calculation of the plug-in.
//
// Writes the reservoir size, the average seal conditions, the two-phase model
// with its coefficients and the horizontal stress field of the run to
// "Results/input/Pelvar conditions.txt" at every calculate call, and appends
// a record to Results/sitewriter.log.
#pragma once

#include "entryframe/entryframe.h"

namespace sitewriter {

inline constexpr entryframe::PluginInfo info{2.01, 27, 1};

// The calculate method of the entry.  Status 1 when the report or its log
// record cannot be written; else 0.
void writeSiteReport(const double* in, double* out, int* status);

}  // namespace sitewriter
