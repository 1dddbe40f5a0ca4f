// Sensitivity measures that need no special design: any set of independent
// draws (random, Latin hypercube, Sobol points, the A and B rows of a
// Saltelli design) gives them.
//   - Borgonovo's (2007) moment-independent delta of each input, with a
//     bootstrap 95 % interval;
//   - regional sensitivity (Hornberger and Spear 1981): how an input's draws
//     differ between the realizations that exceed a threshold and the others,
//     by the two-sample Kolmogorov-Smirnov distance and the shift of medians.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/numerics/sensitivity.h"

namespace host {

// Borgonovo's delta of input X for output Y,
//   delta = 1/2 E_X [ integral |f_Y(y) - f_{Y|X}(y)| dy ],
// the expected total-variation distance between the output's distribution
// and its distribution given X, in [0, 1]; 0 when Y does not depend on X.
//
// Given-data estimate (Plischke, Borgonovo and Smith 2013): the draws of X
// are cut into M = 8 classes of equal count (octiles), the outputs into
// B = 8 classes of equal count of the output's own distribution (a class
// never splits tied values, so an atom such as "no leak" stays one class);
// then
//   delta^ = 1/2 sum_m (n_m / n) sum_b |n_mb / n_m - n_b / n|.
// Fixed classes make studies of every size estimate the same quantity, the
// delta of the output's octiles given the input's, a lower bound of delta
// (merging classes never separates distributions more) that approaches it
// closely for the smooth responses of a study.
// Delta depends only on the ranks of Y, so one estimate serves the output and
// any increasing transform of it (its log10).  The histogram's noise biases
// delta^ upward; the bootstrap's bias estimate (mean of the resampled
// estimates minus delta^) is subtracted (Efron and Tibshirani 1993, 10.3),
// and the interval is the basic bootstrap interval
// [2 delta^ - q97.5, 2 delta^ - q2.5] of `bootstrap` resamplings drawn from
// `seed`, clamped to [0, 1].  NaN for n < 8, a constant X or a constant Y.
//
// inputs[i] holds the n draws of input i, output the n outputs.
std::vector<IndexEstimate> borgonovoDeltas(const std::vector<std::vector<double>>& inputs,
                                           const std::vector<double>& output, int bootstrap = 500,
                                           std::uint64_t seed = 0);

// The two-sample Kolmogorov-Smirnov distance sup_x |F_a(x) - F_b(x)| of the
// empirical distribution functions of `a` and `b`, taken after every tied
// value; NaN when either is empty.
double ksDistance(std::vector<double> a, std::vector<double> b);

// The asymptotic p-value of distance d between samples of sizes n1 and n2:
// Q(lambda) = 2 sum_k>=1 (-1)^(k-1) exp(-2 k^2 lambda^2) with
// lambda = (sqrt(e) + 0.12 + 0.11 / sqrt(e)) d, e = n1 n2 / (n1 + n2)
// (Stephens 1970; Press et al., Numerical Recipes, 14.3).
double ksPValue(double d, std::size_t n1, std::size_t n2);

// How the draws of one input differ between the realizations above a
// threshold and those at or below it.
struct RegionalSensitivity {
    std::size_t above = 0, below = 0;
    double distance;     // Kolmogorov-Smirnov
    double pValue;       // of the distance
    double medianShift;  // median of the draws above minus median of those below
};

// Of input x split by `above` (one flag per draw); NaN measures when either
// side is empty.
RegionalSensitivity regionalSensitivity(const std::vector<double>& x, const std::vector<bool>& above);

}  // namespace host
