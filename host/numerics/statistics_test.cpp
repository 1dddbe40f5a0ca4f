// Percentiles, means and their intervals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/stat.h>

#include "host/numerics/statistics.h"

namespace {

TEST(Statistics, PercentilesInterpolateBetweenOrderStatistics) {
    EXPECT_DOUBLE_EQ(host::percentile({1, 2, 3, 4}, 0.1), 1.3);
    EXPECT_DOUBLE_EQ(host::percentile({1, 2, 3, 4}, 0.5), 2.5);
    EXPECT_DOUBLE_EQ(host::percentile({1, 2, 3, 4}, 0.9), 3.7);
    EXPECT_DOUBLE_EQ(host::percentile({5}, 0.9), 5);
    // By selection, from values in any order: the same bits.
    for (double p : {0.1, 0.5, 0.9, 1.0}) {
        std::vector<double> shuffled = {7, -1, 3.5, 3.5, 1e-300, 42, 0};
        std::vector<double> sorted = shuffled;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(host::selectedPercentile(shuffled, p), host::percentile(sorted, p)) << p;
    }
}

// Known answers: equal values have no error and intervals of zero width; for
// 1..n the interval ranks are the order statistics themselves, and those of
// the median for n = 100 are the 40th and 61st (binomial tables); too few
// values give no 95 % interval.
TEST(Statistics, MeanErrorAndPercentileIntervals) {
    std::vector<double> equal(50, 7.25);
    const host::Description e = host::describe(equal, host::intervalsFor(equal.size()));
    EXPECT_EQ(e.mean, 7.25);
    EXPECT_EQ(e.meanStderr, 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(e.low[i], 7.25);
        EXPECT_EQ(e.high[i], 7.25);
    }

    std::vector<double> uniform;
    for (int v = 100; v >= 1; --v) uniform.push_back(v);
    const host::Description u = host::describe(uniform, host::intervalsFor(uniform.size()));
    EXPECT_DOUBLE_EQ(u.mean, 50.5);
    EXPECT_NEAR(u.meanStderr, std::sqrt(100 * 101 / 12.0 / 100), 1e-12);  // sd of 1..n is sqrt(n (n + 1) / 12)
    EXPECT_EQ(u.low[1], 40);
    EXPECT_EQ(u.high[1], 61);
    EXPECT_LT(u.low[0], u.percentile[0]);
    EXPECT_GT(u.high[2], u.percentile[2]);

    const struct {
        std::size_t n;
        double p;
        std::size_t low, high;
    } ranks[] = {{100, 0.5, 40, 61}, {1000, 0.9, 881, 919}, {20, 0.5, 6, 15}, {5, 0.5, 0, 0}, {20, 0.9, 0, 0}};
    for (const auto& c : ranks) {
        const host::RankInterval r = host::percentileInterval(c.n, c.p);
        EXPECT_EQ(r.low, c.low) << c.n << " " << c.p;
        EXPECT_EQ(r.high, c.high) << c.n << " " << c.p;
    }
    std::vector<double> few = {1, 2, 3};
    EXPECT_TRUE(std::isnan(host::describe(few, host::intervalsFor(3)).low[1]));
}

}  // namespace
