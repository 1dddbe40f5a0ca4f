// crackgrid: the random machinery against the reference MT19937 and an
// independent transcription (reference_draws.py), the stress law's worked
// example and edges, and the cell loop with fixed seeds.
#include "crackgrid/crackgrid.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "crackgrid/sampling.h"
#include "crackgrid/stress.h"
#include "pluginhost/plugin_loader.h"
#include "tests/testsupport.h"

namespace {

using namespace crackgrid;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double sentinel = -12345.678;

// Engine outputs given in advance, so a uniform deviate is exactly u.
struct ScriptedBits {
    std::vector<std::uint32_t> outputs;
    std::size_t used = 0;
    std::uint32_t operator()() { return outputs.at(used++); }
};

constexpr std::uint32_t bitsOf(double u) { return static_cast<std::uint32_t>(u * 4294967296.0); }

void expectRelative(double actual, double expected, double tolerance) {
    EXPECT_NEAR(actual, expected, std::abs(expected) * tolerance) << "expected " << expected;
}

// ---------------------------------------------------------------- engines

TEST(CrackGridEngine, FollowsTheReferenceSequence) {
    Engine engine(5489);
    engine.discard(9999);
    EXPECT_EQ(engine(), 4123659995u);
    // Output for output the reference generator, across many regenerations
    // of the state and for seeds with high bits set.
    for (std::uint32_t seed : {0u, 1u, 2024u, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(seed);
        Engine ours(seed);
        std::mt19937 reference(seed);
        int mismatches = 0;
        for (int i = 0; i < 20000; ++i) {
            mismatches += ours() != static_cast<std::uint32_t>(reference()) ? 1 : 0;
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(CrackGridEngine, UniformTakesOneOutputOver2To32) {
    ScriptedBits bits{{0u, 0xFFFFFFFFu, 0x80000000u}};
    EXPECT_EQ(uniformDeviate(bits), 0.0);
    EXPECT_EQ(uniformDeviate(bits), 4294967295.0 / 4294967296.0);
    EXPECT_EQ(uniformDeviate(bits), 0.5);
    EXPECT_EQ(bits.used, 3u);
}

TEST(CrackGridClock, SeedIsTheLowBitsOfTheHundredNanosecondCount) {
    const auto ticks = [] {
        return std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    const std::int64_t before = ticks();
    const std::uint32_t seed = clockSeed();
    const std::int64_t after = ticks();
    // 2025 and later: more than 1.7e16 intervals since 1970.
    ASSERT_GT(before, 17000000000000000);
    const auto low = [](std::int64_t t) { return static_cast<std::uint32_t>(t); };
    if (low(before) <= low(after)) {  // no wrap of the low word in between
        EXPECT_GE(seed, low(before));
        EXPECT_LE(seed, low(after));
    }
}

// ---------------------------------------------------------------- normal deviates

TEST(CrackGridNormal, PolarStepWorkedExample) {
    // u1 = 0.75, u2 = 0.5: w1 = 0.5, w2 = 0, s = 0.25, f = 3.33022.
    ScriptedBits bits{{bitsOf(0.75), bitsOf(0.5)}};
    NormalDistribution normal{2.0, 3.0};
    expectRelative(normal(bits), 2.0 + 3.0 * 1.66511, 2e-6);
    EXPECT_TRUE(normal.hasSaved);
    EXPECT_EQ(normal.saved, 0.0);
    EXPECT_EQ(normal(bits), 2.0);  // the saved deviate, no engine output
    EXPECT_EQ(bits.used, 2u);
    EXPECT_FALSE(normal.hasSaved);
}

TEST(CrackGridNormal, PairsOutsideTheOpenUnitDiscAreDrawnAgain) {
    const struct {
        const char* what;
        double u1, u2;
    } rejected[] = {
        {"s = 2", 0.0, 0.0},
        {"s = 1 exactly", 0.5, 0.0},
        {"s = 0: both uniforms one half", 0.5, 0.5},
    };
    for (const auto& k : rejected) {
        SCOPED_TRACE(k.what);
        ScriptedBits bits{{bitsOf(k.u1), bitsOf(k.u2), bitsOf(0.75), bitsOf(0.5)}};
        NormalDistribution normal{0.0, 1.0};
        const double z = normal(bits);
        EXPECT_EQ(bits.used, 4u);
        expectRelative(z, 1.66511, 2e-6);
    }
}

TEST(CrackGridNormal, FixedSeedReproducesTheReferenceDraws) {
    // From reference_draws.py, seed 2024: a fresh distribution per draw
    // drops the second deviate of each pair; a kept one returns it next.
    Engine fresh(2024);
    for (double expected : {0.5056393912511191, 0.8830284162558164, -1.2509544813364952}) {
        NormalDistribution normal{0.0, 1.0};
        EXPECT_EQ(normal(fresh), expected);
    }
    Engine kept(2024);
    NormalDistribution normal{0.0, 1.0};
    for (double expected : {0.5056393912511191, 1.4773345467872592, 0.8830284162558164, 1.0588215286280263}) {
        EXPECT_EQ(normal(kept), expected);
    }
}

// ---------------------------------------------------------------- counts

TEST(CrackGridCounts, TriangularInverseWorkedExamples) {
    const struct {
        TriangularDensity density;
        double u;
        double expectedDensity;
        std::int32_t count;  // cell area 10000, densityPercent 50
    } cases[] = {
        {{0.001, 0.002, 0.004}, 0.25, 0.00186603, 9},
        {{0.001, 0.002, 0.004}, 0.75, 0.00277526, 14},
        {{0.0004, 0.0004, 0.0004}, 0.1, 0.0004, 2},   // F not a number: X = max
        {{0.0004, 0.0004, 0.0004}, 0.9, 0.0004, 2},   // 2 + 0.5 cut to 2
        {{0.001, 0.001, 0.004}, 0.0, 0.001, 5},       // F = 0: second branch, min at u = 0
        {{0.001, 0.004, 0.004}, 0.999999, 0.004, 20}, // F = 1: first branch up to max
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "u " << k.u << " mode " << k.density.mode);
        const double x = k.density.quantile(k.u, k.density.modeFraction());
        expectRelative(x, k.expectedDensity, 5e-6);
        EXPECT_EQ(cellFractureCount(10000.0, x, 50.0), k.count);
    }
}

TEST(CrackGridCounts, ConversionIsDefinedForEveryValue) {
    constexpr std::int32_t largest = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t smallest = std::numeric_limits<std::int32_t>::min();
    const struct {
        double area, density, percent;
        std::int32_t count;
    } cases[] = {
        {10000.0, 0.0003, 100.0, 3},
        {10000.0, 0.00025, 100.0, 3},    // 2.5 rounds up
        {-10000.0, 0.0003, 100.0, -2},   // -3 + 0.5 cut toward zero
        {-10000.0, 0.0003, -100.0, 3},
        {nan, 0.0003, 100.0, 0},
        {10000.0, nan, 100.0, 0},
        {inf, 0.0, 100.0, 0},            // inf times 0 is not a number
        {inf, 0.0003, 100.0, largest},
        {-inf, 0.0003, 100.0, smallest},
        {1e300, 1e300, 100.0, largest},
        {1.0, 2147483646.9, 100.0, largest},
        {1.0, 2147483647.6, 100.0, largest},
        {1.0, -2147483648.9, 100.0, smallest},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.area << " m2 x " << k.density << " x " << k.percent << "%");
        EXPECT_EQ(cellFractureCount(k.area, k.density, k.percent), k.count);
    }
}

TEST(CrackGridCounts, MeanOverTenThousandCellsIsTheTriangularMean) {
    // Density triangular on (0.001, 0.002, 0.004) per m2 in 10,000 m2 cells:
    // mean count 10000 (a + b + c) / 3 = 23.33, standard deviation about 6.2,
    // so the mean of 10,000 cells lies within 0.25 of it (four standard errors).
    const std::vector<double> areas(cellCount, 10000.0);
    std::vector<std::int32_t> counts(cellCount);
    const TriangularDensity density{0.001, 0.002, 0.004};
    for (std::uint32_t seed : {1u, 777u, 4000000000u}) {
        SCOPED_TRACE(seed);
        sampleFractureCounts(density, 100.0, areas.data(), seed, counts.data());
        double sum = 0.0;
        std::int32_t low = counts[0];
        std::int32_t high = counts[0];
        int below = 0;  // count below 20: density below 0.00195
        for (std::int32_t n : counts) {
            sum += n;
            low = std::min(low, n);
            high = std::max(high, n);
            below += n < 20 ? 1 : 0;
        }
        EXPECT_NEAR(sum / cellCount, 70000.0 / 3.0 / 1000.0, 0.25);
        EXPECT_GE(low, 10);
        EXPECT_LE(high, 40);
        // The distribution function below the mode: (x - a)^2 / ((b - a)(c - a)).
        EXPECT_NEAR(below / double(cellCount), 0.00095 * 0.00095 / (0.003 * 0.001), 0.02);
    }
}

// ---------------------------------------------------------------- strike

TEST(CrackGridStrike, FoldsTheDeviationAndTheMean) {
    const struct {
        double deviation, mean, strike;
    } cases[] = {
        {200.0, 0.0, 20.0},  {-200.0, 0.0, -20.0}, {180.0, 0.0, 180.0},   {-180.0, 0.0, -180.0},
        {20.0, 350.0, 10.0}, {-20.0, 10.0, -10.0}, {400.0, 350.0, 30.0},  {10.0, 350.0, 360.0},
        {0.0, 800.0, 440.0}, // 360 comes off once only
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.deviation << " around " << k.mean);
        EXPECT_EQ(foldStrike(k.deviation, k.mean), k.strike);
    }
}

TEST(CrackGridStrike, TwoDrawsShareOnePolarPair) {
    // u = 0.75 then 0.5: f w1 = 1.66511 and f w2 = 0.
    ScriptedBits bits{{bitsOf(0.75), bitsOf(0.5)}};
    NormalDistribution strikeDistribution{0.0, 10.0};
    expectRelative(drawStrike(strikeDistribution, bits, 30.0), 30.0 + 16.6511, 2e-6);
    EXPECT_EQ(drawStrike(strikeDistribution, bits, 30.0), 30.0);
    EXPECT_EQ(bits.used, 2u);
}

// ---------------------------------------------------------------- stress

// The worked stress example: thetaH 100, a fracture striking 20 (delta 80).
StressParameters workedStress(int model) {
    return StressParameters{30.0, 20.0, 100.0, 2.0, 40.0, 10.0, 0.25, model, 15.0, 50.0, 40.0,
                            0.5,  4.0,  0.2,   2.0, 2.0,  -3.0, 0.5};
}

TEST(CrackGridStress, WorkedExample) {
    const double sigmaN = stressEllipseRadius(30.0, 20.0, 170.0);
    expectRelative(sigmaN, 29.4501, 5e-6);
    expectRelative(stressEllipseRadius(30.0, 20.0, 80.0), 20.1697, 5e-6);
    const double sigmaE = sigmaN - 2.001;
    expectRelative(sigmaE, 27.4491, 5e-6);
    expectRelative(closureFactor(sigmaE, 40.0, 10.0, 0.25), 0.31284, 5e-5);
    expectRelative(shearDilationFactor(20.1697, 0.548982, 26.421, 0.5, 4.0, 0.2, 2.0), 2.29658, 5e-6);

    const struct {
        int model;
        double aperture;
    } cases[] = {{0, 3.1284e-5}, {1, 7.18463e-5}, {3, 2.76949e-5}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.model);
        expectRelative(stressedAperture(0.0001, 20.0, workedStress(k.model)), k.aperture, 5e-6);
    }
    // g of models 1 and 3 over the closed aperture.
    const double closed = stressedAperture(0.0001, 20.0, workedStress(0));
    expectRelative(stressedAperture(0.0001, 20.0, workedStress(1)) / closed, 2.29658, 5e-6);
    expectRelative(stressedAperture(0.0001, 20.0, workedStress(3)) / closed, 0.885274, 5e-6);
}

TEST(CrackGridStress, EllipseRadiusAlongAndAcrossTheMaximumStress) {
    EXPECT_NEAR(stressEllipseRadius(30.0, 20.0, 0.0), 30.0, 1e-12);
    EXPECT_NEAR(stressEllipseRadius(30.0, 20.0, 90.0), 20.0, 1e-12);
    EXPECT_NEAR(stressEllipseRadius(30.0, 20.0, 270.0), 20.0, 1e-12);
    for (double psi : {0.0, 17.0, 45.0, 123.4, -60.0}) {
        EXPECT_NEAR(stressEllipseRadius(25.0, 25.0, psi), 25.0, 1e-12) << psi;
    }
    // The normal stress is the radius across the fracture: S2 for a fracture
    // along the maximum stress (delta 0), S1 for one at right angles.
    const struct {
        double maxStressStrike;
        double normalStress;
    } cases[] = {{20.0, 20.0}, {110.0, 30.0}, {-70.0, 30.0}, {200.0, 20.0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.maxStressStrike);
        StressParameters p = workedStress(0);
        p.maxStressStrike = k.maxStressStrike;
        expectRelative(stressedAperture(1.0, 20.0, p), closureFactor(k.normalStress - 2.001, 40.0, 10.0, 0.25), 1e-13);
    }
}

TEST(CrackGridStress, ClosureFactorLimits) {
    const struct {
        double sigmaE;
        double factor;
    } cases[] = {
        {0.0, 1.0}, {-3.0, 1.0}, {nan, 1.0}, {40.0000001, 0.25}, {1e9, 0.25}, {inf, 0.25},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.sigmaE);
        EXPECT_EQ(closureFactor(k.sigmaE, 40.0, 10.0, 0.25), k.factor);
    }
    EXPECT_NEAR(closureFactor(40.0, 40.0, 10.0, 0.25), 0.25, 1e-15);  // continuous at sigma_c
    EXPECT_NEAR(closureFactor(1e-9, 40.0, 10.0, 0.25), 1.0, 1e-9);
}

TEST(CrackGridStress, DilationModelsAndTheirLimits) {
    const double closed = stressedAperture(0.0001, 20.0, workedStress(0));
    // Models other than 1 and 3 leave c B, whatever the strength inputs.
    for (int model : {-1, 2, 4, 1000}) {
        SCOPED_TRACE(model);
        StressParameters p = workedStress(model);
        p.jointRoughness = nan;
        p.dilationOffset = 99.0;
        p.expDilationOffset = 99.0;
        EXPECT_EQ(stressedAperture(0.0001, 20.0, p), closed);
    }
    // r = sigma_e / JCS at or below 0.001: no dilation for models 1 and 3.
    for (int model : {1, 3}) {
        SCOPED_TRACE(model);
        StressParameters p = workedStress(model);
        p.jointWallStrength = 27449.2;
        EXPECT_EQ(stressedAperture(0.0001, 20.0, p), closed);
        p.jointWallStrength = nan;  // r not a number: not above 0.001
        EXPECT_EQ(stressedAperture(0.0001, 20.0, p), closed);
    }
    // Model 1: d2 = 0 gives g = 1; tau at or above tau_s gives g = s^d4 + d3.
    EXPECT_EQ(shearDilationFactor(20.0, 0.5, 26.0, 0.5, 0.0, 0.2, 2.0), 1.0);
    EXPECT_NEAR(shearDilationFactor(30.0, 0.5, 26.0, 0.5, 4.0, 0.2, 2.0), 4.0 + 0.2, 1e-14);
    EXPECT_NEAR(shearDilationFactor(26.0, 0.5, 26.0, 0.5, 4.0, 0.2, 2.0), 4.0 + 0.2, 1e-14);
    // Not-a-number q and m are not clamped, and the formula still runs.
    EXPECT_TRUE(std::isnan(shearDilationFactor(nan, 0.5, 26.0, 0.5, 4.0, 0.2, 2.0)));
    // Model 3 with e1 = 0: g = e3.
    StressParameters p = workedStress(3);
    p.expDilationScale = 0.0;
    EXPECT_EQ(stressedAperture(0.0001, 20.0, p), closed * 0.5);
}

TEST(CrackGridStress, BatchesGiveTheBitsOfOneFractureAtATime) {
    // Strikes all round the compass, apertures of several sizes; stress
    // fields for every dilation model, one where r stays below 0.001, one
    // with tau above the shear strength, and undefined ones.
    std::vector<double> strikes;
    std::vector<double> apertures;
    for (int i = 0; i < maxFracturesPerBatch; ++i) {
        strikes.push_back(-400.0 + 13.7 * i);
        apertures.push_back(1e-5 * (1 + i % 7));
    }
    strikes[5] = 100.0;  // along the maximum stress
    strikes[6] = 10.0;   // across it
    strikes[7] = nan;
    std::vector<StressParameters> fields;
    for (int model : {0, 1, 2, 3}) fields.push_back(workedStress(model));
    StressParameters weak = workedStress(1);
    weak.jointWallStrength = 1e6;  // r below 0.001
    fields.push_back(weak);
    StressParameters sheared = workedStress(1);
    sheared.residualFrictionAngle = 1.0;  // tau above the shear strength
    fields.push_back(sheared);
    StressParameters undefined = workedStress(1);
    undefined.maxHorizontalStress = undefined.minHorizontalStress = 0.0;
    fields.push_back(undefined);
    StressParameters tensile = workedStress(3);
    tensile.porePressure = 50.0;  // sigma_e below 0
    fields.push_back(tensile);
    for (std::size_t f = 0; f < fields.size(); ++f) {
        for (int count : {1, 3, maxFracturesPerBatch}) {
            std::vector<double> out(static_cast<std::size_t>(count));
            stressedApertures(apertures.data(), strikes.data(), count, fields[f], out.data());
            for (int i = 0; i < count; ++i) {
                const double expected = stressedAperture(apertures[i], strikes[i], fields[f]);
                EXPECT_TRUE(std::memcmp(&out[i], &expected, sizeof expected) == 0 ||
                            (std::isnan(out[i]) && std::isnan(expected)))
                    << "field " << f << ", fracture " << i << ": " << out[i] << " instead of " << expected;
            }
        }
    }
}

TEST(CrackGridStress, ZeroStressesLeaveTheApertureUnchanged) {
    StressParameters p = workedStress(1);
    p.maxHorizontalStress = 0.0;
    p.minHorizontalStress = 0.0;
    EXPECT_EQ(stressedAperture(0.0001, 20.0, p), 0.0001);
}

// ---------------------------------------------------------------- the cell loop

class CrackGridField : public ::testing::Test {
protected:
    CrackGridField() : in_(info.inputCount, 0.0), out_(info.outputCount, sentinel) {
        in_[densityPercent] = 100.0;
        in_[apertureScale] = 1.0;
    }

    void uniformDensity(double d) {
        in_[densityMin] = d;
        in_[densityMode] = d;
        in_[densityMax] = d;
    }

    void workedStressInputs(int model) {
        const StressParameters p = workedStress(model);
        const double values[] = {p.maxHorizontalStress,    p.minHorizontalStress,  p.maxStressStrike,
                                 p.porePressure,           p.closureLimitStress,   p.closureStiffness / 1000.0,
                                 p.residualApertureFraction, double(model),        p.jointRoughness,
                                 p.jointWallStrength,      p.residualFrictionAngle, p.dilationShape,
                                 p.dilationStressFactor,   p.dilationOffset,       p.dilationExponent,
                                 p.expDilationScale,       p.expDilationRate,      p.expDilationOffset};
        for (int i = 0; i < 18; ++i) {
            in_[maxHorizontalStress + i] = values[i];
        }
    }

    int run(std::uint32_t s1 = 2024, std::uint32_t s2 = 99) {
        int status = 7;
        computeFractureField(in_.data(), out_.data(), &status, s1, s2);
        return status;
    }

    double permeability(int c) const { return out_[permeabilityOutput + c]; }
    double porosity(int c) const { return out_[porosityOutput + c]; }
    double count(int c) const { return out_[countOutput + c]; }

    std::vector<double> in_;
    std::vector<double> out_;
};

TEST_F(CrackGridField, WorkedExampleWithFixedLengthsAndApertures) {
    uniformDensity(0.0003);
    in_[0] = 10000.0;
    in_[fixedLength] = 1.0;
    in_[fixedAperture] = 1.0;
    in_[lengthLogMean] = 2.0;
    in_[apertureScale] = 0.0001;
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(count(0), 3.0);
    expectRelative(porosity(0), 2.21672e-7, 3e-6);
    expectRelative(permeability(0), 0.187174, 3e-6);
    expectRelative(permeability(0), 3.0 * std::exp(2.0) * 1e-12 / 120000.0 * 1.013249966e15, 1e-14);
    // Every other cell has area 0: count 0, no permeability, no porosity.
    for (int c : {1, 5000, 9999}) {
        EXPECT_EQ(count(c), 0.0);
        EXPECT_EQ(permeability(c), 0.0);
        EXPECT_EQ(porosity(c), 0.0);
    }
}

TEST_F(CrackGridField, FixedSeedsReproduceTheReferenceField) {
    // reference_draws.py: s1 = 2024, random lengths, apertures and strikes,
    // stress model 1; cell 0 holds 3 fractures, cell 1 holds 6.
    uniformDensity(0.0003);
    in_[0] = 10000.0;
    in_[1] = 20000.0;
    in_[lengthLogMean] = 1.0;
    in_[lengthLogStdDev] = 0.5;
    in_[apertureLogMean] = -1.0;
    in_[apertureLogStdDev] = 0.8;
    in_[apertureScale] = 1e-4;
    in_[meanStrike] = 30.0;
    in_[strikeStdDev] = 15.0;
    in_[useStress] = 1.0;
    workedStressInputs(1);
    ASSERT_EQ(run(2024, 5), 0);
    EXPECT_EQ(count(0), 3.0);
    EXPECT_EQ(count(1), 6.0);
    EXPECT_EQ(permeability(0), 0.027470940014948604);
    EXPECT_EQ(porosity(0), 5.635300131542746e-08);
    EXPECT_EQ(permeability(1), 0.01557385984518328);
    EXPECT_EQ(porosity(1), 5.273474947032998e-08);
    // The counts do not depend on s2 here (min = mode = max), nor the draws.
    const std::vector<double> first = out_;
    ASSERT_EQ(run(2024, 123456), 0);
    EXPECT_EQ(out_, first);
}

TEST_F(CrackGridField, SwitchesRoundHalfUp) {
    // One fracture in cell 0 with a fixed aperture b = 1: its porosity is
    // L / A, and L = e^2 exactly when fixed lengths are on.
    uniformDensity(0.0001);
    in_[0] = 10000.0;
    in_[fixedAperture] = 1.0;
    in_[lengthLogMean] = 2.0;
    in_[lengthLogStdDev] = 0.5;
    const double fixedPorosity = std::exp(2.0) / 10000.0;
    const struct {
        double value;
        bool on;
    } cases[] = {{1.0, true}, {0.5, true}, {0.49, false}, {0.0, false}, {-1.0, false},
                 {nan, false}, {1e300, true}, {-1e300, false}, {inf, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.value);
        in_[fixedLength] = k.value;
        ASSERT_EQ(run(), 0);
        EXPECT_EQ(porosity(0) == fixedPorosity, k.on);
    }
}

TEST_F(CrackGridField, StressInputsMatterOnlyWithStressOn) {
    uniformDensity(0.002);
    for (int c = 0; c < 50; ++c) in_[c] = 10000.0;
    in_[lengthLogStdDev] = 0.5;
    in_[apertureLogStdDev] = 0.8;
    in_[apertureScale] = 1e-4;
    in_[strikeStdDev] = 20.0;
    ASSERT_EQ(run(), 0);
    const std::vector<double> plain = out_;
    workedStressInputs(1);
    in_[criticalStressBlend] = 7.0;
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(out_, plain);
    in_[useStress] = 1.0;
    ASSERT_EQ(run(), 0);
    EXPECT_NE(out_, plain);
    const std::vector<double> stressed = out_;
    in_[criticalStressBlend] = -1e300;
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(out_, stressed);
}

TEST_F(CrackGridField, SwitchingFixedLengthsLeavesAperturesAndStrikesUnchanged) {
    // One fracture per cell: permeability / porosity = b^2 / 12 (in mD), free
    // of the length, so it shows the aperture each cell drew.
    uniformDensity(0.0001);
    const int cells = 300;
    for (int c = 0; c < cells; ++c) in_[c] = 10000.0;
    in_[lengthLogStdDev] = 0.5;
    in_[apertureLogMean] = -1.0;
    in_[apertureLogStdDev] = 0.8;
    in_[apertureScale] = 1e-4;
    in_[strikeStdDev] = 40.0;
    in_[useStress] = 1.0;
    workedStressInputs(1);
    std::vector<double> ratio[2];
    for (int fixed = 0; fixed < 2; ++fixed) {
        in_[fixedLength] = fixed;
        ASSERT_EQ(run(31337, 8), 0);
        for (int c = 0; c < cells; ++c) {
            ASSERT_EQ(count(c), 1.0);
            ratio[fixed].push_back(permeability(c) / porosity(c));
        }
    }
    for (int c = 0; c < cells; ++c) {
        expectRelative(ratio[1][c], ratio[0][c], 1e-13);
    }
    EXPECT_NE(ratio[0][0], ratio[0][1]);  // the apertures do vary
}

TEST_F(CrackGridField, StrikeDeviateCarriesAcrossCells) {
    // One fracture per cell with fixed length and aperture: each cell's
    // aperture depends only on its strike.  The one strike distribution of
    // the call gives cell 0 f w1 of the first pair and cell 1 its f w2.
    uniformDensity(0.0001);
    const int cells = 5;
    for (int c = 0; c < cells; ++c) in_[c] = 10000.0;
    in_[fixedLength] = 1.0;
    in_[fixedAperture] = 1.0;
    in_[apertureScale] = 1e-4;
    in_[meanStrike] = 100.0;
    in_[strikeStdDev] = 30.0;
    in_[useStress] = 1.0;
    workedStressInputs(0);
    ASSERT_EQ(run(777, 1), 0);

    Engine strikeEngine(777);
    NormalDistribution strikeDistribution{0.0, 30.0};
    const StressParameters stress = workedStress(0);
    for (int c = 0; c < cells; ++c) {
        SCOPED_TRACE(c);
        const double b = stressedAperture(1e-4, drawStrike(strikeDistribution, strikeEngine, 100.0), stress);
        EXPECT_EQ(porosity(c), b / 10000.0);
        EXPECT_EQ(permeability(c), b * (b * b) / 120000.0 * squareMetresToMillidarcies);
    }
    EXPECT_NE(porosity(0), porosity(1));
}

TEST_F(CrackGridField, AreasThatAreNotPositiveGiveZeroFieldsAndTheirCounts) {
    // Negative densities in negative areas make positive counts.
    uniformDensity(-0.0003);
    in_[0] = -10000.0;  // 3 fractures
    in_[1] = 0.0;
    in_[2] = -0.0;
    in_[3] = 10000.0;   // -2.5 cut to -2
    in_[4] = nan;       // no count, and no NaN in the fields either
    in_[lengthLogStdDev] = 0.5;
    in_[apertureLogStdDev] = 0.5;
    ASSERT_EQ(run(), 0);
    const double counts[] = {3.0, 0.0, 0.0, -2.0, 0.0};
    for (int c = 0; c < 5; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(count(c), counts[c]);
        EXPECT_EQ(permeability(c), 0.0);
        EXPECT_EQ(porosity(c), 0.0);
    }
}

TEST_F(CrackGridField, UndefinedDensitiesGiveNoFractures) {
    for (int c = 0; c < cellCount; ++c) in_[c] = 10000.0;
    // An infinite density is not a number through the triangular inverse.
    for (double d : {nan, inf, 0.0}) {
        SCOPED_TRACE(d);
        uniformDensity(d);
        ASSERT_EQ(run(), 0);
        EXPECT_EQ(out_, std::vector<double>(info.outputCount, 0.0));
    }
}

TEST_F(CrackGridField, MoreThanABillionFracturesIsRefused) {
    // 11 per m2 in 10,000 cells of 10,000 m2: 1.1e9 fractures; an infinite
    // area saturates one cell's count.
    const struct {
        double density;
        double area;
    } cases[] = {{11.0, 10000.0}, {0.001, inf}, {1e300, 1.0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.density << " per m2 in " << k.area << " m2");
        uniformDensity(k.density);
        for (int c = 0; c < cellCount; ++c) in_[c] = c == 17 ? k.area : 10000.0;
        out_.assign(info.outputCount, sentinel);
        EXPECT_EQ(run(), 1);
        EXPECT_EQ(out_, std::vector<double>(info.outputCount, 0.0));
    }
}

TEST(CrackGridPlugin, CalculateSeedsFromTheClockAndEndsWithStatusZero) {
    host::PluginLibrary library(testsupport::plugin("crackgrid"));
    const host::EntryFunction entry = library.entry("crackGrid");
    std::vector<double> in(info.inputCount, 10000.0);
    std::vector<double> out(info.outputCount, sentinel);
    in[densityMin] = in[densityMode] = in[densityMax] = 0.0003;
    in[densityPercent] = 100.0;
    in[lengthLogMean] = 2.0;
    in[lengthLogStdDev] = 0.0;
    in[apertureLogMean] = 0.0;
    in[apertureLogStdDev] = 0.0;
    in[apertureScale] = 0.0001;
    in[fixedLength] = in[fixedAperture] = in[useStress] = 0.0;
    int status = 7;
    entry(1, &status, in.data(), out.data());
    EXPECT_EQ(status, 0);
    // Standard deviations of 0 draw with 1e-12: the worked example's cells.
    for (int c : {0, 4321, 9999}) {
        EXPECT_EQ(out[countOutput + c], 3.0);
        expectRelative(out[permeabilityOutput + c], 0.187174, 3e-6);
        expectRelative(out[porosityOutput + c], 2.21672e-7, 3e-6);
    }
    in[densityMin] = in[densityMode] = in[densityMax] = 11.0;
    entry(1, &status, in.data(), out.data());
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out[0], 0.0);
}

}  // namespace
