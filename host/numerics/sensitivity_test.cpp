/*
 * Tests the rank and Sobol measures against values known in closed form, then at the edges where
 * they turn to NaN or throw. KnownFunction carries the analytic part: each KnownCase names one
 * measure and its expected values, and the test recomputes the study behind it, either a Saltelli
 * design of the Ishigami or G function or a noisy linear model on a Latin hypercube. The remaining
 * tests cover ranks, large offsets, constant and collinear samples, and the coverage of the
 * Spearman interval.
 */
#include "host/numerics/sensitivity.h"

#include <gtest/gtest.h>

#include <boost/math/distributions/normal.hpp>

#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "host/numerics/design.h"

namespace {

using std::numbers::pi;

// Zeros of both signs compare equal and so tie: after -1 they fill ranks 2 and 3 and share 2.5.
// The three 7s fill ranks 3 to 5 and share 4.
TEST(Ranks, TiedValuesShareTheirMeanRank) {
    const struct {
        std::vector<double> values, ranks;
    } cases[] = {
        {{}, {}},
        {{4.0}, {1}},
        {{3, 1, 3, 2}, {3.5, 1, 3.5, 2}},
        {{5, 5, 5}, {2, 2, 2}},
        {{-0.0, 0.0, -1}, {2.5, 2.5, 1}},
        {{0.3, -2, 7, 7, 7, 1e300}, {2, 1, 4, 4, 4, 6}},
    };
    for (const auto& c : cases) EXPECT_EQ(host::ranks(c.values), c.ranks);
    EXPECT_THROW(host::ranks({1, std::nan(""), 2}), std::invalid_argument);
}

// ---- Estimators on functions whose indices are known --------------------

// Ishigami and Homma (1990): f = sin x1 + a sin^2 x2 + b x3^4 sin x1 on
// [-pi, pi]^3, with a = 7, b = 0.1.
constexpr double ishA = 7, ishB = 0.1;
double ishigami(const std::vector<double>& u) {
    const double x1 = -pi + 2 * pi * u[0], x2 = -pi + 2 * pi * u[1], x3 = -pi + 2 * pi * u[2];
    return std::sin(x1) + ishA * std::sin(x2) * std::sin(x2) + ishB * std::pow(x3, 4) * std::sin(x1);
}
struct Indices {
    std::vector<double> first, total;
};
// The variance splits into v1 from x1 alone, v2 from x2 alone and v13 from x1 and x3 together:
// about 4.346 + 6.125 + 3.374 = 13.845. x3 has no effect of its own, so its first-order index is 0
// while its total is 3.374 / 13.845, about 0.244.
Indices ishigamiIndices() {
    const double pi4 = std::pow(pi, 4), pi8 = std::pow(pi, 8);
    const double v1 = 0.5 * (1 + ishB * pi4 / 5) * (1 + ishB * pi4 / 5);
    const double v2 = ishA * ishA / 8;
    const double v13 = ishB * ishB * pi8 * (1.0 / 18 - 1.0 / 50);
    const double v = v1 + v2 + v13;
    return {{v1 / v, v2 / v, 0}, {(v1 + v13) / v, v2 / v, v13 / v}};
}

// Sobol's G function: prod (|4 x_i - 2| + a_i) / (1 + a_i) on [0, 1]^k,
// V_i = 1 / (3 (1 + a_i)^2), V = prod (1 + V_i) - 1 (Saltelli et al. 2010).
const std::vector<double> gA = {0, 1, 4.5, 9, 99, 99};
// |4u - 2| averages 1 on [0, 1], so each factor, and g itself, has mean 1; a large a_i flattens
// its factor towards 1.
double gFunction(const std::vector<double>& u) {
    double g = 1;
    for (std::size_t i = 0; i < gA.size(); ++i) g *= (std::fabs(4 * u[i] - 2) + gA[i]) / (1 + gA[i]);
    return g;
}
// `all` is prod (1 + V_i), one more than the variance. A total index gathers every term containing
// factor i: V_i times the product of the other (1 + V_j), obtained as v * all / (1 + v). That
// needs the finished product, hence the second loop.
Indices gIndices() {
    std::vector<double> vi;
    double all = 1;
    for (double a : gA) {
        vi.push_back(1 / (3 * (1 + a) * (1 + a)));
        all *= 1 + vi.back();
    }
    Indices s;
    for (double v : vi) {
        s.first.push_back(v / (all - 1));
        s.total.push_back(v * all / (1 + v) / (all - 1));
    }
    return s;
}

// A linear model of standard normal inputs with noise,
// y = sum c_i z_i + sigma e.  Ranks of normal variables correlate as
// (6 / pi) asin(rho / 2) (Pearson 1907), so with independent inputs the
// rank correlations s_i, and hence the rank regression's coefficients, are
// that of rho_i = c_i / sd(y); R^2 = sum s_i^2 and the partial rank
// correlation of z_i is s_i / sqrt(1 - sum_{j != i} s_j^2).
const std::vector<double> linC = {1.0, 0.6, -0.3, 0.0};
constexpr double linSigma = 0.5;
struct RankTruth {
    std::vector<double> spearman, prcc;
    double r2;
};
// The variance is 0.25 + 1 + 0.36 + 0.09 = 1.7, so the first input has rho = 1 / sqrt(1.7), about
// 0.767, and a rank correlation of about 0.752. R^2 comes to about 0.81, above the weak-fit limit
// of 0.7. The second loop must wait for the complete sum, because t.r2 - s * s is the share of the
// other inputs.
RankTruth linearTruth() {
    double var = linSigma * linSigma;
    for (double c : linC) var += c * c;
    RankTruth t{{}, {}, 0};
    for (double c : linC) {
        t.spearman.push_back(6 / pi * std::asin(c / std::sqrt(var) / 2));
        t.r2 += t.spearman.back() * t.spearman.back();
    }
    for (double s : t.spearman) t.prcc.push_back(s / std::sqrt(1 - (t.r2 - s * s)));
    return t;
}

// first and total select a Sobol study; the others read the linear model.
enum class Measure { first, total, spearman, srrc, prcc, rSquared };

struct KnownCase {
    std::string name;
    Measure measure;
    std::vector<double> expected;
    double tolerance;
};

// Indices of a function from a Saltelli design of 2^14 base points.
host::SobolIndices saltelliIndices(const std::function<double(const std::vector<double>&)>& f, int k) {
    // Makes 2^14 (k + 2) runs, 81920 for k = 3. The design has no factor beyond the k inputs, so
    // sobolIndices is given k as well.
    const host::SaltelliDesign design(std::size_t{1} << 14, k, false, 31);
    std::vector<double> y(design.runs());
    std::vector<double> u(k);
    for (std::size_t r = 0; r < design.runs(); ++r) {
        for (int i = 0; i < k; ++i) u[i] = design.point(r, i);
        y[r] = f(u);
    }
    return host::sobolIndices(y, k, 200, 4);
}

// The linear model on a Latin hypercube of 2^16 points (the noise is a
// fifth dimension, not an input of the analysis).
host::RankSensitivity linearSensitivity() {
    const std::size_t n = std::size_t{1} << 16;
    const int k = static_cast<int>(linC.size());
    // Dimension k, after the inputs, feeds the noise. It is never stored in z, so the regression
    // sees it as unexplained variance.
    const host::LatinHypercube design(n, k + 1, 17);
    const boost::math::normal normal;
    std::vector<std::vector<double>> z(k, std::vector<double>(n));
    std::vector<double> y(n);
    for (std::size_t r = 0; r < n; ++r) {
        y[r] = linSigma * boost::math::quantile(normal, design.point(r, k));
        for (int i = 0; i < k; ++i) {
            z[i][r] = boost::math::quantile(normal, design.point(r, i));
            y[r] += linC[i] * z[i][r];
        }
    }
    return host::rankSensitivity(z, y);
}

// Names the case in test listings.
void PrintTo(const KnownCase& c, std::ostream* os) { *os << c.name; }

class KnownFunction : public testing::TestWithParam<KnownCase> {};

TEST_P(KnownFunction, EstimatesMatchAnalyticValues) {
    const KnownCase& c = GetParam();
    std::vector<double> estimated;
    if (c.measure == Measure::first || c.measure == Measure::total) {
        // The name's prefix picks the function: a Sobol case with any other name runs on the G
        // function.
        const bool ish = c.name.starts_with("ishigami");
        const auto s = ish ? saltelliIndices(ishigami, 3) : saltelliIndices(gFunction, static_cast<int>(gA.size()));
        const auto& v = c.measure == Measure::first ? s.first : s.total;
        for (std::size_t i = 0; i < v.size(); ++i) {
            estimated.push_back(v[i].value);
            // The bootstrap treats the design's points as independent, so its
            // intervals are wider than the design's error: they hold the
            // known value.
            EXPECT_LE(v[i].low, v[i].value) << c.name << " factor " << i;
            EXPECT_GE(v[i].high, v[i].value) << c.name << " factor " << i;
            EXPECT_LE(v[i].low, c.expected[i] + 1e-3) << c.name << " factor " << i;
            EXPECT_GE(v[i].high, c.expected[i] - 1e-3) << c.name << " factor " << i;
        }
    } else {
        const auto s = linearSensitivity();
        EXPECT_FALSE(s.weakFit());
        // R^2 is one number for the whole study, so the loop below adds nothing for this measure.
        if (c.measure == Measure::rSquared) estimated.push_back(s.rSquared);
        for (const auto& x : s.inputs) {
            if (c.measure == Measure::spearman) estimated.push_back(x.spearman.rho);
            if (c.measure == Measure::srrc) estimated.push_back(x.srrc);
            if (c.measure == Measure::prcc) estimated.push_back(x.prcc);
        }
    }
    // Stops on a size mismatch, which could make the loop read past the end of `expected`.
    ASSERT_EQ(estimated.size(), c.expected.size());
    for (std::size_t i = 0; i < estimated.size(); ++i)
        EXPECT_NEAR(estimated[i], c.expected[i], c.tolerance) << c.name << " factor " << i;
}

// The srrc case expects the Spearman values: with independent inputs S is close to the identity,
// so S^-1 s is close to s.
INSTANTIATE_TEST_SUITE_P(
    Estimators, KnownFunction,
    testing::Values(KnownCase{"ishigami_first", Measure::first, ishigamiIndices().first, 0.003},
                    KnownCase{"ishigami_total", Measure::total, ishigamiIndices().total, 0.003},
                    KnownCase{"g_function_first", Measure::first, gIndices().first, 0.003},
                    KnownCase{"g_function_total", Measure::total, gIndices().total, 0.003},
                    KnownCase{"linear_spearman", Measure::spearman, linearTruth().spearman, 0.015},
                    KnownCase{"linear_srrc", Measure::srrc, linearTruth().spearman, 0.015},
                    KnownCase{"linear_prcc", Measure::prcc, linearTruth().prcc, 0.015},
                    KnownCase{"linear_r_squared", Measure::rSquared, {linearTruth().r2}, 0.015}),
    [](const testing::TestParamInfo<KnownCase>& p) { return p.param.name; });

// ---- Numerical care and degenerate studies -------------------------------

TEST(SobolIndices, LargeOffsetOfTheOutputDoesNotChangeThem) {
    // Near 1e9 doubles are about 1.2e-7 apart, so the shifted outputs carry rounding of that
    // order, which 1e-6 allows for. Without centring, the first-order sum would multiply each
    // difference by about 1e9.
    const host::SaltelliDesign design(1024, 3, false, 3);
    std::vector<double> y(design.runs()), shifted(design.runs());
    for (std::size_t r = 0; r < design.runs(); ++r) {
        y[r] = ishigami({design.point(r, 0), design.point(r, 1), design.point(r, 2)});
        shifted[r] = y[r] + 1e9;
    }
    const auto a = host::sobolIndices(y, 3, 0), b = host::sobolIndices(shifted, 3, 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(a.first[i].value, b.first[i].value, 1e-6);
        EXPECT_NEAR(a.total[i].value, b.total[i].value, 1e-6);
    }
}

TEST(SobolIndices, DegenerateDesigns) {
    // With 3 factors a group is 5 outputs: 11 is not a multiple, 5 is a single base point, and 50
    // is ten base points of zero variance, which give NaN even though a bootstrap is requested.
    EXPECT_THROW(host::sobolIndices(std::vector<double>(11, 1.0), 3, 0), std::invalid_argument);
    EXPECT_THROW(host::sobolIndices(std::vector<double>(5, 1.0), 3, 0), std::invalid_argument);
    const auto constant = host::sobolIndices(std::vector<double>(50, 2.0), 3, 20);
    EXPECT_TRUE(std::isnan(constant.first[0].value));
    EXPECT_TRUE(std::isnan(constant.total[2].high));
    // The same seed gives the same bootstrap.
    const host::SaltelliDesign design(64, 2, false, 1);
    std::vector<double> y(design.runs());
    for (std::size_t r = 0; r < y.size(); ++r) y[r] = design.point(r, 0) + design.point(r, 1) * design.point(r, 1);
    const auto a = host::sobolIndices(y, 2, 50, 9), b = host::sobolIndices(y, 2, 50, 9);
    EXPECT_EQ(a.first[1].low, b.first[1].low);
    EXPECT_EQ(a.total[0].high, b.total[0].high);
}

TEST(RankAnalysis, ConstantOrCollinearInputsGiveNaNNotACrash) {
    const std::size_t n = 200;
    const host::LatinHypercube design(n, 2, 5);
    std::vector<double> x(n), noise(n), constant(n, 4.0), y(n);
    for (std::size_t r = 0; r < n; ++r) {
        x[r] = design.point(r, 0);
        noise[r] = design.point(r, 1);
        y[r] = x[r] + 0.3 * noise[r];
    }
    // Results keep the caller's input positions, so noise stays at index 2 although the constant
    // column is left out of the solve.
    const auto withConstant = host::rankSensitivity({x, constant, noise}, y);
    EXPECT_TRUE(std::isnan(withConstant.inputs[1].spearman.rho));
    EXPECT_TRUE(std::isnan(withConstant.inputs[1].srrc));
    EXPECT_TRUE(std::isnan(withConstant.inputs[1].prcc));
    EXPECT_GT(withConstant.inputs[0].srrc, 0.8);
    EXPECT_GT(withConstant.inputs[2].prcc, 0.3);
    EXPECT_GT(withConstant.rSquared, 0.9);

    // A repeated column brings the second pivot to about 1 - 1 = 0. Only the measures that need
    // the solve become NaN, and weakFit counts a NaN R^2 as weak.
    const auto collinear = host::rankSensitivity({x, x, noise}, y);
    EXPECT_NEAR(collinear.inputs[0].spearman.rho, withConstant.inputs[0].spearman.rho, 1e-15);
    EXPECT_TRUE(std::isnan(collinear.inputs[0].srrc));
    EXPECT_TRUE(std::isnan(collinear.rSquared));
    EXPECT_TRUE(collinear.weakFit());

    const auto flat = host::rankSensitivity({x, noise}, constant);
    EXPECT_TRUE(std::isnan(flat.inputs[0].spearman.rho));
    EXPECT_TRUE(std::isnan(flat.rSquared));
}

TEST(RankAnalysis, NonMonotoneOutputIsAWeakFit) {
    // The parabola falls and then rises over equal halves of x, so its rank correlation with x is
    // near 0; w, weighted 0.01 against a range of 0.25, explains little.
    const std::size_t n = 1000;
    const host::LatinHypercube design(n, 2, 6);
    std::vector<double> x(n), w(n), y(n);
    for (std::size_t r = 0; r < n; ++r) {
        x[r] = design.point(r, 0);
        w[r] = design.point(r, 1);
        y[r] = (x[r] - 0.5) * (x[r] - 0.5) + 0.01 * w[r];
    }
    EXPECT_TRUE(host::rankSensitivity({x, w}, y).weakFit());
}

// The Fisher-z interval with the Bonett-Wright error covers the population
// rank correlation of bivariate normal samples about 95 % of the time.
TEST(Spearman, IntervalCoversAboutNinetyFivePercent) {
    const double rho = 0.6, truth = 6 / pi * std::asin(rho / 2);
    const std::size_t n = 40;
    const int trials = 2000;
    const boost::math::normal normal;
    // Independent pairs (a Latin hypercube would make the coefficient
    // vary less than the interval assumes).
    std::mt19937_64 engine(42);
    // Takes the top 53 bits; the added half keeps u at 2^-54 or more, away from 0, where the
    // normal quantile is infinite.
    auto deviate = [&] { return boost::math::quantile(normal, (static_cast<double>(engine() >> 11) + 0.5) * 0x1.0p-53); };
    int covered = 0;
    for (int t = 0; t < trials; ++t) {
        std::vector<double> x(n), y(n);
        for (std::size_t r = 0; r < n; ++r) {
            const double z1 = deviate(), z2 = deviate();
            x[r] = z1;
            // Gives y unit variance, 0.36 + 0.64, and correlation 0.6 with x.
            y[r] = rho * z1 + std::sqrt(1 - rho * rho) * z2;
        }
        const host::Correlation c = host::spearman(x, y);
        ASSERT_LE(c.low, c.rho);
        ASSERT_GE(c.high, c.rho);
        covered += c.low <= truth && truth <= c.high;
    }
    // The share over 2000 trials has a standard error of sqrt(0.95 * 0.05 / 2000), about 0.005, so
    // the tolerance spans about four of them.
    EXPECT_NEAR(covered / static_cast<double>(trials), 0.95, 0.02);
    EXPECT_TRUE(std::isnan(host::spearman({1, 2, 3}, {1, 3, 2}).low));
    // Doubling y keeps the order of x, so the ranks agree exactly and the interval shrinks to the
    // coefficient itself.
    const auto perfect = host::spearman({1, 2, 3, 4, 5}, {2, 4, 8, 16, 32});
    EXPECT_EQ(perfect.rho, 1);
    EXPECT_EQ(perfect.low, 1);
}

}  // namespace
