// Inverse distribution functions of the drawn inputs' distributions: they
// map a design's unit coordinate u to a value.  Each is exact at the ends
// (u = 0 gives the minimum, u = 1 the maximum), non-decreasing in u, and
// stays within [minimum, maximum].  Beside each quantile is the
// distribution function it inverts, which truncation needs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace host {

// Uniform on [low, high].
double uniformQuantile(double low, double high, double u);
double uniformCdf(double low, double high, double x);
// Log-uniform on [low, high], 0 < low <= high: log x uniform.
double loguniformQuantile(double low, double high, double u);
double loguniformCdf(double low, double high, double x);
// Triangular with minimum `low`, mode `mode` and maximum `high`
// (low <= mode <= high).  A zero width gives `low`.
double triangularQuantile(double low, double mode, double high, double u);
double triangularCdf(double low, double mode, double high, double x);

// Normal of mean `mean` and standard deviation `sd` > 0 (Boost.Math).  The
// quantile is -inf at u = 0 and +inf at u = 1.
double normalQuantile(double mean, double sd, double u);
double normalCdf(double mean, double sd, double x);
// Log-normal of median m > 0 and geometric standard deviation g > 1:
// ln x is normal with mean ln m and standard deviation ln g.
double lognormalQuantile(double median, double geometricSd, double u);
double lognormalCdf(double median, double geometricSd, double x);
// Beta of shapes alpha, beta > 0 scaled onto [low, high] (Boost.Math).
double betaQuantile(double alpha, double beta, double low, double high, double u);
double betaCdf(double alpha, double beta, double low, double high, double x);
// The shapes of the beta-PERT law of minimum a, mode b and maximum c
// (Vose 2008, Risk Analysis, 3rd ed., ch. 9): alpha = 1 + 4 (b - a) / (c - a),
// beta = 1 + 4 (c - b) / (c - a), so that its mean is (a + 4 b + c) / 6.
struct BetaShapes {
    double alpha, beta;
};
BetaShapes pertShapes(double low, double mode, double high);

// The standard normal z of u and back; z stays finite for u in [0, 1]
// (u is held within [1e-300, 1 - 2^-53]).
double standardNormalQuantile(double u);
double standardNormalCdf(double z);
// The standard normal quantile at 0.9, which the P10/P90 forms of the
// normal and log-normal laws use: P90 = median + z90 sd.
double z90();

// The empirical law of sorted values x_0 <= ... <= x_{n-1} (n >= 2): linear
// between the order statistics, x_i at probability i / (n - 1), or, with
// `discrete`, each value with probability 1 / n.
double empiricalQuantile(const std::vector<double>& sorted, bool discrete, double u);
double empiricalCdf(const std::vector<double>& sorted, bool discrete, double x);

// The index 0..n-1 that u selects among choices of weights w (summing to
// about 1): the first k with w_0 + ... + w_k > u times their sum.
std::size_t choiceIndex(const std::vector<double>& weights, double u);

// The quantile of a law truncated to [low, high]: the law's quantile at
// F(low) + u (F(high) - F(low)), held within [low, high] and exact at its
// ends.
template <class Quantile, class Cdf>
double truncatedQuantile(Quantile quantile, Cdf cdf, double low, double high, double u) {
    // At the ends the bound itself, or the law's own end where the bound
    // lies beyond it.
    if (u <= 0) return std::max(low, quantile(0.0));
    if (u >= 1) return std::min(high, quantile(1.0));
    const double fLow = cdf(low), fHigh = cdf(high);
    const double x = quantile(fLow + u * (fHigh - fLow));
    return x < low ? low : x > high ? high : x;
}

}  // namespace host
