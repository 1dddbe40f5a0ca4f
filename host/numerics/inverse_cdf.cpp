#include "host/numerics/inverse_cdf.h"

#include <algorithm>
#include <cmath>

namespace host {

double uniformQuantile(double low, double high, double u) {
    // std::lerp is exact at both ends and monotone in u.
    return std::clamp(std::lerp(low, high, u), low, high);
}

double loguniformQuantile(double low, double high, double u) {
    if (u <= 0) return low;
    if (u >= 1) return high;
    // exp(log low) need not give back low: the clamp keeps the values
    // inside the range and the sequence monotone at its ends.
    return std::clamp(std::exp(std::lerp(std::log(low), std::log(high), u)), low, high);
}

double triangularQuantile(double low, double mode, double high, double u) {
    const double width = high - low;
    if (!(width > 0)) return low;
    if (u <= 0) return low;
    if (u >= 1) return high;
    // F(x) = (x - a)^2 / ((c - a)(b - a)) below the mode b and
    // 1 - (c - x)^2 / ((c - a)(c - b)) above it.
    const double atMode = (mode - low) / width;
    const double x = u < atMode ? low + std::sqrt(u * width * (mode - low))
                                : high - std::sqrt((1 - u) * width * (high - mode));
    return std::clamp(x, low, high);
}

}  // namespace host
