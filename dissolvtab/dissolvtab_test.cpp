// The Solubility entry, loaded as a host loads it.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "pluginhost/plugin_loader.h"
#include "tests/testsupport.h"

namespace {

class DissolvtabTest : public ::testing::Test {
protected:
    double solubility(double pressure, double temperature, double molality) {
        return testsupport::calculateOne(entry_, {pressure, temperature, molality});
    }

    host::PluginLibrary library_{testsupport::plugin("dissolvtab")};
    host::EntryFunction entry_ = library_.entry("Solubility");
};

using testsupport::ulps;

// Pressure, temperature, molality: the reverse of the look-up's order.
// Node values up to rounding in the last digits.
TEST_F(DissolvtabTest, AnswersTheDocumentedStatePoints) {
    const struct {
        double pressure;
        double temperature;
        double molality;
        double expected;
    } cases[] = {
        {10, 10, 0, 1.707632},        // 10 MPa, 10 C, pure water
        {0.1, 10, 0, 0.049913913},    // first node of every axis
        {64.8, 180, 6, 1.0434766},    // last node of every axis
        {64.8, 180, 0, 2.5444766},    // the largest entry
        {0.1, 48, 1, 0.0},            // a zero entry
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pressure << " MPa, " << c.temperature << " C, " << c.molality
                                        << " mol/kg");
        const double actual = solubility(c.pressure, c.temperature, c.molality);
        EXPECT_LE(ulps(actual, c.expected), 4) << actual;
    }
    EXPECT_EQ(solubility(0.1, 48, 1), 0.0);
}

// Each input moves only its own axis: a saltier brine dissolves less, a
// higher pressure more; and the halfway molality gives the mean of its
// neighbouring planes.
TEST_F(DissolvtabTest, ReadsEachInputAsItsOwnQuantity) {
    const double base = solubility(20, 50, 1);
    EXPECT_LT(solubility(20, 50, 2), base);
    EXPECT_GT(solubility(30, 50, 1), base);
    EXPECT_NE(solubility(50, 20, 1), base);
    const double fresh = solubility(15.5, 45, 0);
    EXPECT_NEAR(solubility(15.5, 45, 0.5), 0.5 * (fresh + solubility(15.5, 45, 1)), 1e-15 * fresh);
}

TEST_F(DissolvtabTest, ClampsToTheTableAndPassesNaNOn) {
    EXPECT_EQ(solubility(80, 50, 1), solubility(64.8, 50, 1));
    EXPECT_EQ(solubility(0, 50, 0), solubility(0.1, 50, 0));
    EXPECT_EQ(solubility(10, 5, 1), solubility(10, 10, 1));
    EXPECT_EQ(solubility(10, 200, 1), solubility(10, 180, 1));
    EXPECT_EQ(solubility(10, 50, -1), solubility(10, 50, 0));
    EXPECT_EQ(solubility(10, 50, 9), solubility(10, 50, 6));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(solubility(nan, 50, 1)));
    EXPECT_TRUE(std::isnan(solubility(10, nan, 1)));
    EXPECT_TRUE(std::isnan(solubility(10, 50, nan)));
}

}  // namespace
