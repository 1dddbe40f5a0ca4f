// The pressure and plume field: worked values, the cut-off of the three
// exponentials, the inactive-cell values and the plume's start and edge.
#include "plumefield/plumefield.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "pluginhost/plugin_loader.h"
#include "portmath/portmath.h"
#include "tests/testsupport.h"

namespace {

using namespace plumefield;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// A grid with every cell inactive at the origin and a plain set of scalars:
// injection at (0, 0), far-field pressure 10, amplitude 3, no decay with
// distance or time, saturation 0.1 + 0.5 G inside a plume of radius 100
// that exists from time 0.
class PlumeFieldTest : public ::testing::Test {
protected:
    PlumeFieldTest() : in_(info.inputCount, 0.0), out_(info.outputCount, -1.0) {
        in_[farFieldPressure] = 10.0;
        in_[pressureAmplitude] = 3.0;
        in_[saturationOffset] = 0.1;
        in_[saturationAmplitude] = 0.5;
        in_[plumeInitialRadius] = 100.0;
    }

    void activate(int c, double x, double y) {
        in_[c] = 1.0;
        in_[cellCount + c] = x;
        in_[2 * cellCount + c] = y;
    }

    void run() {
        int status = 7;
        computePlumeField(in_.data(), out_.data(), &status);
        ASSERT_EQ(status, 0);
    }

    double pressure(int c) const { return out_[c]; }
    double saturation(int c) const { return out_[cellCount + c]; }

    std::vector<double> in_;
    std::vector<double> out_;
};

TEST_F(PlumeFieldTest, DecaysWithDistanceAndTime) {
    // Cell 7 at distance 5 from an injection point at (1, 2); decay rate 0.1
    // per unit of distance and 2 per million units of time at t = 250,000
    // give D = F = exp(-0.5): pressure 10 - 3 / e.
    in_[injectionX] = 1.0;
    in_[injectionY] = 2.0;
    in_[pressureDecayRate] = 0.1;
    in_[pressureTimeRate] = 2.0;
    in_[saturationDecayRate] = 0.2;
    in_[elapsedTime] = 250000.0;
    activate(7, 4.0, 6.0);
    run();
    EXPECT_NEAR(pressure(7), 10.0 - 3.0 / std::exp(1.0), 1e-14);
    EXPECT_NEAR(saturation(7), 0.5 / std::exp(1.0) + 0.1, 1e-15);
}

TEST_F(PlumeFieldTest, InactiveCellsGetFixedValues) {
    const struct {
        double activity;
        bool computed;
    } cases[] = {{0.01, false}, {0.0100001, true}, {0.0, false}, {-5.0, false}, {nan, false}, {1.0, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.activity);
        activate(0, 0.0, 0.0);
        in_[0] = k.activity;
        run();
        EXPECT_EQ(pressure(0), k.computed ? 7.0 : 0.2);
        EXPECT_EQ(saturation(0), k.computed ? 0.6 : 0.0);
    }
    // Every other cell of the grid is inactive.
    EXPECT_EQ(pressure(9999), 0.2);
    EXPECT_EQ(saturation(9999), 0.0);
}

TEST_F(PlumeFieldTest, EachExponentialIsCutOffAtThirty) {
    // Distance 1, so each rate is the exponent argument itself; t = 1e6 makes
    // the time rate the argument of the time factor.
    activate(0, 1.0, 0.0);
    in_[elapsedTime] = 1000000.0;
    const double far = 10.0;
    const struct {
        int rate;
        double argument;
        double pressure;
        double saturation;
    } cases[] = {
        {pressureDecayRate, 30.0, far, 0.6},
        {pressureDecayRate, 29.999, far - 3.0 * portmath::exp(-29.999), 0.6},
        {pressureDecayRate, nan, far, 0.6},
        {pressureDecayRate, -1.0, far - 3.0 * portmath::exp(1.0), 0.6},
        {pressureTimeRate, 30.0, far, 0.6},
        {pressureTimeRate, 29.999, far - 3.0 * portmath::exp(-29.999), 0.6},
        {pressureTimeRate, nan, far, 0.6},
        {saturationDecayRate, 30.0, 7.0, 0.1},
        {saturationDecayRate, 29.999, 7.0, 0.5 * portmath::exp(-29.999) + 0.1},
        {saturationDecayRate, nan, 7.0, 0.1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "input " << k.rate << " argument " << k.argument);
        in_[pressureDecayRate] = 0.0;
        in_[pressureTimeRate] = 0.0;
        in_[saturationDecayRate] = 0.0;
        in_[k.rate] = k.argument;
        run();
        EXPECT_EQ(pressure(0), k.pressure);
        EXPECT_EQ(saturation(0), k.saturation);
    }
}

TEST_F(PlumeFieldTest, InjectionPointAtTimeZero) {
    in_[pressureDecayRate] = 0.7;
    in_[pressureTimeRate] = 5.0;
    in_[saturationDecayRate] = 0.3;
    in_[plumeInitialRadius] = 0.0;  // plumeStartTime 0 and t 0: a plume of radius 0
    activate(3, 0.0, 0.0);
    activate(4, 0.5, 0.0);
    run();
    EXPECT_EQ(pressure(3), 7.0);
    EXPECT_EQ(saturation(3), 0.6);
    EXPECT_EQ(saturation(4), 0.0);
}

TEST_F(PlumeFieldTest, PlumeStartsAtItsStartTime) {
    activate(0, 0.0, 0.0);
    in_[plumeStartTime] = 2.5;
    const struct {
        double time;
        double saturation;
    } cases[] = {{2500000.0, 0.6}, {2499999.0, 0.0}, {1e9, 0.6}, {nan, 0.0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.time);
        in_[elapsedTime] = k.time;
        run();
        EXPECT_EQ(saturation(0), k.saturation);
    }
    in_[elapsedTime] = 0.0;
    in_[plumeStartTime] = nan;
    run();
    EXPECT_EQ(saturation(0), 0.0);
}

TEST_F(PlumeFieldTest, PlumeRadiusGrowsAndIncludesItsEdge) {
    // R = 2e6 * 1.5 / 1e6 + 2 = 5; cells at distance 5 (3-4-5) and just beyond.
    in_[plumeGrowthRate] = 1.5;
    in_[plumeInitialRadius] = 2.0;
    in_[elapsedTime] = 2000000.0;
    activate(0, 3.0, 4.0);
    activate(1, 5.000001, 0.0);
    activate(2, nan, 0.0);
    run();
    EXPECT_EQ(saturation(0), 0.6);
    EXPECT_EQ(saturation(1), 0.0);
    EXPECT_EQ(saturation(2), 0.0);
    // A distance that is not a number fails the distance cut-off: D = 0.
    EXPECT_EQ(pressure(2), 10.0);
}

TEST(PlumeFieldPlugin, CalculateEndsWithStatusZero) {
    host::PluginLibrary library(testsupport::plugin("plumefield"));
    const host::EntryFunction entry = library.entry("plumeField");
    std::vector<double> in(info.inputCount, 0.0);
    std::vector<double> out(info.outputCount, -1.0);
    in[0] = 1.0;
    in[farFieldPressure] = 12.0;
    in[pressureAmplitude] = 2.0;
    int status = 7;
    entry(1, &status, in.data(), out.data());
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out[0], 10.0);
    EXPECT_EQ(out[1], 0.2);
    EXPECT_EQ(out[cellCount], 0.0);  // plumeInitialRadius 0 contains r = 0 but amplitude and offset are 0
}

}  // namespace
