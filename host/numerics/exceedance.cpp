/*
 * Turns counts and samples into estimates with a measure of their uncertainty. For thresholds, the
 * values are copied without NaN and sorted once, each count comes from a binary search, and the
 * count goes through the Wilson interval. The two relative errors are independent of that path and
 * report degenerate input as NaN or infinity instead of throwing.
 */
#include "host/numerics/exceedance.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace host {

namespace {
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double z975 = 1.959963984540054;
}  // namespace

Proportion wilsonInterval(std::size_t successes, std::size_t trials) {
    if (trials == 0) return {nan, nan, nan};
    const double n = static_cast<double>(trials);
    const double p = static_cast<double>(successes) / n;
    const double z2 = z975 * z975;
    const double centre = (p + z2 / (2 * n)) / (1 + z2 / n);
    const double half = z975 / (1 + z2 / n) * std::sqrt(p * (1 - p) / n + z2 / (4 * n * n));
    // At p = 0 (or 1) the lower (upper) bound is 0 (1) in exact arithmetic.
    const double low = successes == 0 ? 0.0 : std::max(0.0, centre - half);
    const double high = successes == trials ? 1.0 : std::min(1.0, centre + half);
    return {p, low, high};
}

std::vector<Exceedance> exceedances(const std::vector<double>& values, const std::vector<double>& thresholds) {
    std::vector<double> sorted;
    sorted.reserve(values.size());
    // NaN has to go before the sort, because it breaks the ordering that std::sort and the binary
    // search rely on.
    for (double v : values)
        if (!std::isnan(v)) sorted.push_back(v);
    std::sort(sorted.begin(), sorted.end());
    std::vector<Exceedance> result;
    result.reserve(thresholds.size());
    for (double t : thresholds) {
        // upper_bound finds the first value greater than t, so ties are not counted: in 1, 2, 2, 3
        // with t = 2 it stops at the 3 and the count is 1.
        const auto above = static_cast<std::size_t>(sorted.end() - std::upper_bound(sorted.begin(), sorted.end(), t));
        result.push_back({t, above, sorted.size(), wilsonInterval(above, sorted.size())});
    }
    return result;
}

double relativeErrorOfMean(const std::vector<double>& values) {
    const std::size_t n = values.size();
    if (n < 2) return nan;
    double mean = 0;
    for (double v : values) mean += v;
    mean /= static_cast<double>(n);
    double ss = 0;
    for (double v : values) ss += (v - mean) * (v - mean);
    const double stderrOfMean = std::sqrt(ss / static_cast<double>(n - 1) / static_cast<double>(n));
    // A zero mean without spread is 0 / 0 and gives NaN.
    return stderrOfMean / std::fabs(mean);
}

double relativeErrorOfProportion(std::size_t successes, std::size_t trials) {
    if (trials == 0) return nan;
    if (successes == 0) return std::numeric_limits<double>::infinity();
    const double p = static_cast<double>(successes) / static_cast<double>(trials);
    return std::sqrt((1 - p) / (static_cast<double>(trials) * p));
}

}  // namespace host
