// plumefield: identity and calculation of the plug-in.
//
// An analytic injection pressure field and CO2 plume over the cell grid.
// Input layout (30013 doubles): three per-cell arrays (`cellActivity`,
// `cellX`, `cellY`) at in[10000 k + c], then 13 scalars from index 30000.
// Output layout (20000 doubles): `plumePressure` then `plumeSaturation`.
#pragma once

#include "entryframe/entryframe.h"
#include "pluginhost/plugin_layout.h"

namespace plumefield {

inline constexpr entryframe::PluginInfo info{0.001, host::layout::plumefield::inputs,
                                             host::layout::plumefield::outputs};

inline constexpr int cellCount = host::cellCount;

// Input positions of the three arrays and the 13 scalars (injectionX, ...,
// elapsedTime) and of the two output arrays: those the host lays out.
using namespace host::layout::plumefield;

// Exponential decay factor exp(-x), cut to exactly 0 once the argument
// reaches 30 (exp(-30) is about 9.4e-14); a not-a-number argument also
// gives 0.  A negative argument is not cut off and gives a factor above 1.
double decayFactor(double x);

// The calculate method of the entry: reads all 30013 inputs, writes all
// 20000 outputs.  The status word is 1 while it runs and 0 when it returns.
//
// Per active cell (`cellActivity` > 0.01), with r the distance to the
// injection point and t = `elapsedTime`:
//   pressure   = farFieldPressure - (F pressureAmplitude) D,
//                D = decay(r pressureDecayRate), F = decay(t pressureTimeRate / 1e6)
//   saturation = decay(r saturationDecayRate) saturationAmplitude + saturationOffset
//                when t >= plumeStartTime 1e6 and r <= R,
//                R = t plumeGrowthRate / 1e6 + plumeInitialRadius; else 0.
// Inactive cells get pressure 0.2 and saturation 0.
void computePlumeField(const double* in, double* out, int* status);

}  // namespace plumefield
