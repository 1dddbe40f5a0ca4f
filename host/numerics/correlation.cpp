/*
 * Reorders sample columns so that their rank correlations approach a target matrix, and supplies
 * the small dense linear algebra this takes. imanConover turns the target into normal
 * correlations, factors it, and runs one pass on normal scores and then a fixed number on centred
 * ranks. Each pass works on the order the previous one left. Factors are row-major n x n vectors,
 * and an empty one means "not positive definite", which must be tested before a solve.
 */
#include "host/numerics/correlation.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

#include "host/numerics/inverse_cdf.h"

namespace host {

namespace {

constexpr double pi = 3.141592653589793;
constexpr int imanConoverRankPasses = 10;

// Rank 0..N-1 of every value of x.
std::vector<std::size_t> ranks(const std::vector<double>& x) {
    std::vector<std::size_t> order(x.size());
    std::iota(order.begin(), order.end(), 0);
    // The stable sort gives equal values distinct ranks in index order, so the result is a
    // permutation. For x = {5, 1, 3}, order is {1, 2, 0} and rank is {2, 0, 1}.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return x[a] < x[b]; });
    std::vector<std::size_t> rank(x.size());
    for (std::size_t r = 0; r < order.size(); ++r) rank[order[r]] = r;
    return rank;
}

// Pearson correlation matrix of k columns.
SymmetricMatrix correlationOf(const std::vector<std::vector<double>>& c) {
    const std::size_t k = c.size(), n = c.front().size();
    std::vector<double> mean(k, 0.0), sd(k, 0.0);
    for (std::size_t j = 0; j < k; ++j) {
        mean[j] = std::accumulate(c[j].begin(), c[j].end(), 0.0) / static_cast<double>(n);
        for (double v : c[j]) sd[j] += (v - mean[j]) * (v - mean[j]);
        // Not divided by n: the cross sum below isn't either, so the factor cancels. A constant
        // column would give 0/0, but scores of distinct ranks vary once n is at least 2.
        sd[j] = std::sqrt(sd[j]);
    }
    SymmetricMatrix r(k);
    for (std::size_t a = 0; a < k; ++a)
        for (std::size_t b = a + 1; b < k; ++b) {
            double sum = 0;
            for (std::size_t i = 0; i < n; ++i) sum += (c[a][i] - mean[a]) * (c[b][i] - mean[b]);
            r.set(a, b, sum / (sd[a] * sd[b]));
        }
    return r;
}

}  // namespace

// Leaves -1, 0 and 1 where they are and moves the rest slightly outward: 0.5 becomes about 0.518.
double normalCorrelationOfRank(double r) { return 2 * std::sin(pi * r / 6); }

double smallestEigenvalue(const SymmetricMatrix& m) {
    const std::size_t n = m.size();
    std::vector<double> a(n * n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) a[i * n + j] = m(i, j);
    auto at = [&](std::size_t i, std::size_t j) -> double& { return a[i * n + j]; };
    for (int sweep = 0; sweep < 100; ++sweep) {
        double off = 0;
        for (std::size_t p = 0; p < n; ++p)
            for (std::size_t q = p + 1; q < n; ++q) off += at(p, q) * at(p, q);
        // The threshold is absolute, which suits matrices with entries of order one, such as
        // correlations.
        if (off < 1e-30) break;
        for (std::size_t p = 0; p < n; ++p)
            for (std::size_t q = p + 1; q < n; ++q) {
                // theta divides by this entry, and a zero needs no rotation.
                if (at(p, q) == 0) continue;
                // The rotation that zeroes entry (p, q).
                const double theta = (at(q, q) - at(p, p)) / (2 * at(p, q));
                // The smaller root of t^2 + 2 theta t - 1 = 0, so the angle is at most 45 degrees.
                // With both diagonals 1 and entry 0.5, theta is 0, t is 1, and the diagonals
                // become 0.5 and 1.5.
                const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), s = t * c;
                for (std::size_t k = 0; k < n; ++k) {
                    const double kp = at(k, p), kq = at(k, q);
                    at(k, p) = c * kp - s * kq;
                    at(k, q) = s * kp + c * kq;
                }
                // The rows are rotated after the columns, on the updated values; the two together
                // form a similarity transform, which keeps the eigenvalues.
                for (std::size_t k = 0; k < n; ++k) {
                    const double pk = at(p, k), qk = at(q, k);
                    at(p, k) = c * pk - s * qk;
                    at(q, k) = s * pk + c * qk;
                }
            }
    }
    // The diagonal now holds the eigenvalues in no set order. The matrix must have at least one
    // row.
    double smallest = at(0, 0);
    for (std::size_t i = 1; i < n; ++i) smallest = std::min(smallest, at(i, i));
    return smallest;
}

std::vector<double> choleskyFactor(const SymmetricMatrix& a) {
    const std::size_t n = a.size();
    std::vector<double> l(n * n, 0.0);
    for (std::size_t j = 0; j < n; ++j) {
        double d = a(j, j);
        for (std::size_t k = 0; k < j; ++k) d -= l[j * n + k] * l[j * n + k];
        // Written as a negation so that NaN is rejected too. Two inputs with correlation 1 give d
        // = 1 - 1 = 0 and end here.
        if (!(d > 0)) return {};
        l[j * n + j] = std::sqrt(d);
        for (std::size_t i = j + 1; i < n; ++i) {
            double s = a(i, j);
            for (std::size_t k = 0; k < j; ++k) s -= l[i * n + k] * l[j * n + k];
            l[i * n + j] = s / l[j * n + j];
        }
    }
    return l;
}

void multiplyLower(const std::vector<double>& l, const double* x, double* y, std::size_t n) {
    // Going from the last row up lets y be the same array as x, since row i reads only x[0..i].
    for (std::size_t i = n; i-- > 0;) {
        double s = 0;
        for (std::size_t k = 0; k <= i; ++k) s += l[i * n + k] * x[k];
        y[i] = s;
    }
}

// Forward substitution: row i uses the x values already found, and the diagonal must be nonzero.
void solveLower(const std::vector<double>& l, const double* y, double* x, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        double s = y[i];
        for (std::size_t k = 0; k < i; ++k) s -= l[i * n + k] * x[k];
        x[i] = s / l[i * n + i];
    }
}

namespace {

// One Iman-Conover pass with scores of the columns' ranks (van der Waerden
// normal scores, or the centred ranks themselves) and the target's factor
// p: the columns reordered by the ranks of T.
void imanConoverPass(std::vector<std::vector<double>>& columns, const std::vector<double>& p, bool normalScores) {
    const std::size_t k = columns.size(), n = columns.front().size();
    std::vector<std::vector<double>> scores(k, std::vector<double>(n));
    for (std::size_t j = 0; j < k; ++j) {
        const std::vector<std::size_t> rank = ranks(columns[j]);
        for (std::size_t i = 0; i < n; ++i) {
            const double r = static_cast<double>(rank[i] + 1);
            // Dividing by n + 1 keeps the quantile's argument strictly inside (0, 1). For n = 3
            // the arguments are 0.25, 0.5 and 0.75, and the centred ranks are -1, 0 and 1.
            scores[j][i] = normalScores ? standardNormalQuantile(r / static_cast<double>(n + 1))
                                        : r - static_cast<double>(n + 1) / 2;
        }
    }
    const std::vector<double> q = choleskyFactor(correlationOf(scores));
    if (q.empty()) return;  // scores in a subspace (fewer points than columns): leave them
    std::vector<std::vector<double>> t(k, std::vector<double>(n));
    std::vector<double> s(k), free(k), row(k);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < k; ++j) s[j] = scores[j][i];
        // The solve removes the correlation the scores already have, so that multiplying by p
        // leaves just the target's.
        solveLower(q, s.data(), free.data(), k);
        multiplyLower(p, free.data(), row.data(), k);
        for (std::size_t j = 0; j < k; ++j) t[j][i] = row[j];
    }
    for (std::size_t j = 0; j < k; ++j) {
        std::vector<double> sorted = columns[j];
        std::sort(sorted.begin(), sorted.end());
        const std::vector<std::size_t> rank = ranks(t[j]);
        // The point with the r-th smallest t gets the column's r-th smallest value, so values only
        // move between points.
        for (std::size_t i = 0; i < n; ++i) columns[j][i] = sorted[rank[i]];
    }
}

}  // namespace

void imanConover(std::vector<std::vector<double>>& columns, const SymmetricMatrix& rank) {
    const std::size_t k = columns.size();
    // Testing k first keeps front() from being called on an empty set.
    if (k < 2 || columns.front().size() < 3) return;
    SymmetricMatrix normal(k);
    for (std::size_t a = 0; a < k; ++a)
        for (std::size_t b = a + 1; b < k; ++b) normal.set(a, b, normalCorrelationOfRank(rank(a, b)));
    const std::vector<double> p = choleskyFactor(normal);
    // Thrown before any column has been changed.
    if (p.empty()) throw std::invalid_argument("Iman-Conover needs positive definite correlations");
    imanConoverPass(columns, p, true);
    // Ranking T moves its correlation off the target by the sampling noise
    // of N points.  Passes on the centred ranks, whose correlation is the
    // rank correlation itself, take that out (where the rank matrix is
    // positive definite; else the first pass stands).
    const std::vector<double> pRank = choleskyFactor(rank);
    if (pRank.empty()) return;
    for (int pass = 0; pass < imanConoverRankPasses; ++pass) imanConoverPass(columns, pRank, false);
}

}  // namespace host
