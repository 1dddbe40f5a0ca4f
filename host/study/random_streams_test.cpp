// The draws of a realization: streams, distributions and correlated fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/stat.h>

#include "host/study/random_streams.h"
#include "host/study/scenario.h"
#include "host/study/realization.h"
#include "tests/testsupport.h"

namespace {

using host::P;

// Equality is exact on purpose: the same seed and number must reproduce the values and both fields
// bit for bit, while the next number must change them.
TEST(Sampling, RealizationsDependOnSeedAndNumberOnly) {
    const host::Scenario s = host::builtinScenario();
    const host::Realization a = host::sampleRealization(s, 5);
    const host::Realization b = host::sampleRealization(s, 5);
    const host::Realization c = host::sampleRealization(s, 6);
    EXPECT_EQ(a.value, b.value);
    EXPECT_EQ(a.thickness, b.thickness);
    EXPECT_EQ(a.matrixPermeability, b.matrixPermeability);
    EXPECT_NE(a[P::permeabilityMean], c[P::permeabilityMean]);
    EXPECT_NE(a.thickness, c.thickness);
    // A parameter's draw does not move when another parameter becomes fixed.
    host::Scenario fixedSalinity = s;
    // Replaces the law of one key by a constant. Were the keys drawn in turn from one shared
    // stream, this could shift the draws of the others.
    fixedSalinity[P::entryPressure] = host::Distribution{};
    fixedSalinity[P::entryPressure].a = 1;
    EXPECT_EQ(host::sampleRealization(fixedSalinity, 5)[P::bcLambda], a[P::bcLambda]);
}

// Adding states files must add one draw without disturbing the rest, so the same realization is
// sampled with and without them and compared value by value.
TEST(Sampling, StatesFileIsDrawnApartFromEveryOtherValue) {
    const host::Scenario plain = host::builtinScenario();
    host::Scenario ensemble = plain;
    ensemble.statesFiles = {"a.nc", "b.nc", "c.nc"};
    int counts[3] = {0, 0, 0};
    for (int n = 1; n <= 300; ++n) {
        const host::Realization r = host::sampleRealization(ensemble, n);
        ASSERT_GE(r.statesFile, 0);
        ASSERT_LT(r.statesFile, 3);
        ++counts[r.statesFile];
        // The full comparison needs a second sampling, so it is made for the first three
        // realizations; the counts use all 300.
        if (n <= 3) {
            const host::Realization before = host::sampleRealization(plain, n);
            // The injector's keys cannot act when states replace it: they
            // stand at their medians; every other value is as before.
            for (int i = 0; i < host::parameterCount; ++i)
                if (host::rule(static_cast<P>(i)).section != "injector") {
                    EXPECT_EQ(r.value[i], before.value[i]) << i;
                }
            EXPECT_EQ(r.thickness, before.thickness);
            EXPECT_EQ(r.matrixPermeability, before.matrixPermeability);
            EXPECT_EQ(before.statesFile, 0);
        }
    }
    // Three equally likely files share 300 draws. The standard deviation of a count is sqrt(300 *
    // 1/3 * 2/3), about 8, so a margin of 30 is wide.
    for (int count : counts) EXPECT_NEAR(count, 100, 30);
}

TEST(Sampling, DrawsStayInsideTheirDistributions) {
    using D = host::Distribution;
    auto law = [](D::Type type, double a, double b, double c) {
        D d;
        d.type = type;
        d.a = a;
        d.b = b;
        d.c = c;
        return d;
    };
    // The last law has no width: it takes the early return in randomDesignValue(), where the share
    // below the mode would otherwise divide by zero.
    for (const D& d : {law(D::uniform, 2, 5, 0), law(D::loguniform, 1e-4, 1e-2, 0), law(D::triangular, 1, 2, 6),
                       law(D::triangular, 3, 3, 3)}) {
        // Each law starts again from the same seed, so adding or reordering laws does not change
        // the draws of another.
        host::RandomStream stream(42);
        double sum = 0;
        for (int i = 0; i < 20000; ++i) {
            const double v = host::sample(d, stream);
            ASSERT_GE(v, d.lowest());
            ASSERT_LE(v, d.highest());
            sum += v;
        }
        // The mean of 2 and 5. Over 20000 draws its standard error is about 0.006, well inside the
        // tolerance.
        if (d.type == D::uniform) {
            EXPECT_NEAR(sum / 20000, 3.5, 0.05);
        }
        if (d.type == D::triangular) {
            EXPECT_NEAR(sum / 20000, (d.a + d.b + d.c) / 3, 0.05);
        }
    }
}

TEST(Sampling, CorrelatedFieldKeepsUnitVarianceAndIsSmooth) {
    for (int radius : {0, 3, 10}) {
        SCOPED_TRACE(radius);
        host::RandomStream stream(7);
        const std::vector<double> z = host::gaussianField(stream, radius);
        double sum = 0, squares = 0, neighbours = 0;
        for (int c = 0; c < host::cellCount; ++c) {
            sum += z[c];
            squares += z[c] * z[c];
            // The last column is left out, since c + 1 would be the first cell of the next row;
            // that leaves 99 pairs per row.
            if (c % host::gridSide + 1 < host::gridSide) neighbours += z[c] * z[c + 1];
        }
        const double variance = squares / host::cellCount - std::pow(sum / host::cellCount, 2);
        // At radius 10 a window spans 21 cells, so the grid holds only some 23 separate windows
        // and the sample variance scatters far more.
        EXPECT_NEAR(variance, 1.0, radius == 10 ? 0.5 : 0.1);
        // Correlation of horizontal neighbours: 0 for white noise, 1 - 1/(2r+1) smoothed.
        const double correlation = neighbours / (host::cellCount - host::gridSide) / (squares / host::cellCount);
        // Neighbouring windows share all but one column: at radius 3 that is 6 of 7, a correlation
        // of 0.857.
        EXPECT_NEAR(correlation, radius == 0 ? 0.0 : 1.0 - 1.0 / (2 * radius + 1), 0.1);
    }
    // Window lengths of 8, 0 and 10000 cells: the first is rounded to radius 4, the others end at
    // the two bounds.
    EXPECT_EQ(host::smoothingRadius(800, 100), 4);
    EXPECT_EQ(host::smoothingRadius(0, 100), 0);
    EXPECT_EQ(host::smoothingRadius(1e6, 100), 49);
}

}  // namespace
