// plumefield: identity and calculation of the plug-in.
//
// An analytic injection pressure field and CO2 plume over the cell grid.
// Input layout (30013 doubles): three per-cell arrays (`cellActivity`,
// `cellX`, `cellY`) at in[10000 k + c], then 13 scalars from index 30000.
// Output layout (20000 doubles): `plumePressure` then `plumeSaturation`.
#pragma once

#include "entryframe/entryframe.h"

namespace plumefield {

inline constexpr entryframe::PluginInfo info{0.001, 30013, 20000};

inline constexpr int cellCount = 10000;

// Input indices of the scalars.
enum ScalarInput : int {
    injectionX = 30000,
    injectionY = 30001,
    farFieldPressure = 30002,
    pressureAmplitude = 30003,
    pressureDecayRate = 30004,
    pressureTimeRate = 30005,
    saturationOffset = 30006,
    saturationAmplitude = 30007,
    saturationDecayRate = 30008,
    plumeGrowthRate = 30009,
    plumeInitialRadius = 30010,
    plumeStartTime = 30011,
    elapsedTime = 30012,
};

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
