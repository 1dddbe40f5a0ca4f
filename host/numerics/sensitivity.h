// Sensitivity of a study's output to its drawn inputs.
//
// From any study: rank measures (Iman and Conover 1980; Saltelli and Marivoet
// 1990): Spearman's rank correlation with a 95 % interval, standardized rank
// regression coefficients, partial rank correlation coefficients and the R^2
// of the rank regression.  From a study on the Saltelli design
// (host/numerics/design.h): first-order and total Sobol indices with
// bootstrap 95 % intervals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

// 1-based ranks of the values, tied values sharing the mean of their ranks
// (mid-ranks).  O(n log n).  Throws std::invalid_argument for a NaN, here
// and in everything below that ranks values.
std::vector<double> ranks(const std::vector<double>& values);

// A correlation coefficient with its 95 % interval.
struct Correlation {
    double rho, low, high;
};

// The 95 % interval of a Spearman coefficient r of n pairs from Fisher's
// z = atanh(r), normal with the standard error sqrt((1 + r^2 / 2) / (n - 3))
// of Bonett and Wright (2000), which covers better than 1 / sqrt(n - 3) for
// rank correlations.  NaN bounds for n < 4 or a NaN r; r itself at |r| = 1.
Correlation spearmanInterval(double r, std::size_t n);

// Spearman's coefficient of x and y (Pearson's of their mid-ranks) with its
// interval; NaN when either is constant.
Correlation spearman(const std::vector<double>& x, const std::vector<double>& y);

// The rank measures of one drawn input.  NaN for an input that is constant
// over the study, and every measure but Spearman's NaN when the inputs'
// ranks are collinear.
struct InputSensitivity {
    Correlation spearman;
    double srrc;  // standardized rank regression coefficient
    double prcc;  // partial rank correlation coefficient
};

// Below this R^2 the rank regression explains too little of the output's
// ranks for its coefficients to be read as sensitivities (the output is not
// near monotone in the inputs).
inline constexpr double minimumRankRSquared = 0.7;

struct RankSensitivity {
    std::vector<InputSensitivity> inputs;
    double rSquared;  // of the least-squares fit of the output's ranks on the inputs' ranks
    // R^2 below minimumRankRSquared, or not computable.
    bool weakFit() const { return !(rSquared >= minimumRankRSquared); }
};

// The inputs of a study ranked once; each output is then analysed in
// O(n log n + n k + k^2).
//
// With the rank correlation matrix S of the (non-constant) inputs and the
// vector s of their rank correlations with the output, the standardized
// rank regression coefficients are b = S^-1 s and R^2 = s'b (least squares
// on standardized ranks, solved by Cholesky factorization of S); the partial
// rank correlation of input i given the others is
//   b_i / sqrt(b_i^2 + (1 - R^2) (S^-1)_ii),
// the partial correlation -P_iy / sqrt(P_ii P_yy) from the inverse P of the
// full correlation matrix written through its Schur complement 1 - R^2.
class RankAnalysis {
public:
    // inputs[i] holds the n values of drawn input i, realization by
    // realization; all of the same length.
    explicit RankAnalysis(const std::vector<std::vector<double>>& inputs);

    std::size_t size() const { return n_; }
    int inputs() const { return static_cast<int>(centred_.size()); }
    // The measures of `output` (n values, realizations in the inputs' order).
    RankSensitivity of(const std::vector<double>& output) const;

private:
    std::size_t n_ = 0;
    std::vector<std::vector<double>> centred_;  // mid-ranks minus (n + 1) / 2
    std::vector<double> norm_;                  // sqrt of the sum of squares of centred_[i]
    std::vector<int> active_;                   // the inputs that are not constant
    std::vector<double> cholesky_;              // lower factor of S over active_, row-major
    std::vector<double> inverseDiagonal_;       // (S^-1)_ii over active_
    bool collinear_ = false;
};

// One-shot form of RankAnalysis.
RankSensitivity rankSensitivity(const std::vector<std::vector<double>>& inputs, const std::vector<double>& output);

// A Sobol index with its bootstrap 95 % percentile interval.
struct IndexEstimate {
    double value, low, high;
};

struct SobolIndices {
    std::vector<IndexEstimate> first, total;  // one per factor
    double variance;                          // of the outputs of the A rows
};

// First-order and total Sobol indices from the outputs of a Saltelli design
// with `factors` factors, in SaltelliDesign's run order (for base point j:
// A_j, B_j, A_B^(1)_j .. A_B^(K)_j), N (K + 2) values.
//
// The outputs are first centred on the mean of all of them, for accuracy
// with a large mean.  With V the unbiased sample variance of f(A):
//   first order (Saltelli et al. 2010, table 2 (b)):
//     S_i  = (1 / N) sum_j f(B)_j (f(A_B^(i))_j - f(A)_j) / V
//   total (Jansen 1999; Saltelli et al. 2010, table 2 (f)):
//     ST_i = (1 / 2N) sum_j (f(A)_j - f(A_B^(i))_j)^2 / V
// The intervals are the 2.5 % and 97.5 % percentiles of the estimates over
// `bootstrap` resamplings of the base points with replacement (Efron and
// Tibshirani 1993; Archer, Saltelli and Sobol 1997), drawn from `seed`;
// NaN bounds with bootstrap = 0.  All NaN when V = 0.
// Throws std::invalid_argument when the outputs' count is not a multiple of
// K + 2 or N < 2.
SobolIndices sobolIndices(const std::vector<double>& outputs, int factors, int bootstrap = 500,
                          std::uint64_t seed = 0);

}  // namespace host
