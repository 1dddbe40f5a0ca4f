// Probabilities that an output exceeds thresholds, their intervals, and the
// relative standard errors by which a study knows it has enough
// realizations.
#pragma once

#include <cstddef>
#include <vector>

namespace host {

// A proportion with its 95 % interval.
struct Proportion {
    double estimate, low, high;
};

// The Wilson (1927) score interval at 95 % for `successes` out of `trials`:
//   (p + z^2 / 2n +- z sqrt(p (1 - p) / n + z^2 / 4n^2)) / (1 + z^2 / n),
// z = 1.959963984540054.  It stays within [0, 1] and, unlike the Wald
// interval, keeps near-nominal coverage for small n p (Brown, Cai and
// DasGupta 2001).  All NaN for no trials.
Proportion wilsonInterval(std::size_t successes, std::size_t trials);

struct Exceedance {
    double threshold;
    std::size_t count;       // values above the threshold
    std::size_t trials;      // values counted (NaN values are left out)
    Proportion probability;  // count / trials with its Wilson interval
};

// P(value > threshold) for each threshold, from one sort of the values:
// O(n log n + t log n).  Results in the order of `thresholds`.
std::vector<Exceedance> exceedances(const std::vector<double>& values, const std::vector<double>& thresholds);

// Relative standard error of the mean of the values,
// s / (sqrt(n) |mean|), with s the sample standard deviation (two passes,
// the mean first).  NaN for fewer than two values; infinite for a zero
// mean with spread.
double relativeErrorOfMean(const std::vector<double>& values);

// Relative standard error of a proportion estimated from `successes` of
// `trials`: sqrt(p (1 - p) / n) / p = sqrt((1 - p) / (n p)).  Infinite when
// nothing has succeeded yet, NaN for no trials.
double relativeErrorOfProportion(std::size_t successes, std::size_t trials);

}  // namespace host
