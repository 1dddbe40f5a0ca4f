// plumefield: identity and calculation of the plug-in.
#pragma once

#include "entryframe/entryframe.h"

namespace plumefield {

inline constexpr entryframe::PluginInfo info{0.001, 30013, 20000};

// The calculate method of the entry.
void computePlumeField(const double* in, double* out, int* status);

}  // namespace plumefield
