/*
 * Computes how strongly an output depends on each input, in two independent ways. The rank route
 * turns inputs into centred mid-ranks, factorizes their correlation matrix once in the
 * RankAnalysis constructor, and lets of() solve against that factor for each output. The Sobol
 * route reads outputs in groups of K + 2 per base point and runs the same estimator on the full
 * design and on bootstrap resamplings of it. In both, NaN marks a measure that cannot be computed,
 * while malformed input throws.
 */
#include "host/numerics/sensitivity.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>
#include "host/numerics/mix.h"
#include "host/numerics/statistics.h"

namespace host {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double z975 = 1.959963984540054;  // standard normal 97.5 % quantile

// Mid-ranks minus their mean (n + 1) / 2, so that sums of products are
// covariances times n.
std::vector<double> centredRanks(const std::vector<double>& values) {
    std::vector<double> r = ranks(values);
    const double mean = 0.5 * (static_cast<double>(r.size()) + 1);
    for (double& v : r) v -= mean;
    return r;
}

double dot(const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0;
    for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
}

// Lower Cholesky factor L of the m x m symmetric matrix `a` (row-major) in
// place; false when a pivot is not clearly positive (collinear columns of
// a correlation matrix, whose diagonal is 1).
bool choleskyInPlace(std::vector<double>& a, std::size_t m) {
    for (std::size_t j = 0; j < m; ++j) {
        double d = a[j * m + j];
        for (std::size_t k = 0; k < j; ++k) d -= a[j * m + k] * a[j * m + k];
        // The negated comparison also rejects a NaN pivot.
        if (!(d > 1e-10)) return false;
        d = std::sqrt(d);
        a[j * m + j] = d;
        for (std::size_t i = j + 1; i < m; ++i) {
            double s = a[i * m + j];
            for (std::size_t k = 0; k < j; ++k) s -= a[i * m + k] * a[j * m + k];
            a[i * m + j] = s / d;
        }
        for (std::size_t k = j + 1; k < m; ++k) a[j * m + k] = 0;
    }
    return true;
}

// Solves L L' x = b.
std::vector<double> choleskySolve(const std::vector<double>& l, std::size_t m, std::vector<double> b) {
    // Forward substitution for L z = b, then back substitution with L', read as l[k * m + i] from
    // the lower half. b is overwritten in place, so the row order matters: each row uses only
    // entries already solved.
    for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t k = 0; k < i; ++k) b[i] -= l[i * m + k] * b[k];
        b[i] /= l[i * m + i];
    }
    for (std::size_t i = m; i-- > 0;) {
        for (std::size_t k = i + 1; k < m; ++k) b[i] -= l[k * m + i] * b[k];
        b[i] /= l[i * m + i];
    }
    return b;
}


}  // namespace

std::vector<double> ranks(const std::vector<double>& values) {
    const std::size_t n = values.size();
    // A NaN compares false with everything, which would break the strict weak ordering std::sort
    // requires.
    if (std::any_of(values.begin(), values.end(), [](double v) { return std::isnan(v); }))
        throw std::invalid_argument("ranks: a value is not a number");
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
    std::vector<double> r(n);
    // Each pass handles one run of equal values. For {3, 1, 3, 2} the sorted order is 1, 3, 0, 2;
    // the two 3s run from i = 2 up to j = 4 and both get 0.5 * (2 + 1 + 4) = 3.5.
    for (std::size_t i = 0; i < n;) {
        std::size_t j = i + 1;
        while (j < n && values[order[j]] == values[order[i]]) ++j;
        // Positions i..j-1 (0-based) tie: each takes the mean rank.
        const double rank = 0.5 * static_cast<double>(i + 1 + j);
        for (std::size_t t = i; t < j; ++t) r[order[t]] = rank;
        i = j;
    }
    return r;
}

Correlation spearmanInterval(double r, std::size_t n) {
    // The error below divides by n - 3, which is zero or negative for n < 4, and atanh is infinite
    // at |r| = 1.
    if (n < 4 || std::isnan(r)) return {r, nan, nan};
    if (std::fabs(r) >= 1) return {r, r, r};
    const double z = std::atanh(r);
    const double se = std::sqrt((1 + 0.5 * r * r) / (static_cast<double>(n) - 3));
    return {r, std::tanh(z - z975 * se), std::tanh(z + z975 * se)};
}

Correlation spearman(const std::vector<double>& x, const std::vector<double>& y) {
    if (x.size() != y.size()) throw std::invalid_argument("spearman: samples of different sizes");
    const std::vector<double> rx = centredRanks(x), ry = centredRanks(y);
    const double sxx = dot(rx, rx), syy = dot(ry, ry);
    // A constant sample has centred ranks of exactly 0, hence the test before dividing. The clamp
    // removes rounding that would carry a perfect correlation past 1.
    const double r = sxx > 0 && syy > 0 ? std::clamp(dot(rx, ry) / std::sqrt(sxx * syy), -1.0, 1.0) : nan;
    return spearmanInterval(r, x.size());
}

RankAnalysis::RankAnalysis(const std::vector<std::vector<double>>& inputs) {
    n_ = inputs.empty() ? 0 : inputs.front().size();
    for (const auto& column : inputs) {
        if (column.size() != n_) throw std::invalid_argument("rank analysis: inputs of different lengths");
        centred_.push_back(centredRanks(column));
        norm_.push_back(std::sqrt(dot(centred_.back(), centred_.back())));
        // A constant column has norm 0 and no correlation, so it stays out of the matrix. From
        // here on matrix rows count positions in active_, while centred_ and norm_ are indexed by
        // input number.
        if (norm_.back() > 0) active_.push_back(static_cast<int>(centred_.size()) - 1);
    }
    const std::size_t m = active_.size();
    // Holds the correlation matrix S until choleskyInPlace overwrites it with the factor.
    cholesky_.assign(m * m, 0);
    for (std::size_t a = 0; a < m; ++a)
        for (std::size_t b = 0; b <= a; ++b) {
            const int i = active_[a], j = active_[b];
            const double c = a == b ? 1.0 : dot(centred_[i], centred_[j]) / (norm_[i] * norm_[j]);
            cholesky_[a * m + b] = cholesky_[b * m + a] = c;
        }
    collinear_ = !choleskyInPlace(cholesky_, m);
    inverseDiagonal_.assign(m, nan);
    if (!collinear_)
        for (std::size_t a = 0; a < m; ++a) {
            // Column a of S^-1 solves S x = e_a; only its entry a is kept.
            std::vector<double> e(m, 0.0);
            e[a] = 1;
            inverseDiagonal_[a] = choleskySolve(cholesky_, m, e)[a];
        }
}

RankSensitivity RankAnalysis::of(const std::vector<double>& output) const {
    if (output.size() != n_) throw std::invalid_argument("rank analysis: output of another length");
    RankSensitivity result;
    // Every measure starts as NaN, so the early returns below leave the undefined ones marked.
    result.inputs.assign(centred_.size(), InputSensitivity{{nan, nan, nan}, nan, nan});
    result.rSquared = nan;
    const std::vector<double> ry = centredRanks(output);
    const double normY = std::sqrt(dot(ry, ry));
    if (!(normY > 0)) return result;

    const std::size_t m = active_.size();
    std::vector<double> s(m);
    for (std::size_t a = 0; a < m; ++a) {
        const int i = active_[a];
        s[a] = std::clamp(dot(centred_[i], ry) / (norm_[i] * normY), -1.0, 1.0);
        result.inputs[i].spearman = spearmanInterval(s[a], n_);
    }
    // Spearman's coefficients need no solve, so they are filled in before this return and survive
    // collinear inputs.
    if (collinear_) return result;
    const std::vector<double> b = choleskySolve(cholesky_, m, s);
    const double r2 = dot(s, b);
    result.rSquared = r2;
    // Rounding can lift R^2 slightly above 1 in a perfect fit, which would put a negative term
    // under the root below.
    const double unexplained = std::max(0.0, 1 - r2);
    for (std::size_t a = 0; a < m; ++a) {
        InputSensitivity& x = result.inputs[active_[a]];
        x.srrc = b[a];
        const double d = std::sqrt(b[a] * b[a] + unexplained * inverseDiagonal_[a]);
        x.prcc = d > 0 ? std::clamp(b[a] / d, -1.0, 1.0) : nan;
    }
    return result;
}

RankSensitivity rankSensitivity(const std::vector<std::vector<double>>& inputs, const std::vector<double>& output) {
    return RankAnalysis(inputs).of(output);
}

namespace {

// The estimates of a Saltelli design's indices over the base points
// `rows` (each a base point index, repeats allowed).
struct Estimates {
    std::vector<double> first, total;
};

// `rows` may repeat an index and n counts the repeats, so one function serves the full design and
// each resampling. In a group, offset 0 is the A run, 1 the B run and 2 + i the A_B run of factor
// i. The variance comes from the A runs alone.
Estimates estimate(const std::vector<double>& y, std::size_t group, int factors, const std::vector<std::size_t>& rows) {
    const double n = static_cast<double>(rows.size());
    double centre = 0;
    for (std::size_t j : rows)
        for (std::size_t m = 0; m < group; ++m) centre += y[j * group + m];
    centre /= n * static_cast<double>(group);
    double meanA = 0;
    for (std::size_t j : rows) meanA += y[j * group] - centre;
    meanA /= n;
    double variance = 0;
    for (std::size_t j : rows) {
        const double d = y[j * group] - centre - meanA;
        variance += d * d;
    }
    variance /= n - 1;
    Estimates e{std::vector<double>(factors, nan), std::vector<double>(factors, nan)};
    // A resampling may draw only base points with equal A outputs, so this can happen even when
    // the full design varies.
    if (!(variance > 0)) return e;
    for (int i = 0; i < factors; ++i) {
        double first = 0, total = 0;
        for (std::size_t j : rows) {
            const double a = y[j * group] - centre;
            const double b = y[j * group + 1] - centre;
            const double ab = y[j * group + 2 + static_cast<std::size_t>(i)] - centre;
            first += b * (ab - a);
            total += (a - ab) * (a - ab);
        }
        e.first[i] = first / n / variance;
        e.total[i] = total / (2 * n) / variance;
    }
    return e;
}

}  // namespace

SobolIndices sobolIndices(const std::vector<double>& outputs, int factors, int bootstrap, std::uint64_t seed) {
    if (factors < 1) throw std::invalid_argument("Sobol indices: no factors");
    const std::size_t group = static_cast<std::size_t>(factors) + 2;
    if (outputs.size() % group != 0) throw std::invalid_argument("Sobol indices: outputs not a whole Saltelli design");
    const std::size_t n = outputs.size() / group;
    // An empty vector passes the multiple-of-group test and is caught here; a single base point
    // would make the variance divide by 0.
    if (n < 2) throw std::invalid_argument("Sobol indices: fewer than two base points");

    std::vector<std::size_t> rows(n);
    std::iota(rows.begin(), rows.end(), std::size_t{0});
    const Estimates point = estimate(outputs, group, factors, rows);

    SobolIndices result;
    result.first.assign(factors, {nan, nan, nan});
    result.total.assign(factors, {nan, nan, nan});
    {
        double mean = 0;
        for (std::size_t j = 0; j < n; ++j) mean += outputs[j * group];
        mean /= static_cast<double>(n);
        double v = 0;
        for (std::size_t j = 0; j < n; ++j) v += (outputs[j * group] - mean) * (outputs[j * group] - mean);
        result.variance = v / static_cast<double>(n - 1);
    }
    for (int i = 0; i < factors; ++i) {
        result.first[i].value = point.first[i];
        result.total[i].value = point.total[i];
    }
    // A zero variance makes all estimates NaN, so looking at factor 0 is enough to detect it.
    if (bootstrap <= 0 || std::isnan(point.first[0])) return result;

    std::vector<std::vector<double>> first(factors), total(factors);
    std::uint64_t state = mix(seed ^ 0x426f6f7473747270ULL);
    for (int r = 0; r < bootstrap; ++r) {
        // `rows` is overwritten by each resampling, so the point estimate, which needs every base
        // point listed once, has to be taken before this loop.
        for (std::size_t& j : rows) {
            state += 0x9e3779b97f4a7c15ULL;
            // Multiplying 32 random bits by n keeps the bias below n / 2^32.
            j = static_cast<std::size_t>(((mix(state) >> 32) * n) >> 32);
        }
        const Estimates e = estimate(outputs, group, factors, rows);
        for (int i = 0; i < factors; ++i) {
            first[i].push_back(e.first[i]);
            total[i].push_back(e.total[i]);
        }
    }
    auto interval = [](std::vector<double>& v, IndexEstimate& x) {
        // One undefined resampling leaves both bounds NaN, since percentiles of a set containing
        // NaN have no meaning.
        if (std::any_of(v.begin(), v.end(), [](double d) { return std::isnan(d); })) return;
        x.low = selectedPercentile(v, 0.025);
        x.high = selectedPercentile(v, 0.975);
    };
    for (int i = 0; i < factors; ++i) {
        interval(first[i], result.first[i]);
        interval(total[i], result.total[i]);
    }
    return result;
}

}  // namespace host
