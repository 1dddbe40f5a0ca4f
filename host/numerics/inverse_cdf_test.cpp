/*
 * Checks the host quantile functions against closed-form distribution functions written out here.
 * Each QuantileCase pairs a quantile with the cdf it should invert, and one parameterized test
 * walks every case over a grid of u from 0 to 1, testing the end values, the order and the round
 * trip cdf(quantile(u)). A triangular distribution of zero width has no invertible cdf, so it gets
 * a test of its own.
 */
#include "host/numerics/inverse_cdf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

struct QuantileCase {
    std::string name;
    std::function<double(double)> quantile;
    std::function<double(double)> cdf;  // the distribution function it inverts
    // Expected values at u = 0 and u = 1, compared for equality: rounding at the ends is a
    // failure.
    double low, high;
};

// Names the case in test listings.
void PrintTo(const QuantileCase& c, std::ostream* os) { *os << c.name; }

class InverseCdf : public testing::TestWithParam<QuantileCase> {};

TEST_P(InverseCdf, ExactAtEndsMonotoneAndInvertsTheDistribution) {
    const QuantileCase& c = GetParam();
    EXPECT_EQ(c.quantile(0.0), c.low);
    EXPECT_EQ(c.quantile(1.0), c.high);
    double previous = c.low;
    // Dividing by a power of two is exact, so the 4097 grid points include 0 and 1 themselves.
    for (int t = 0; t <= 4096; ++t) {
        const double u = t / 4096.0;
        const double x = c.quantile(u);
        ASSERT_GE(x, previous) << "u " << u;
        ASSERT_LE(x, c.high) << "u " << u;
        EXPECT_NEAR(c.cdf(x), u, 1e-12) << "u " << u;
        previous = x;
    }
}

double triangularCdf(double a, double b, double c, double x) {
    // With the mode b at the minimum a, the only x in range that gets here is a itself, and the 0
    // avoids 0 / 0. For (0, 1, 4) both branches give 0.25 at x = 1: 1 / (4 * 1) and 1 - 9 / (4 *
    // 3).
    if (x <= b) return b == a ? 0.0 : (x - a) * (x - a) / ((c - a) * (b - a));
    return 1 - (c - x) * (c - x) / ((c - a) * (c - b));
}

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
                     [](double x) { return triangularCdf(-2, 5, 5, x); }, -2, 5}),
    [](const testing::TestParamInfo<QuantileCase>& p) { return p.param.name; });

TEST(InverseCdf, ZeroWidthTriangularIsItsValue) {
    for (double u : {0.0, 0.3, 1.0}) EXPECT_EQ(host::triangularQuantile(3, 3, 3, u), 3);
}

}  // namespace
