/*
 * Checks the quantile functions over a grid of u and at known values. Bounded laws form a table
 * run through one parameterized test, which asks for exact ends, non-decreasing values and a round
 * trip through the distribution function back to u. Some rows carry a distribution function
 * written out here, an independent check; others use the library's own, which shows that the pair
 * agrees. Unbounded and discrete laws are checked at single points instead.
 */
#include "host/numerics/inverse_cdf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// One row of the table: a law with its parameters already bound, so that the test body needs only
// u or x.
struct QuantileCase {
    std::string name;
    std::function<double(double)> quantile;
    std::function<double(double)> cdf;  // the distribution function it inverts
    // Expected at u = 0 and u = 1, and compared for exact equality.
    double low, high;
};

// Names the case in test listings.
void PrintTo(const QuantileCase& c, std::ostream* os) { *os << c.name; }

class InverseCdf : public testing::TestWithParam<QuantileCase> {};

TEST_P(InverseCdf, ExactAtEndsMonotoneAndInvertsTheDistribution) {
    const QuantileCase& c = GetParam();
    EXPECT_EQ(c.quantile(0.0), c.low);
    EXPECT_EQ(c.quantile(1.0), c.high);
    // Starting from the minimum makes the first comparison a lower bound check as well.
    double previous = c.low;
    // 4096 is a power of two, so each u is exact and the grid includes both 0 and 1.
    for (int t = 0; t <= 4096; ++t) {
        const double u = t / 4096.0;
        const double x = c.quantile(u);
        // The ASSERT forms end the case at the first value out of order or range, while a failed
        // round trip is recorded and the loop goes on.
        ASSERT_GE(x, previous) << "u " << u;
        ASSERT_LE(x, c.high) << "u " << u;
        EXPECT_NEAR(c.cdf(x), u, 1e-12) << "u " << u;
        previous = x;
    }
}

// Minimum a, mode b, maximum c, for x within [a, c]. With b == a the first branch is reached only
// at x = a, where 0 replaces 0 / 0; with b == c it takes every x, so the second never divides by
// zero.
double triangularCdf(double a, double b, double c, double x) {
    if (x <= b) return b == a ? 0.0 : (x - a) * (x - a) / ((c - a) * (b - a));
    return 1 - (c - x) * (c - x) / ((c - a) * (c - b));
}

// The last argument turns each row's name into the test's suffix, so names must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Distributions, InverseCdf,
    testing::Values(
        QuantileCase{"uniform", [](double u) { return host::uniformQuantile(2, 5, u); },
                     [](double x) { return (x - 2) / 3; }, 2, 5},
        QuantileCase{"uniform_across_zero", [](double u) { return host::uniformQuantile(-0.1, 0.3, u); },
                     [](double x) { return (x + 0.1) / 0.4; }, -0.1, 0.3},
        QuantileCase{"loguniform_permeability", [](double u) { return host::loguniformQuantile(1e-18, 1e-12, u); },
                     [](double x) { return std::log(x / 1e-18) / std::log(1e6); }, 1e-18, 1e-12},
        QuantileCase{"loguniform_narrow", [](double u) { return host::loguniformQuantile(0.5, 2, u); },
                     [](double x) { return std::log(x / 0.5) / std::log(4.0); }, 0.5, 2},
        QuantileCase{"triangular", [](double u) { return host::triangularQuantile(0, 1, 4, u); },
                     [](double x) { return triangularCdf(0, 1, 4, x); }, 0, 4},
        QuantileCase{"triangular_mode_at_minimum", [](double u) { return host::triangularQuantile(1, 1, 3, u); },
                     [](double x) { return triangularCdf(1, 1, 3, x); }, 1, 3},
        QuantileCase{"triangular_mode_at_maximum", [](double u) { return host::triangularQuantile(-2, 5, 5, u); },
                     [](double x) { return triangularCdf(-2, 5, 5, x); }, -2, 5},
        QuantileCase{"beta", [](double u) { return host::betaQuantile(2, 5, 0.5, 4, u); },
                     [](double x) { return host::betaCdf(2, 5, 0.5, 4, x); }, 0.5, 4},
        QuantileCase{"pert_skewed", [](double u) {
                         // Shapes 1.1 and 4.9, with most of the mass near the minimum.
                         const host::BetaShapes b = host::pertShapes(1, 1.2, 9);
                         return host::betaQuantile(b.alpha, b.beta, 1, 9, u);
                     },
                     [](double x) {
                         const host::BetaShapes b = host::pertShapes(1, 1.2, 9);
                         return host::betaCdf(b.alpha, b.beta, 1, 9, x);
                     },
                     1, 9},
        QuantileCase{"empirical_linear", [](double u) { return host::empiricalQuantile({0.5, 1, 1.5, 3}, false, u); },
                     [](double x) { return host::empiricalCdf({0.5, 1, 1.5, 3}, false, x); }, 0.5, 3},
        QuantileCase{"normal_truncated", [](double u) {
                         // The bounds lie 4 standard deviations below the mean and 5 above it. The
                         // normal law's infinite ends give way to them at u = 0 and u = 1.
                         return host::truncatedQuantile([](double v) { return host::normalQuantile(0.1, 0.02, v); },
                                                        [](double x) { return host::normalCdf(0.1, 0.02, x); }, 0.02,
                                                        0.2, u);
                     },
                     [](double x) {
                         // The truncated law's distribution function: the mass below the lower
                         // bound is taken off and the rest divided by the mass kept.
                         const double lo = host::normalCdf(0.1, 0.02, 0.02), hi = host::normalCdf(0.1, 0.02, 0.2);
                         return (host::normalCdf(0.1, 0.02, x) - lo) / (hi - lo);
                     },
                     0.02, 0.2}),
    [](const testing::TestParamInfo<QuantileCase>& p) { return p.param.name; });

// The unbounded laws and the discrete ones, at a few known values.
TEST(InverseCdf, KnownValuesOfTheOtherLaws) {
    EXPECT_NEAR(host::z90(), 1.2815515655446004, 1e-15);
    EXPECT_NEAR(host::normalQuantile(10, 2, 0.9), 10 + 2 * host::z90(), 1e-13);
    EXPECT_TRUE(std::isinf(host::normalQuantile(0, 1, 0)));
    EXPECT_NEAR(host::lognormalQuantile(1e-4, 10, 0.5), 1e-4, 1e-18);
    // One standard deviation of ln x multiplies the value by 10, so the 0.9 quantile is about
    // 1.9e-3.
    EXPECT_NEAR(host::lognormalQuantile(1e-4, 10, 0.9), 1e-4 * std::pow(10.0, host::z90()), 1e-16);
    EXPECT_EQ(host::lognormalQuantile(1e-4, 10, 0), 0);
    EXPECT_NEAR(host::standardNormalCdf(host::standardNormalQuantile(0.3)), 0.3, 1e-15);
    // Unlike normalQuantile at 0 above, this one holds u away from the ends.
    EXPECT_TRUE(std::isfinite(host::standardNormalQuantile(0)));
    // Each of four values with probability 1/4; weights pick by their sums.
    const std::vector<double> values = {1, 2, 5, 7};
    EXPECT_EQ(host::empiricalQuantile(values, true, 0.0), 1);
    // 0.49 * 4 = 1.96 truncates to index 1.
    EXPECT_EQ(host::empiricalQuantile(values, true, 0.49), 2);
    EXPECT_EQ(host::empiricalQuantile(values, true, 1.0), 7);
    // Three of the four values are at or below 5, the value itself included.
    EXPECT_EQ(host::empiricalCdf(values, true, 5), 0.75);
    EXPECT_EQ(host::choiceIndex({0.7, 0.3}, 0.69), 0u);
    EXPECT_EQ(host::choiceIndex({0.7, 0.3}, 0.71), 1u);
    // At u = 1 no running sum exceeds the total, so the fallback walks back over the trailing zero
    // to index 1.
    EXPECT_EQ(host::choiceIndex({0.5, 0.5, 0}, 1.0), 1u);  // never a choice of weight 0
}

TEST(InverseCdf, ZeroWidthTriangularIsItsValue) {
    // An interior u is tried beside both ends, since only the zero-width return keeps it from
    // dividing by zero.
    for (double u : {0.0, 0.3, 1.0}) EXPECT_EQ(host::triangularQuantile(3, 3, 3, u), 3);
}

}  // namespace
