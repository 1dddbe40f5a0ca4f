#include "host/study/injection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace host {
namespace {

// The example site's aquifer (200 mD, 100 m, porosity 0.2) and two others,
// at 12.1 MPa and 48 degC.
struct Case {
    const char* name;
    InjectionInputs inputs;
};
const Case cases[] = {
    {"A", {0.68, 200, 100, 0.20, 4.5e-4, 0.2}},
    {"B", {0.68, 50, 100, 0.15, 4.5e-4, 0.2}},
    {"C", {1.37, 300, 30, 0.25, 4.5e-4, 0.2}},
};

InjectionSolution solutionOf(const Case& c) { return InjectionSolution(aquiferAt(c.inputs, 12.1, 48, 35000)); }

// The CO2 below the interface holds what was injected: the integral of
// 2 pi r h phi (1 - Swr) over the plume is Q t.
TEST(InjectionSolution, PlumeHoldsTheInjectedVolume) {
    for (const Case& c : cases)
        for (double years : {1.0, 5.0, 20.0}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(years) + " years");
            const InjectionSolution s = solutionOf(c);
            const Aquifer& a = s.aquifer();
            const double tip = s.plumeRadius(years);
            const int n = 200000;
            double volume = 0;
            for (int i = 0; i < n; ++i) {
                const double r = (i + 0.5) * tip / n;
                volume += 2 * std::numbers::pi * r * s.co2Thickness(r, years) * tip / n;
            }
            volume *= a.porosity * (1 - a.residualBrine);
            const double injected = a.massRate / a.co2Density * years * 365.25 * 86400;
            EXPECT_NEAR(volume / injected, 1.0, 1e-4);
        }
}

// The build-up is continuous across the plume's tip and its inner edge
// r_min = r_max / lambda, and falls with distance.
TEST(InjectionSolution, PressureContinuousAndFalling) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const InjectionSolution s = solutionOf(c);
        const Aquifer& a = s.aquifer();
        const double tip = s.plumeRadius(5), inner = tip * a.co2Viscosity / a.brineViscosity;
        for (double edge : {tip, inner}) {
            const double below = s.overpressure(edge * (1 - 1e-9), 5), above = s.overpressure(edge * (1 + 1e-9), 5);
            EXPECT_NEAR(below, above, 1e-6 * above) << "at " << edge << " m";
        }
        double previous = s.overpressure(1.0, 5);
        for (double r = 10; r < 20000; r *= 1.5) {
            const double dp = s.overpressure(r, 5);
            EXPECT_LT(dp, previous) << "at " << r << " m";
            previous = dp;
        }
    }
}

// Beyond the plume and at small r^2 / (4 D t), the line source is the
// Cooper-Jacob logarithm: Q mu / (4 pi k B) (ln(4 D t / r^2) - 0.5772).
TEST(InjectionSolution, FarFieldIsTheLineSource) {
    const InjectionSolution s = solutionOf(cases[0]);
    const Aquifer& a = s.aquifer();
    const double q = a.massRate / a.co2Density, t = 20 * 365.25 * 86400, r = 2500;
    const double d = a.permeability / (a.porosity * (a.poreCompressibility + a.brineCompressibility) * a.brineViscosity);
    ASSERT_LT(r * r / (4 * d * t), 2e-3);
    ASSERT_GT(r, s.plumeRadius(20));
    const double jacob = q * a.brineViscosity / (4 * std::numbers::pi * a.permeability * a.thickness) *
                         (std::log(4 * d * t / (r * r)) - 0.5772156649);
    EXPECT_NEAR(s.overpressure(r, 20), jacob * 1e-6, 1e-3 * jacob * 1e-6);
    EXPECT_EQ(s.overpressure(r, 0), 0.0);
    EXPECT_EQ(s.saturation(10, 0), 0.0);
}

// The line source's E1 joins its series below 0.1 to Boost.Math's above.
TEST(InjectionSolution, LineSourceContinuousWhereE1ChangesForm) {
    const InjectionSolution s = solutionOf(cases[0]);
    const Aquifer& a = s.aquifer();
    const double t = 20, seconds = t * 365.25 * 86400;
    const double ct = a.poreCompressibility + a.brineCompressibility;
    const double r = std::sqrt(0.1 * 4 * a.permeability * seconds / (a.porosity * ct * a.brineViscosity));
    ASSERT_GT(r, s.plumeRadius(t));
    EXPECT_NEAR(s.overpressure(r * (1 - 1e-9), t), s.overpressure(r * (1 + 1e-9), t), 1e-8 * s.overpressure(r, t));
}

// The fitted radius is never below the solution's at a fitted time, and
// the decay lengths and times stay within what plumefield takes.
TEST(ShapeFit, RadiusNeverSmallerAndRatesInRange) {
    const std::vector<double> times = {1, 2, 5, 10, 20};
    std::vector<double> distances;
    for (double r = 50; r < 7000; r += 100) distances.push_back(r);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const InjectionSolution s = solutionOf(c);
        const ShapeFit fit = fitShape(s, times, distances);
        for (double t : times) EXPECT_GE(fit.plumeInitialRadius + fit.plumeGrowthRate * t, s.plumeRadius(t) * (1 - 1e-12));
        EXPECT_GT(fit.pressureBuildup, 0);
        EXPECT_GT(fit.pressureDecayLength, 0);
        EXPECT_LE(fit.pressureDecayLength, longestDecayLength * (1 + 1e-12));
        EXPECT_GT(fit.pressureDecayTime, 0);
        EXPECT_LE(fit.pressureDecayTime, longestDecayTime * (1 + 1e-12));
        EXPECT_DOUBLE_EQ(fit.plumeSaturation, 0.8);
        EXPECT_LT(fit.radiusResidual, 0.5);
    }
}

}  // namespace
}  // namespace host
