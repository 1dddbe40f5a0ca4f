/*
 * Tests the interval, the threshold counts and the relative errors against values that can be
 * worked out independently. Interval coverage is summed exactly over the binomial distribution
 * rather than simulated, so the results do not vary with a random seed. The remaining tests use
 * small inputs and the degenerate cases: no trials, no successes, all successes, a single value
 * and a zero mean.
 */
#include "host/numerics/exceedance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Exact coverage of the Wilson interval: the binomial probability of the
// counts whose interval holds p.
double wilsonCoverage(std::size_t n, double p) {
    const double dn = static_cast<double>(n);
    double coverage = 0;
    for (std::size_t x = 0; x <= n; ++x) {
        const double dx = static_cast<double>(x);
        // Worked in logarithms because the factorials overflow a double long before n = 10000;
        // log(p) and log1p(-p) need p strictly between 0 and 1.
        const double pmf = std::exp(std::lgamma(dn + 1) - std::lgamma(dx + 1) - std::lgamma(dn - dx + 1) +
                                    dx * std::log(p) + (dn - dx) * std::log1p(-p));
        const host::Proportion w = host::wilsonInterval(x, n);
        if (w.low <= p && p <= w.high) coverage += pmf;
    }
    return coverage;
}

// The coverage oscillates with n and p (Brown, Cai and DasGupta 2001): at
// each point it stays within a few percent of 95 %, and over p it averages
// 95 %.
TEST(WilsonInterval, ExactCoverageIsNearNinetyFivePercent) {
    const struct {
        std::size_t n;
        double p;
    } cases[] = {{20, 0.3}, {50, 0.1}, {100, 0.5}, {400, 0.02}, {1000, 0.2}, {10000, 0.001}};
    for (const auto& c : cases) {
        const double coverage = wilsonCoverage(c.n, c.p);
        EXPECT_GT(coverage, 0.93) << "n " << c.n << " p " << c.p;
        EXPECT_LT(coverage, 0.98) << "n " << c.n << " p " << c.p;
    }
    for (std::size_t n : {20u, 50u, 100u}) {
        double sum = 0;
        int count = 0;
        // Averages over p = 0.05 to 0.95 in steps of 0.005, 181 values, which smooths out the
        // oscillation.
        for (int i = 10; i <= 190; ++i, ++count) sum += wilsonCoverage(n, i / 200.0);
        EXPECT_NEAR(sum / count, 0.95, 0.005) << "n " << n;
    }
}

TEST(WilsonInterval, BoundsAtTheEndsAndSymmetry) {
    const host::Proportion none = host::wilsonInterval(0, 30);
    EXPECT_EQ(none.estimate, 0);
    EXPECT_EQ(none.low, 0);
    // With no successes the upper bound reduces to z^2 / (n + z^2), here 3.84 / 33.84 = 0.1135.
    EXPECT_GT(none.high, 0.05);
    EXPECT_EQ(host::wilsonInterval(30, 30).high, 1);
    // 33 is 40 - 7, so swapping successes and failures must mirror the interval about one half.
    const host::Proportion a = host::wilsonInterval(7, 40), b = host::wilsonInterval(33, 40);
    EXPECT_NEAR(a.low, 1 - b.high, 1e-15);
    EXPECT_NEAR(a.high, 1 - b.low, 1e-15);
    EXPECT_TRUE(std::isnan(host::wilsonInterval(0, 0).estimate));
}

TEST(Exceedances, CountValuesStrictlyAboveEachThreshold) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The NaN leaves four counted values, and the repeated 2 shows whether ties at a threshold are
    // left out.
    const std::vector<double> values = {2, 1, nan, 3, 2};
    const struct {
        double threshold;
        std::size_t count;
    } cases[] = {{0, 4}, {2, 1}, {1.999, 3}, {3, 0}, {-inf, 4}, {inf, 0}};
    std::vector<double> thresholds;
    for (const auto& c : cases) thresholds.push_back(c.threshold);
    const auto e = host::exceedances(values, thresholds);
    ASSERT_EQ(e.size(), std::size(cases));
    for (std::size_t i = 0; i < e.size(); ++i) {
        EXPECT_EQ(e[i].threshold, cases[i].threshold);
        EXPECT_EQ(e[i].count, cases[i].count) << "threshold " << cases[i].threshold;
        EXPECT_EQ(e[i].trials, 4u);
        // Exact equality holds because a division by 4 is exact for these counts.
        EXPECT_EQ(e[i].probability.estimate, static_cast<double>(cases[i].count) / 4);
    }
}

TEST(RelativeError, OfAMeanAndOfAProportion) {
    // s = sqrt(5 / 3) for 1..4, so s / (sqrt(4) 2.5) = 0.2582.
    EXPECT_NEAR(host::relativeErrorOfMean({1, 2, 3, 4}), std::sqrt(5.0 / 3) / 5, 1e-15);
    EXPECT_TRUE(std::isnan(host::relativeErrorOfMean({1})));
    // The mean of -1 and 1 is exactly 0 while the spread is not, so the ratio is infinite.
    EXPECT_TRUE(std::isinf(host::relativeErrorOfMean({-1, 1})));
    // p = 0.01 from 10^4 trials: sqrt(0.99 / 100).
    EXPECT_NEAR(host::relativeErrorOfProportion(100, 10000), std::sqrt(0.99 / 100), 1e-15);
    // At p = 1 the factor 1 - p vanishes, so the error is exactly 0.
    EXPECT_EQ(host::relativeErrorOfProportion(10, 10), 0);
    EXPECT_TRUE(std::isinf(host::relativeErrorOfProportion(0, 10)));
    EXPECT_TRUE(std::isnan(host::relativeErrorOfProportion(0, 0)));
}

}  // namespace
