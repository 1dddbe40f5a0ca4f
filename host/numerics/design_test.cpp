/*
 * Checks the three designs by counting and by comparison with independent references. The
 * stratification tests drop points into equal cells and require exactly one per cell; the others
 * compare a design with a second instance, with Boost's engine, or with a Sobol sequence built to
 * match. Floating-point values are compared exactly, since equal parameters must reproduce equal
 * bits.
 */
#include "host/numerics/design.h"

#include <gtest/gtest.h>

#include <boost/random/sobol.hpp>

#include <cmath>
#include <vector>

namespace {

using host::LatinHypercube;
using host::SaltelliDesign;
using host::SobolSequence;

TEST(LatinHypercube, EveryDimensionHasOnePointPerStratum) {
    // The sizes include a single stratum and values such as 3, 10 and 97, for which 1/N is not
    // exact in binary and the quotient needs rounding.
    for (std::size_t n : {1u, 2u, 3u, 10u, 97u, 1024u}) {
        const int k = 4;
        const LatinHypercube design(n, k, 2024);
        for (int j = 0; j < k; ++j) {
            std::vector<int> hits(n, 0);
            for (std::size_t i = 0; i < n; ++i) {
                const double u = design.point(i, j);
                ASSERT_GE(u, 0.0);
                ASSERT_LT(u, 1.0);
                // The same product and truncation that point() corrects against, so the stratum
                // must match exactly even for a coordinate next to a boundary.
                const auto s = static_cast<std::size_t>(u * static_cast<double>(n));
                EXPECT_EQ(s, design.stratum(i, j)) << "n " << n << " point " << i << " dimension " << j;
                ++hits[s];
            }
            for (std::size_t s = 0; s < n; ++s) EXPECT_EQ(hits[s], 1) << "n " << n << " dimension " << j << " stratum " << s;
        }
    }
}

TEST(LatinHypercube, SliceEqualsWholeAndSeedDecides) {
    const std::size_t n = 500;
    const LatinHypercube whole(n, 3, 7);
    const LatinHypercube shard(n, 3, 7);
    // Visits points 299 down to 200, so the values cannot depend on starting at 0 or on going
    // upwards.
    for (std::size_t i = 300; i-- > 200;)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(shard.point(i, j), whole.point(i, j));

    // Another seed, and another dimension of the same design, permute the
    // strata differently.
    const LatinHypercube other(n, 3, 8);
    int sameSeedDiffers = 0, sameDimensionDiffers = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sameSeedDiffers += whole.stratum(i, 0) != other.stratum(i, 0);
        sameDimensionDiffers += whole.stratum(i, 0) != whole.stratum(i, 1);
    }
    // Two unrelated permutations of 500 agree in about one place on average, so more than 400
    // differences leaves a wide margin.
    EXPECT_GT(sameSeedDiffers, 400);
    EXPECT_GT(sameDimensionDiffers, 400);
}

TEST(SobolSequence, PlainSequenceIsBoostsEngine) {
    const int k = 7;
    boost::random::sobol engine(k);
    // The seed only feeds the scrambling keys, so its value has no effect on the plain sequence.
    const SobolSequence plain(k, 0, SobolSequence::Scrambling::none);
    // The engine hands out one coordinate per call, so dimensions must be the inner loop and
    // points must be taken in order from the first.
    for (std::uint64_t i = 0; i < 300; ++i)
        for (int j = 0; j < k; ++j)
            ASSERT_EQ(plain.point(i, j), static_cast<double>(engine() >> 11) * 0x1.0p-53) << i << " " << j;
    EXPECT_THROW(plain.point(0, k), std::out_of_range);
}

// Scrambling keeps the sequence a (t, m, s)-net: in every dimension the
// first 2^m points put one point in each [q / 2^m, (q + 1) / 2^m), and the
// first two dimensions, a (0, m, 2)-net, one in each elementary box of
// area 2^-m.
TEST(SobolSequence, ScrambledPointsStratifyElementaryIntervals) {
    const int k = 24;
    for (std::uint64_t seed : {1u, 99u}) {
        const SobolSequence sobol(k, seed);
        for (int m = 0; m <= 12; ++m) {
            const std::uint64_t n = std::uint64_t{1} << m;
            for (int j = 0; j < k; ++j) {
                std::vector<int> hits(n, 0);
                for (std::uint64_t i = 0; i < n; ++i) {
                    const double u = sobol.point(i, j);
                    ASSERT_GE(u, 0.0);
                    ASSERT_LT(u, 1.0);
                    // ldexp multiplies by 2^m without rounding, so truncation gives the true
                    // interval; the two assertions above keep the index inside hits.
                    ++hits[static_cast<std::size_t>(std::ldexp(u, m))];
                }
                for (std::uint64_t q = 0; q < n; ++q)
                    ASSERT_EQ(hits[q], 1) << "seed " << seed << " m " << m << " dimension " << j << " interval " << q;
            }
        }
        const int m = 10;
        // Each a cuts the square into 2^a columns and 2^(10 - a) rows, which is 1024 boxes for
        // 1024 points whatever the shape.
        for (int a = 0; a <= m; ++a) {
            std::vector<int> hits(std::size_t{1} << m, 0);
            for (std::uint64_t i = 0; i < (std::uint64_t{1} << m); ++i) {
                const auto x = static_cast<std::size_t>(std::ldexp(sobol.point(i, 0), a));
                const auto y = static_cast<std::size_t>(std::ldexp(sobol.point(i, 1), m - a));
                // Column and row are packed into one index: for a = 3, x = 5 and y = 2 it is 5 *
                // 128 + 2 = 642. The bits cannot overlap because y is below 2^(m - a).
                ++hits[(x << (m - a)) | y];
            }
            for (int h : hits) ASSERT_EQ(h, 1) << "seed " << seed << " boxes 2^-" << a << " x 2^-" << m - a;
        }
    }
}

TEST(SobolSequence, ScrambleIsFixedBySeed) {
    const SobolSequence a(5, 11), again(5, 11), wider(9, 11), other(5, 12);
    int differ = 0;
    for (std::uint64_t i = 0; i < 256; ++i)
        for (int j = 0; j < 5; ++j) {
            EXPECT_EQ(a.point(i, j), again.point(i, j));
            EXPECT_EQ(a.point(i, j), wider.point(i, j));  // a dimension does not depend on the others
            differ += a.point(i, j) != other.point(i, j);
        }
    // All 1280 coordinates must change with the seed; two 53-bit values agreeing by chance is very
    // unlikely, and the fixed seeds make the outcome repeatable.
    EXPECT_EQ(differ, 256 * 5);
    // The counts 0 and 3668 lie just outside the accepted range at either end.
    EXPECT_THROW(SobolSequence(0, 1), std::invalid_argument);
    EXPECT_THROW(SobolSequence(SobolSequence::maxDimensions + 1, 1), std::invalid_argument);
}

// Base point j's A row is dimensions 0..k-1 of Sobol point j and its B row
// dimensions k..2k-1; A_B^(i) is A but for input i, taken from B.
TEST(SaltelliDesign, RunsInGroupsOfBasePoints) {
    const int k = 3;
    const std::size_t n = 8;
    // Has the seed and the 2k = 6 dimensions that the design gives its own sequence, so
    // coordinates can be compared for equality.
    const SobolSequence sobol(2 * k, 5);
    for (bool fields : {false, true}) {
        const SaltelliDesign design(n, k, fields, 5);
        const int factors = k + (fields ? 1 : 0);
        ASSERT_EQ(design.factors(), factors);
        // With 8 base points and 3 inputs this is 40 runs without the fields factor and 48 with
        // it.
        ASSERT_EQ(design.runs(), n * static_cast<std::size_t>(factors + 2));
        for (std::size_t r = 0; r < design.runs(); ++r) {
            const auto run = design.run(r);
            const std::size_t j = r / static_cast<std::size_t>(factors + 2);
            const int m = static_cast<int>(r % static_cast<std::size_t>(factors + 2));
            EXPECT_EQ(run.base, j);
            EXPECT_EQ(run.matrix, m == 0 ? SaltelliDesign::Matrix::A
                                  : m == 1 ? SaltelliDesign::Matrix::B : SaltelliDesign::Matrix::AB);
            EXPECT_EQ(run.factor, m < 2 ? -1 : m - 2);
            for (int i = 0; i < k; ++i) {
                // In the run for the fields factor, m = 5, this is false for all three inputs: the
                // drawn values are those of the A row and only the fields change.
                const bool b = m == 1 || m == 2 + i;
                EXPECT_EQ(design.point(r, i), sobol.point(j, b ? k + i : i)) << "run " << r << " input " << i;
            }
            const bool fieldsOfB = fields && (m == 1 || m == 2 + k);
            EXPECT_EQ(design.fieldRealization(r), 2 * j + (fieldsOfB ? 1 : 0)) << "run " << r;
        }
    }
}

}  // namespace
