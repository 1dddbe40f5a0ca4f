// Inverse distribution functions of the drawn inputs' distributions: they
// map a design's unit coordinate u to a value.  Each is exact at the ends
// (u = 0 gives the minimum, u = 1 the maximum), non-decreasing in u, and
// stays within [minimum, maximum].
#pragma once

namespace host {

// Uniform on [low, high].
double uniformQuantile(double low, double high, double u);
// Log-uniform on [low, high], 0 < low <= high: log x uniform.
double loguniformQuantile(double low, double high, double u);
// Triangular with minimum `low`, mode `mode` and maximum `high`
// (low <= mode <= high).  A zero width gives `low`.
double triangularQuantile(double low, double mode, double high, double u);

}  // namespace host
