// Limit states whose exceedance probability is known exactly, for checking
// subset simulation: a linear one, beta minus the mean of the coordinates
// scaled to unit variance (P = Phi(-beta) in any dimension), and the sum of
// squares of the coordinates (chi-square with as many degrees of freedom).
#pragma once

#include <cmath>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "host/numerics/subset_simulation.h"

namespace host::testing {

struct LimitState {
    std::string name;
    std::size_t dimensions;
    double threshold;    // the event: response > threshold
    double probability;  // exact
    std::function<double(const std::vector<double>&)> response;
};

// Y = sum x_k / sqrt(d), standard normal: P(Y > beta) = Phi(-beta).
inline double linearResponse(const std::vector<double>& x) {
    double s = 0;
    for (double v : x) s += v;
    return s / std::sqrt(static_cast<double>(x.size()));
}

inline double sumOfSquares(const std::vector<double>& x) {
    double s = 0;
    for (double v : x) s += v * v;
    return s;
}

// Runs one subset simulation of `state` to its end, the caller's function
// evaluating every batch.
inline SubsetSimulation simulate(const LimitState& state, const SubsetOptions& options) {
    SubsetSimulation s(state.dimensions, {}, state.threshold, options);
    std::vector<double> y;
    while (!s.finished()) {
        y.clear();
        for (const auto& x : s.batch()) y.push_back(state.response(*x));
        s.evaluate(y);
    }
    return s;
}

}  // namespace host::testing
