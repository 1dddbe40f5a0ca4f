// Correlated inputs by a Gaussian copula: the normal correlation that gives
// a rank correlation, the checks and factor of a correlation matrix, and the
// Iman-Conover reordering that imposes one on a design's columns.
#pragma once

#include <cstddef>
#include <vector>

namespace host {

// The correlation of two standard normal variables whose Spearman rank
// correlation is r (Pearson 1907; Kruskal 1958): rho = 2 sin(pi r / 6).
// Through a Gaussian copula it is also the rank correlation of the inputs
// made from them, whatever their marginal laws.
double normalCorrelationOfRank(double r);

// A symmetric n x n matrix, row-major.
class SymmetricMatrix {
public:
    explicit SymmetricMatrix(std::size_t n) : n_(n), v_(n * n, 0.0) {
        for (std::size_t i = 0; i < n; ++i) v_[i * n + i] = 1;
    }
    std::size_t size() const { return n_; }
    double operator()(std::size_t i, std::size_t j) const { return v_[i * n_ + j]; }
    // Sets entries (i, j) and (j, i).
    void set(std::size_t i, std::size_t j, double x) { v_[i * n_ + j] = v_[j * n_ + i] = x; }

private:
    std::size_t n_;
    std::vector<double> v_;
};

// The smallest eigenvalue of a symmetric matrix, by cyclic Jacobi rotations
// (Golub and Van Loan 2013, Matrix Computations, 4th ed., section 8.5.3).
double smallestEigenvalue(const SymmetricMatrix& a);

// The lower triangular L with A = L L^T (Cholesky), row-major n x n; empty
// when A is not positive definite.
std::vector<double> choleskyFactor(const SymmetricMatrix& a);

// y = L x and x = L^-1 y for a lower triangular L of size n.
void multiplyLower(const std::vector<double>& l, const double* x, double* y, std::size_t n);
void solveLower(const std::vector<double>& l, const double* y, double* x, std::size_t n);

// Iman and Conover (1982, Communications in Statistics B 11:311): reorders
// the values within each column of `columns` (k columns of N values) so that
// their rank correlations approach `rank` (whose normal correlations
// 2 sin(pi r / 6) are positive definite).  A pass takes scores of the
// columns' ranks S, their correlation's Cholesky factor Q and the target's
// P, T = S (P Q^-1)^T, and gives each column the ranks of T's.  The first
// pass scores by van der Waerden's normal scores against the normal
// correlations; further passes score by the centred ranks against `rank`
// itself (the iterated form), which takes out the noise of ranking N points.
// Every column keeps its values, so a Latin hypercube's strata stay hit
// once each; the columns' present order is the scores' starting order.
void imanConover(std::vector<std::vector<double>>& columns, const SymmetricMatrix& rank);

}  // namespace host
