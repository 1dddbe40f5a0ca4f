// The CO2Density entry, loaded as a host loads it.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "pluginhost/plugin_loader.h"
#include "tests/testsupport.h"

namespace {

class RhotabTest : public ::testing::Test {
protected:
    double density(double pressure, double temperature) {
        return testsupport::calculateOne(entry_, {pressure, temperature});
    }

    host::PluginLibrary library_{testsupport::plugin("rhotab")};
    host::EntryFunction entry_ = library_.entry("CO2Density");
};

using testsupport::ulps;

// Pressure first, temperature second; node values up to rounding in the
// last digits.
TEST_F(RhotabTest, AnswersTheDocumentedStatePoints) {
    const struct {
        double pressure;
        double temperature;
        double expected;
    } cases[] = {
        {4, 1, 925.4078},       // a node
        {3.75, 1, 511.24675},   // halfway across the liquid-vapour jump
        {1, 4, 20.45862},       // the arguments of the first case swapped
        {60, 180, 683.33539},   // last node of both axes
        {0.1, 1, 1.96944},      // first node of both axes
        {7.4, 31, 565.95268},   // near the critical point
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pressure << " MPa, " << c.temperature << " C");
        const double actual = density(c.pressure, c.temperature);
        EXPECT_LE(ulps(actual, c.expected), 4) << actual;
    }
}

TEST_F(RhotabTest, ClampsToTheTableAndPassesNaNOn) {
    EXPECT_EQ(density(100, 50), density(60, 50));
    EXPECT_EQ(density(0, 50), density(0.1, 50));
    EXPECT_EQ(density(10, -20), density(10, 1));
    EXPECT_EQ(density(10, 500), density(10, 180));
    EXPECT_TRUE(std::isnan(density(std::numeric_limits<double>::quiet_NaN(), 50)));
    EXPECT_TRUE(std::isnan(density(10, std::numeric_limits<double>::quiet_NaN())));
}

}  // namespace
