/*
 * Converts probabilities to values and back for uniform, log-uniform, triangular, normal,
 * log-normal, beta and empirical laws, and picks an index from a list of weights. The simple laws
 * are evaluated in closed form; the normal, log-normal and beta laws go to Boost.Math. Bounded
 * quantiles answer the ends of u directly or clamp the result, so rounding cannot carry a value
 * outside its range. Parameters are used as given: ordered bounds and sorted samples are the
 * caller's to ensure.
 */
#include "host/numerics/inverse_cdf.h"

#include <algorithm>
#include <boost/math/distributions/beta.hpp>
#include <boost/math/distributions/lognormal.hpp>
#include <boost/math/distributions/normal.hpp>
#include <cmath>
#include <limits>

namespace host {

namespace {

// The quantiles at 0 and 1 are infinite: say so with an infinity rather
// than an exception.
using Policy = boost::math::policies::policy<boost::math::policies::overflow_error<boost::math::policies::ignore_error>>;

// Boost treats a probability outside [0, 1] as a domain error, which the policy above does not
// cover, so u is held inside first.
double clampUnit(double u) { return std::clamp(u, 0.0, 1.0); }

}  // namespace

double uniformQuantile(double low, double high, double u) {
    // std::lerp is exact at both ends and monotone in u.
    return std::clamp(std::lerp(low, high, u), low, high);
}

double uniformCdf(double low, double high, double x) {
    // A range of no width is a step from 0 to 1 at its single point; answering here avoids
    // dividing by zero.
    if (!(high > low)) return x < low ? 0.0 : 1.0;
    return std::clamp((x - low) / (high - low), 0.0, 1.0);
}

double loguniformQuantile(double low, double high, double u) {
    if (u <= 0) return low;
    if (u >= 1) return high;
    // exp(log low) need not give back low: the clamp keeps the values
    // inside the range and the sequence monotone at its ends.
    return std::clamp(std::exp(std::lerp(std::log(low), std::log(high), u)), low, high);
}

double loguniformCdf(double low, double high, double x) {
    if (!(high > low)) return x < low ? 0.0 : 1.0;
    // Settled before any logarithm of x, so a zero or negative x never reaches it.
    if (x <= low) return 0;
    if (x >= high) return 1;
    // On [0.5, 2], x = 1 gives log 2 / log 4 = 0.5.
    return std::log(x / low) / std::log(high / low);
}

double triangularQuantile(double low, double mode, double high, double u) {
    const double width = high - low;
    // Must come before atMode, which divides by the width.
    if (!(width > 0)) return low;
    if (u <= 0) return low;
    if (u >= 1) return high;
    // F(x) = (x - a)^2 / ((c - a)(b - a)) below the mode b and
    // 1 - (c - x)^2 / ((c - a)(c - b)) above it.
    const double atMode = (mode - low) / width;
    // The branches meet at the mode: for 0, 1, 4 and u = 0.25 the upper one gives 4 - sqrt(0.75 *
    // 4 * 3) = 1. With the mode at the minimum, atMode is 0 and the upper branch serves every u.
    const double x = u < atMode ? low + std::sqrt(u * width * (mode - low))
                                : high - std::sqrt((1 - u) * width * (high - mode));
    return std::clamp(x, low, high);
}

double triangularCdf(double low, double mode, double high, double x) {
    if (!(high > low)) return x < low ? 0.0 : 1.0;
    if (x <= low) return 0;
    if (x >= high) return 1;
    // Here low < x <= mode, so mode - low is positive; below, mode < x < high does the same for
    // high - mode.
    if (x <= mode) return (x - low) * (x - low) / ((high - low) * (mode - low));
    return 1 - (high - x) * (high - x) / ((high - low) * (high - mode));
}

double normalQuantile(double mean, double sd, double u) {
    return boost::math::quantile(boost::math::normal_distribution<double, Policy>(mean, sd), clampUnit(u));
}

double normalCdf(double mean, double sd, double x) {
    // Lets truncatedQuantile take an infinite bound for a side left open.
    if (std::isinf(x)) return x < 0 ? 0.0 : 1.0;
    return boost::math::cdf(boost::math::normal_distribution<double, Policy>(mean, sd), x);
}

double lognormalQuantile(double median, double geometricSd, double u) {
    const boost::math::lognormal_distribution<double, Policy> law(std::log(median), std::log(geometricSd));
    u = clampUnit(u);
    // The lower end is exactly 0; u = 1 goes on to Boost, where the overflow policy yields
    // infinity.
    if (u <= 0) return 0;
    return boost::math::quantile(law, u);
}

double lognormalCdf(double median, double geometricSd, double x) {
    if (!(x > 0)) return 0;
    if (std::isinf(x)) return 1;
    return boost::math::cdf(boost::math::lognormal_distribution<double, Policy>(std::log(median), std::log(geometricSd)), x);
}

double betaQuantile(double alpha, double beta, double low, double high, double u) {
    u = clampUnit(u);
    if (u <= 0) return low;
    if (u >= 1) return high;
    const double t = boost::math::quantile(boost::math::beta_distribution<double, Policy>(alpha, beta), u);
    return std::clamp(low + (high - low) * t, low, high);
}

double betaCdf(double alpha, double beta, double low, double high, double x) {
    // With low equal to high these two tests cover every x, so the division below never sees a
    // zero width.
    if (x <= low) return 0;
    if (x >= high) return 1;
    return boost::math::cdf(boost::math::beta_distribution<double, Policy>(alpha, beta), (x - low) / (high - low));
}

// Needs high > low. The shapes add up to 6: for 1, 1.2, 9 they are 1.1 and 4.9.
BetaShapes pertShapes(double low, double mode, double high) {
    const double width = high - low;
    return {1 + 4 * (mode - low) / width, 1 + 4 * (high - mode) / width};
}

double standardNormalQuantile(double u) {
    // The upper limit is the largest double below 1, so neither end reaches an infinite quantile.
    return normalQuantile(0, 1, std::clamp(u, 1e-300, 1 - 0x1.0p-53));
}

double standardNormalCdf(double z) { return normalCdf(0, 1, z); }

double z90() {
    static const double z = normalQuantile(0, 1, 0.9);
    return z;
}

double empiricalQuantile(const std::vector<double>& x, bool discrete, double u) {
    const std::size_t n = x.size();
    u = clampUnit(u);
    // At u = 1 the product is n, one past the end, hence the min.
    if (discrete) return x[std::min(static_cast<std::size_t>(u * static_cast<double>(n)), n - 1)];
    const double h = u * static_cast<double>(n - 1);
    // Stopping at n - 2 keeps x[i + 1] valid at u = 1, where the fraction becomes 1 and selects
    // the last value. For {0.5, 1, 1.5, 3} and u = 0.5, h = 1.5 and the result is 1.25.
    const std::size_t i = std::min(static_cast<std::size_t>(h), n - 2);
    return std::clamp(x[i] + (h - static_cast<double>(i)) * (x[i + 1] - x[i]), x[i], x[i + 1]);
}

double empiricalCdf(const std::vector<double>& x, bool discrete, double value) {
    const std::size_t n = x.size();
    // Values at or below `value`.
    const auto above = std::upper_bound(x.begin(), x.end(), value);
    const auto atOrBelow = static_cast<std::size_t>(above - x.begin());
    if (discrete) return static_cast<double>(atOrBelow) / static_cast<double>(n);
    if (atOrBelow == 0) return 0;
    if (atOrBelow == n) return 1;
    const std::size_t i = atOrBelow - 1;  // x_i <= value < x_{i+1}
    // The divisor is positive even among ties, because upper_bound puts x[i + 1] strictly above
    // the value.
    return (static_cast<double>(i) + (value - x[i]) / (x[i + 1] - x[i])) / static_cast<double>(n - 1);
}

std::size_t choiceIndex(const std::vector<double>& weights, double u) {
    double total = 0;
    for (double w : weights) total += w;
    const double target = clampUnit(u) * total;
    double sum = 0;
    for (std::size_t k = 0; k < weights.size(); ++k) {
        sum += weights[k];
        // The strict comparison sends a u on a boundary to the next choice: weights {0.5, 0.5} at
        // u = 0.5 give index 1.
        if (sum > target && weights[k] > 0) return k;
    }
    // u at 1 or rounding: the last choice of any weight.
    std::size_t last = weights.size() - 1;
    while (last > 0 && !(weights[last] > 0)) --last;
    // If no weight is positive, the walk back stops at index 0.
    return last;
}

}  // namespace host
