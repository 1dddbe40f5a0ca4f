// crackgrid: identity and calculation of the plug-in.
#pragma once

#include "entryframe/entryframe.h"

namespace crackgrid {

inline constexpr entryframe::PluginInfo info{1.03, 10033, 30000};

// The calculate method of the entry.
void computeFractureField(const double* in, double* out, int* status);

}  // namespace crackgrid
