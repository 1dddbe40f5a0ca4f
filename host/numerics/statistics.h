// Statistics across realizations: the mean with its standard error, and
// percentiles with distribution-free confidence intervals from order
// statistics.
#pragma once

#include <cstddef>
#include <vector>

namespace host {

// Percentile p (0..1) of ascending values, linear between order statistics
// (the p (n - 1)-th value, interpolated).
double percentile(const std::vector<double>& sorted, double p);
// The same of values in any order, from the two order statistics it needs
// (selection, not a full sort); reorders them.
double selectedPercentile(std::vector<double>& values, double p);

// The percentiles the tables report unless a study asks for others.
inline const std::vector<double> defaultPercentiles = {0.1, 0.5, 0.9};

// 1-based ranks (l, u) of the order statistics that bracket the p-quantile of
// the population with at least 95 % confidence, whatever its distribution:
// P(X(l) <= x_p <= X(u)) = B(u - 1; n, p) - B(l - 1; n, p) >= 0.95, with B the
// binomial distribution function, l the largest rank with B(l - 1) <= 0.025
// and u the smallest with B(u - 1) >= 0.975 (Conover 1999, Practical
// Nonparametric Statistics, sec. 3.2).  Both 0 when n is too small for a 95 %
// interval.
struct RankInterval {
    std::size_t low = 0, high = 0;
};
RankInterval percentileInterval(std::size_t n, double p);

// The percentiles (0..1) a table reports and their intervals for n values:
// computed once per table, they depend on n alone.
struct Intervals {
    std::vector<double> percentiles;
    std::vector<RankInterval> of;
};
Intervals intervalsFor(std::size_t n, const std::vector<double>& percentiles = defaultPercentiles);

// Mean, its standard error, and each reported percentile with the bounds of
// its 95 % interval (not-a-number where the sample is too small).
struct Description {
    double mean = 0, meanStderr = 0;
    std::vector<double> percentile, low, high;
};

// Describes `values` (the mean summed in the order given); sorts them.
Description describe(std::vector<double>& values, const Intervals& intervals);

}  // namespace host
