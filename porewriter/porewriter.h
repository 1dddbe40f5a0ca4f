// porewriter: identity and calculation of the plug-in.
#pragma once

#include "entryframe/entryframe.h"

namespace porewriter {

inline constexpr entryframe::PluginInfo info{1.12, 20002, 1};

// The calculate method of the entry.
void writePoreReport(const double* in, double* out, int* status);

}  // namespace porewriter
