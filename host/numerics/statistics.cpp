/*
 * Computes interpolated percentiles, confidence ranks for them, and a sample's mean with its
 * standard error. intervalsFor turns a sample size into ranks; describe then sorts the sample and
 * looks those ranks up in it. The intervals must therefore come from the same n as the values
 * passed to describe, since a larger n could give ranks beyond their end.
 */
#include "host/numerics/statistics.h"

#include <algorithm>
#include <cmath>

namespace host {

double percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return std::nan("");
    const double h = p * static_cast<double>(sorted.size() - 1);
    const size_t lower = static_cast<size_t>(std::floor(h));
    // At p = 1, or with a single value, there is no upper neighbour to interpolate towards.
    // Otherwise, for {1, 2, 3, 4} and p = 0.1, h = 0.3 and lower = 0, giving 1 + 0.3 * (2 - 1) =
    // 1.3.
    if (lower + 1 >= sorted.size()) return sorted.back();
    return sorted[lower] + (h - static_cast<double>(lower)) * (sorted[lower + 1] - sorted[lower]);
}

double selectedPercentile(std::vector<double>& v, double p) {
    if (v.empty()) return std::nan("");
    const double h = p * static_cast<double>(v.size() - 1);
    const std::size_t lower = static_cast<std::size_t>(std::floor(h));
    // Afterwards v[lower] is in its sorted place and nothing behind it is smaller, so the next
    // order statistic is simply the minimum of the tail.
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(lower), v.end());
    if (lower + 1 >= v.size()) return v[lower];
    const double next = *std::min_element(v.begin() + static_cast<std::ptrdiff_t>(lower) + 1, v.end());
    return v[lower] + (h - static_cast<double>(lower)) * (next - v[lower]);
}

RankInterval percentileInterval(std::size_t n, double p) {
    if (n == 0) return {};
    // Binomial probabilities from the logarithm of each term, so that large n
    // neither overflows nor underflows the sum where it matters.
    const double dn = static_cast<double>(n);
    // p must lie strictly between 0 and 1: at either end a zero times an infinite logarithm makes
    // cdf not-a-number, and the result is the empty interval.
    const double logN = std::lgamma(dn + 1), logP = std::log(p), logQ = std::log1p(-p);
    RankInterval r;
    double cdf = 0;  // B(k; n, p) after adding term k
    bool lowFound = false;
    for (std::size_t k = 0; k <= n; ++k) {
        const double dk = static_cast<double>(k);
        cdf += std::exp(logN - std::lgamma(dk + 1) - std::lgamma(dn - dk + 1) + dk * logP + (dn - dk) * logQ);
        // l - 1 = k is a valid lower rank while B(k) <= 0.025.
        if (cdf <= 0.025) {
            r.low = k + 1;
            lowFound = true;
        }
        if (cdf >= 0.975) {
            r.high = k + 1;
            break;
        }
    }
    // One missing bound discards both. For n = 5, p = 0.5 the first sum is already 0.03125, so no
    // low rank exists; for n = 20, p = 0.9 the sum reaches 0.975 at k = 20, and rank 21 does not
    // exist.
    if (!lowFound || r.high == 0 || r.high > n) return {};
    return r;
}

Intervals intervalsFor(std::size_t n, const std::vector<double>& percentiles) {
    Intervals in;
    in.percentiles = percentiles;
    for (double p : percentiles) in.of.push_back(percentileInterval(n, p));
    return in;
}

Description describe(std::vector<double>& values, const Intervals& intervals) {
    const double nan = std::nan("");
    Description d{};
    const double n = static_cast<double>(values.size());
    double sum = 0;
    for (double v : values) sum += v;
    d.mean = values.empty() ? nan : sum / n;
    if (values.size() > 1) {
        double squares = 0;
        for (double v : values) squares += (v - d.mean) * (v - d.mean);
        d.meanStderr = std::sqrt(squares / (n - 1)) / std::sqrt(n);
    } else {
        d.meanStderr = nan;
    }
    std::sort(values.begin(), values.end());
    for (std::size_t i = 0; i < intervals.percentiles.size(); ++i) {
        d.percentile.push_back(percentile(values, intervals.percentiles[i]));
        const RankInterval& r = intervals.of[i];
        // Ranks count from 1, hence the - 1; rank 0 means no interval.
        d.low.push_back(r.low > 0 ? values[r.low - 1] : nan);
        d.high.push_back(r.high > 0 ? values[r.high - 1] : nan);
    }
    return d;
}

}  // namespace host
