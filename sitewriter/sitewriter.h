// sitewriter: identity and calculation of the plug-in.
#pragma once

#include "entryframe/entryframe.h"

namespace sitewriter {

inline constexpr entryframe::PluginInfo info{2.01, 27, 1};

// The calculate method of the entry.
void writeSiteReport(const double* in, double* out, int* status);

}  // namespace sitewriter
