// dissolvtab: identity and calculation of the plug-in.
#pragma once

#include "entryframe/entryframe.h"

namespace dissolvtab {

inline constexpr entryframe::PluginInfo info{1.03, 3, 1};

// The calculate method of the entry.
void calculate(const double* in, double* out, int* status);

}  // namespace dissolvtab
