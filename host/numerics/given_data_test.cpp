#include "host/numerics/given_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

TEST(KsDistance, SupremumTakenAfterTies) {
    const struct {
        std::vector<double> a, b;
        double distance;
    } cases[] = {
        {{1, 2, 3}, {1, 2, 3}, 0},
        {{1, 2}, {3, 4, 5}, 1},
        {{1, 1, 2}, {1, 2, 2}, 1.0 / 3},   // the tie at 1 counted whole on both sides
        {{0, 0, 0, 5}, {0, 5}, 0.25},
        {{3, 1, 2, 4}, {2.5}, 0.5},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(host::ksDistance(c.a, c.b), c.distance);
    EXPECT_TRUE(std::isnan(host::ksDistance({}, {1})));
}

TEST(KsPValue, KolmogorovLimit) {
    // Q(lambda) of the Kolmogorov distribution: Q(1.3581) = 0.05, Q(1.6276) = 0.01.
    const double e = 1e6 * 1e6 / 2e6;
    const double scale = std::sqrt(e) + 0.12 + 0.11 / std::sqrt(e);
    EXPECT_NEAR(host::ksPValue(1.3581 / scale, 1000000, 1000000), 0.05, 1e-4);
    EXPECT_NEAR(host::ksPValue(1.6276 / scale, 1000000, 1000000), 0.01, 1e-4);
    EXPECT_EQ(host::ksPValue(0, 10, 10), 1);
    EXPECT_NEAR(host::ksPValue(1, 50, 50), 0, 1e-15);
}

TEST(RegionalSensitivity, SplitsByTheFlags) {
    const std::vector<double> x = {1, 2, 3, 4, 10, 11, 12};
    const std::vector<bool> above = {false, false, false, false, true, true, true};
    const host::RegionalSensitivity r = host::regionalSensitivity(x, above);
    EXPECT_EQ(r.above, 3u);
    EXPECT_EQ(r.below, 4u);
    EXPECT_EQ(r.distance, 1);
    EXPECT_DOUBLE_EQ(r.medianShift, 11 - 2.5);
    const host::RegionalSensitivity none = host::regionalSensitivity(x, std::vector<bool>(7, false));
    EXPECT_TRUE(std::isnan(none.distance) && std::isnan(none.medianShift));
}

// Y = X1 + 0.3 X2^3 with independent standard normal inputs and an inert
// X3.  Studies of 512 draws estimate what one of 20,000 does within their
// intervals for the acting inputs (a small upward bias of the weaker one
// leaves its coverage near 80 %), and every estimate is the same for an
// increasing transform of Y; the inert input stays small.
TEST(BorgonovoDelta, SmallStudiesAgreeWithALargeOne) {
    const auto study = [](std::size_t n, std::uint64_t seed, bool transform) {
        std::mt19937_64 g(seed);
        std::normal_distribution<double> z;
        std::vector<std::vector<double>> x(3, std::vector<double>(n));
        std::vector<double> y(n);
        for (std::size_t j = 0; j < n; ++j) {
            for (auto& column : x) column[j] = z(g);
            y[j] = x[0][j] + 0.3 * std::pow(x[1][j], 3);
            if (transform) y[j] = std::exp(3 * y[j]);
        }
        return host::borgonovoDeltas(x, y, 200, seed);
    };
    const auto large = study(20000, 99, false);
    int covered[2] = {0, 0};
    const int studies = 30;
    for (int seed = 0; seed < studies; ++seed) {
        const auto d = study(512, static_cast<std::uint64_t>(seed), false);
        const auto t = study(512, static_cast<std::uint64_t>(seed), true);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(d[i].value, t[i].value);
        for (int i = 0; i < 2; ++i) covered[i] += d[i].low <= large[i].value && large[i].value <= d[i].high;
        EXPECT_LT(d[2].value, 0.12);
    }
    for (int i = 0; i < 2; ++i) EXPECT_GE(covered[i], 21) << "input " << i;
}

TEST(BorgonovoDelta, OutputFixedByTheInput) {
    // Each octile of X holds exactly one octile of Y = X^3: delta over
    // octiles is 1 - 1/8 (less the noise level in quadrature, and for the
    // duplicates that move a class edge).
    std::vector<double> x(800), y(800);
    for (std::size_t j = 0; j < x.size(); ++j) {
        x[j] = std::sin(static_cast<double>(j));
        y[j] = std::pow(x[j], 3);
    }
    const auto d = host::borgonovoDeltas({x}, y, 100, 3);
    EXPECT_NEAR(d[0].value, 0.875, 0.01);
}

TEST(BorgonovoDelta, UndefinedCases) {
    const std::vector<std::vector<double>> x = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, std::vector<double>(10, 4.0)};
    const std::vector<double> y = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3};
    const auto d = host::borgonovoDeltas(x, y, 50, 1);
    EXPECT_FALSE(std::isnan(d[0].value));
    EXPECT_TRUE(std::isnan(d[1].value));  // a constant input
    EXPECT_TRUE(std::isnan(host::borgonovoDeltas(x, std::vector<double>(10, 0.0), 50, 1)[0].value));
    EXPECT_TRUE(std::isnan(host::borgonovoDeltas({{1, 2, 3}}, {1, 2, 3}, 50, 1)[0].value));
}

}  // namespace
