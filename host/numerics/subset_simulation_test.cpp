#include "host/numerics/subset_simulation.h"

#include <gtest/gtest.h>

#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/normal.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "host/numerics/subset_limit_states.h"

namespace {

using host::ConditionalSampler;
using host::SubsetOptions;
using host::SubsetSimulation;
using host::testing::LimitState;

double normalTail(double beta) { return boost::math::cdf(boost::math::complement(boost::math::normal(), beta)); }
double chiSquareQuantile(double dof, double tail) {
    return boost::math::quantile(boost::math::complement(boost::math::chi_squared(dof), tail));
}

// A few repetitions on each limit state: the mean estimate near the exact
// probability and the stated coefficient of variation of the order of the
// spread seen.  The bounds are loose (few repetitions); the benchmark
// subset_simulation_bench carries 400.
TEST(SubsetSimulation, EstimatesKnownProbabilities) {
    const double beta20000 = boost::math::quantile(boost::math::complement(boost::math::normal(), 1e-5));
    const struct {
        LimitState state;
        int repetitions;
    } cases[] = {
        {{"linear, 100 dimensions", 100, 4.753, normalTail(4.753), host::testing::linearResponse}, 48},
        {{"sum of 10 squares", 10, chiSquareQuantile(10, 1e-5), 1e-5, host::testing::sumOfSquares}, 48},
        {{"linear, 20000 dimensions", 20000, beta20000, 1e-5, host::testing::linearResponse}, 2},
    };
    for (ConditionalSampler sampler : {ConditionalSampler::adaptiveConditional, ConditionalSampler::modifiedMetropolis}) {
        for (const auto& c : cases) {
            double sum = 0, square = 0, stated = 0;
            for (int r = 0; r < c.repetitions; ++r) {
                SubsetOptions o;
                o.sampler = sampler;
                o.seed = 1000 + static_cast<std::uint64_t>(r);
                const SubsetSimulation s = host::testing::simulate(c.state, o);
                ASSERT_EQ(s.end(), host::SubsetEnd::reached) << c.state.name;
                const double ratio = s.probability() / c.state.probability;
                sum += ratio;
                square += ratio * ratio;
                stated += s.cov();
            }
            const double n = c.repetitions, mean = sum / n;
            const double seen = std::sqrt(std::max(0.0, square / n - mean * mean) * n / (n - 1)) / mean;
            const std::string what = c.state.name + (sampler == ConditionalSampler::modifiedMetropolis ? " MMA" : " aCS");
            // Three standard errors of the mean, the stated coefficient of
            // variation taken for the spread (it understates it by 15-35 %).
            EXPECT_NEAR(mean, 1.0, 3.0 * (stated / n) / std::sqrt(n) + 0.05) << what;
            if (c.repetitions >= 20) {
                EXPECT_LT(stated / n, 2.0 * seen) << what;
                EXPECT_GT(stated / n, 0.5 * seen) << what;
            }
        }
    }
}

// The levels: thresholds rising to the target, each probability the product
// of the conditional ones, the coefficients of variation growing; a level's
// chains are the level before's states above its threshold (N p0, fewer
// where a chain's repeated states tie at the threshold), and each level runs
// N realizations, its seeds among them.
TEST(SubsetSimulation, LevelsChainDownToTheTarget) {
    const LimitState state{"linear", 20, 4.0, normalTail(4.0), host::testing::linearResponse};
    const SubsetSimulation s = host::testing::simulate(state, SubsetOptions{});
    const auto& levels = s.levels();
    ASSERT_GE(levels.size(), 3u);
    double product = 1, previous = -INFINITY, cov = 0;
    std::size_t evaluated = 0;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        product *= levels[i].conditionalProbability;
        EXPECT_DOUBLE_EQ(levels[i].probability, product);
        EXPECT_GT(levels[i].threshold, previous);
        EXPECT_GE(levels[i].cov, cov);
        previous = levels[i].threshold;
        cov = levels[i].cov;
        if (i + 1 < levels.size()) {
            EXPECT_LE(levels[i].conditionalProbability, 0.1 + 1e-12);
            EXPECT_GT(levels[i].conditionalProbability, 0.08);
            EXPECT_DOUBLE_EQ(levels[i + 1].chains, std::round(levels[i].conditionalProbability * 1000));
        }
        evaluated += 1000 - static_cast<std::size_t>(levels[i].chains);
        EXPECT_EQ(s.levelValues()[i].size(), 1000u);
        EXPECT_TRUE(std::is_sorted(s.levelValues()[i].rbegin(), s.levelValues()[i].rend()));
    }
    EXPECT_EQ(levels[0].chains, 0);
    EXPECT_EQ(levels.back().threshold, 4.0);
    EXPECT_EQ(s.responses().size(), evaluated);
    EXPECT_GT(levels[1].acceptance, 0.2);
    EXPECT_LT(levels[1].acceptance, 0.8);
}

// The points of a step drawn on several threads are those of one, with
// either sampler, level 0 and the chains alike.
TEST(SubsetSimulation, ThreadsDrawingThePointsChangeNothing) {
    const LimitState state{"linear", 200, 3.5, normalTail(3.5), host::testing::linearResponse};
    for (ConditionalSampler sampler : {ConditionalSampler::adaptiveConditional, ConditionalSampler::modifiedMetropolis}) {
        SubsetOptions o;
        o.sampler = sampler;
        o.perLevel = 300;
        const SubsetSimulation one = host::testing::simulate(state, o);
        o.threads = 5;
        const SubsetSimulation five = host::testing::simulate(state, o);
        ASSERT_GE(one.levels().size(), 2u);
        EXPECT_EQ(one.responses(), five.responses());
        EXPECT_EQ(one.probability(), five.probability());
    }
}

// A coordinate proposed afresh: the chains sample its conditional law by
// independent draws, which hold on an event that depends on it alone.
TEST(SubsetSimulation, FreshCoordinatesAreDrawnFromTheirLaw) {
    std::vector<double> ratios;
    for (std::uint64_t seed = 1; seed <= 10; ++seed) {
        SubsetOptions o;
        o.seed = seed;
        SubsetSimulation s(3, {true, false, false}, 3.0, o);
        std::vector<double> y;
        while (!s.finished()) {
            y.clear();
            for (const auto& x : s.batch()) y.push_back((*x)[0]);
            s.evaluate(y);
        }
        ratios.push_back(s.probability() / normalTail(3.0));
    }
    double mean = 0;
    for (double r : ratios) mean += r / static_cast<double>(ratios.size());
    EXPECT_NEAR(mean, 1.0, 0.15);
}

// A response that does not vary gives no seeds above a threshold: the
// simulation stops at once with what level 0 saw (below the target, it has
// reached it).
TEST(SubsetSimulation, ConstantResponseStalls) {
    for (double target : {0.5, 2.0}) {
        SubsetSimulation s(2, {}, target, SubsetOptions{});
        while (!s.finished()) s.evaluate(std::vector<double>(s.batch().size(), 1.0));
        EXPECT_EQ(s.end(), target < 1 ? host::SubsetEnd::reached : host::SubsetEnd::stalled);
        EXPECT_EQ(s.levels().size(), 1u);
        EXPECT_EQ(s.probability(), target < 1 ? 1.0 : 0.0);
    }
}

TEST(SubsetSimulation, MaxLevelsEndsTheRun) {
    SubsetOptions o;
    o.maxLevels = 2;
    const LimitState state{"linear", 10, 6.0, normalTail(6.0), host::testing::linearResponse};
    const SubsetSimulation s = host::testing::simulate(state, o);
    EXPECT_EQ(s.end(), host::SubsetEnd::maxLevels);
    EXPECT_EQ(s.levels().size(), 2u);
    EXPECT_EQ(s.levels().back().threshold, 6.0);
}

TEST(SubsetSimulation, RefusesUnsoundOptions) {
    const struct {
        int perLevel;
        double p0;
        int maxLevels;
        std::size_t freshFlags;
    } cases[] = {{1, 0.1, 5, 0}, {100, 0.0, 5, 0}, {100, 1.0, 5, 0}, {100, 0.1, 0, 0}, {100, 0.1, 5, 3}};
    for (const auto& c : cases) {
        SubsetOptions o;
        o.perLevel = c.perLevel;
        o.levelProbability = c.p0;
        o.maxLevels = c.maxLevels;
        EXPECT_THROW(SubsetSimulation(2, std::vector<bool>(c.freshFlags, false), 1.0, o), std::invalid_argument);
    }
    SubsetSimulation s(2, {}, 1.0, SubsetOptions{});
    EXPECT_THROW(s.evaluate({1.0}), std::invalid_argument);
}

TEST(LognormalInterval, HoldsTheEstimate) {
    const auto i = host::lognormalInterval(1e-5, 0.3);
    EXPECT_LT(i.low, 1e-5);
    EXPECT_GT(i.high, 1e-5);
    EXPECT_NEAR(std::log(i.high / 1e-5), -std::log(i.low / 1e-5), 1e-12);
    EXPECT_NEAR(std::log(i.high / 1e-5), 1.959963984540054 * std::sqrt(std::log1p(0.09)), 1e-12);
    EXPECT_EQ(host::lognormalInterval(0.0, 0.3).high, 0.0);
}

}  // namespace
