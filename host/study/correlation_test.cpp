// Correlated keys: the rank correlations a design reaches, the marginals
// they keep, and the Latin hypercube's strata; one realization recomputed
// from its coordinates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "host/numerics/sensitivity.h"
#include "host/study/scenario.h"
#include "host/study/realization.h"
#include "host/study/study_design.h"

namespace {

using host::P;

// Four of the built-in scenario's drawn keys: -0.7, 0.3 and 0.9 asked of
// three pairs, and of the other three what a chain of normal correlations
// through them implies.  Three correlations alone, the other pairs
// independent, belong to no joint law (see the refusals below).
constexpr const char* correlations =
    "[correlations]\n"
    "\"permeability.mean, two_phase.entry_pressure\" = -0.7\n"
    "\"permeability.mean, injector.pressure_buildup\" = 0.3\n"
    "\"injector.pressure_buildup, injector.plume_saturation\" = 0.9\n"
    "\"two_phase.entry_pressure, injector.pressure_buildup\" = -0.21\n"
    "\"permeability.mean, injector.plume_saturation\" = 0.27\n"
    "\"two_phase.entry_pressure, injector.plume_saturation\" = -0.19\n";

// A pair of keys and the Spearman rank correlation expected between their sampled columns;
// swapping a and b changes nothing.
struct Target {
    P a, b;
    double rank;
};
// The implied values follow the chain entry pressure, permeability, buildup, plume. A rank
// correlation r becomes the normal correlation 2 sin(pi r / 6), so -0.7 gives -0.717 and 0.3 gives
// 0.313; their product -0.224 maps back through (6 / pi) asin(rho / 2) to -0.21. These numbers
// must stay in step with the table above.
const Target targets[] = {{P::permeabilityMean, P::entryPressure, -0.7},
                          {P::permeabilityMean, P::pressureBuildup, 0.3},
                          {P::pressureBuildup, P::plumeSaturation, 0.9},
                          {P::entryPressure, P::pressureBuildup, -0.21},
                          {P::permeabilityMean, P::plumeSaturation, 0.27},
                          {P::entryPressure, P::plumeSaturation, -0.19},
                          // Not given: independent under the copula.
                          {P::permeabilityMean, P::residualBrineSaturation, 0.0}};

// The tolerance bounds the error of a rank correlation at this design and size, so it has to be
// reconsidered when the number of realizations changes.
struct DesignCase {
    const char* sampling;
    int realizations;
    double tolerance;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DesignCase; a failure then shows "sobol 2048" instead of the struct's raw bytes.
void PrintTo(const DesignCase& c, std::ostream* os) { *os << c.sampling << " " << c.realizations; }

class CorrelatedDesign : public ::testing::TestWithParam<DesignCase> {};

// Draws the whole design into one column per key, then checks the columns twice: in pairs for
// their rank correlation, and singly against the key's own law. Both are needed, since correlating
// the keys must not bend their marginals.
TEST_P(CorrelatedDesign, ReachesTheRankCorrelationsAndKeepsEveryMarginal) {
    const DesignCase& c = GetParam();
    const host::Scenario s = host::parseScenario("[run]\nrealizations = " + std::to_string(c.realizations) +
                                                     "\nsampling = \"" + c.sampling + "\"\n" + correlations,
                                                 "s.toml");
    const host::StudyDesign design(s);
    // The size comes from the design itself, so the columns match what it really holds.
    const auto n = static_cast<std::size_t>(design.size());
    std::vector<std::vector<double>> value(host::parameterCount, std::vector<double>(n));
    std::array<double, host::parameterCount> v{};
    for (std::size_t i = 0; i < n; ++i) {
        // Realizations are numbered from 1, columns from 0.
        design.draw(static_cast<int>(i) + 1, v);
        for (int k = 0; k < host::parameterCount; ++k) value[k][i] = v[k];
    }
    for (const Target& t : targets) {
        SCOPED_TRACE(host::dottedKey(t.a) + ", " + host::dottedKey(t.b));
        // Spearman's rho compares ranks, so keys with very different units and laws can share one
        // tolerance.
        const double rho = host::spearman(value[static_cast<int>(t.a)], value[static_cast<int>(t.b)]).rho;
        std::printf("%s N=%zu %s, %s: rank correlation %.4f (asked %.2f)\n", c.sampling, n, host::dottedKey(t.a).c_str(),
                    host::dottedKey(t.b).c_str(), rho, t.rank);
        EXPECT_NEAR(rho, t.rank, c.tolerance);
    }
    // A fixed key is left out: its distribution function is a step, and the uniformity test below
    // would not apply to it.
    for (P p : design.drawn()) {
        SCOPED_TRACE(host::dottedKey(p));
        std::vector<double> f;
        // A continuous law's distribution function turns its own draws into uniform numbers on [0,
        // 1], so one test serves every law. lawCdf leaves truncation out, hence this holds for
        // keys that are not truncated.
        for (double x : value[static_cast<int>(p)]) f.push_back(host::lawCdf(s[p], x));
        std::sort(f.begin(), f.end());
        // Kolmogorov-Smirnov distance to the key's own law.
        double ks = 0;
        // The empirical distribution jumps from i/n to (i+1)/n at the sorted point i, so both
        // sides of the step are measured. With n = 4, i = 1 and f = 0.3 the distances are 0.05 and
        // 0.2, and the larger counts.
        for (std::size_t i = 0; i < n; ++i)
            ks = std::max({ks, std::fabs(f[i] - static_cast<double>(i) / n), std::fabs(f[i] - (i + 1.0) / n)});
        // 1.63 / sqrt(n) is the large-sample 1% critical value of the Kolmogorov-Smirnov test:
        // about 0.036 at n = 2000 and 0.115 at n = 200.
        EXPECT_LT(ks, 1.63 / std::sqrt(static_cast<double>(n)));
        if (std::string(c.sampling) == "latin-hypercube") {
            // Each of the N strata of probability 1/N still holds one point.
            std::set<long> strata;
            // With n = 200 a probability of 0.4975 falls in stratum 99. As there are n points, n
            // distinct strata mean that no two points share one.
            for (double x : f) strata.insert(static_cast<long>(std::floor(x * static_cast<double>(n))));
            EXPECT_EQ(strata.size(), n);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Designs, CorrelatedDesign,
                         ::testing::Values(DesignCase{"random", 2000, 0.03}, DesignCase{"sobol", 2048, 0.03},
                                           DesignCase{"latin-hypercube", 200, 0.05}),
                         [](const auto& param) {
                             std::string name = param.param.sampling;
                             // GoogleTest allows letters, digits and underscores in a test name,
                             // so "latin-hypercube" becomes "latin_hypercube".
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

struct RefusedCase {
    const char* text;
    const char* message;
};

TEST(Correlations, RefusedWithTheFault) {
    const RefusedCase cases[] = {
        {"[correlations]\n\"permeability.mean\" = 0.5\n", "name two keys"},
        {"[correlations]\n\"permeability.mean, seal.x\" = 0.5\n", "\"seal.x\" is not a key"},
        {"[correlations]\n\"permeability.mean, permeability.mean\" = 0.5\n", "not correlated with itself"},
        {"[correlations]\n\"permeability.mean, two_phase.entry_pressure\" = 1\n", "between -1 and 1 (both excluded)"},
        {"[correlations]\n\"permeability.mean, two_phase.entry_pressure\" = 0.5\n"
         "\"two_phase.entry_pressure, permeability.mean\" = 0.4\n",
         "s.toml:3: correlations.\"two_phase.entry_pressure, permeability.mean\": the pair is given twice"},
        {"[correlations]\n\"permeability.mean, thickness.mean\" = 0.5\n", "thickness.mean is fixed"},
        {"[correlations]\n\"permeability.mean, two_phase.entry_pressure\" = -0.7\n"
         "\"permeability.mean, injector.pressure_buildup\" = 0.3\n"
         "\"injector.pressure_buildup, injector.plume_saturation\" = 0.9\n",
         "s.toml:1: correlations: these rank correlations belong to no joint law: the matrix of their normal "
         "correlations 2 sin(pi r / 6) over injector.pressure_buildup, injector.plume_saturation, permeability.mean, "
         "two_phase.entry_pressure is not positive definite (smallest eigenvalue -0.010629)"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            host::parseScenario(c.text, "s.toml");
            // ADD_FAILURE records the failure and goes on, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const host::ScenarioError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// The leading newline in each searched string makes the match start at the beginning of a line.
TEST(Correlations, WriteBackAsTheSameTable) {
    const host::Scenario s = host::parseScenario(correlations, "s.toml");
    const std::string text = host::formatScenario(s);
    EXPECT_NE(text.find("\n[correlations]\n"), std::string::npos);
    EXPECT_NE(text.find("\n\"permeability.mean, two_phase.entry_pressure\" = -0.7\n"), std::string::npos);
    // Writing, reading and writing again must reproduce the text exactly, so no correlation may be
    // lost or rounded differently on the way.
    EXPECT_EQ(host::formatScenario(host::parseScenario(text, "again.toml")), text);
}

// A realization is its coordinates' image: recomputed from them alone it is
// the same, and another design's coordinates make another realization.
TEST(ProbabilitySpace, RealizationIsRecomputedFromItsCoordinates) {
    for (const char* sampling : {"random", "latin-hypercube", "sobol"}) {
        SCOPED_TRACE(sampling);
        const host::Scenario s = host::parseScenario(
            std::string("[run]\nrealizations = 8\nsampling = \"") + sampling + "\"\n" + correlations, "s.toml");
        const host::StudyDesign design(s);
        // Number 5 of 8, counted from 1; the coordinates below must be asked for the same number.
        const host::Realization r = host::sampleRealization(s, design, 5);
        const host::Coordinates c = design.coordinates(5);
        ASSERT_EQ(c.keys.size(), design.drawn().size());
        ASSERT_EQ(c.thicknessNoise.size() + c.permeabilityNoise.size(), host::ProbabilitySpace::noiseDimensions());
        // The space is built afresh from the scenario and the drawn keys. The last argument is
        // true for the random design alone and has to agree with the sampling above.
        const host::ProbabilitySpace space(s, design.drawn(), std::string(sampling) == "random");
        for (std::size_t j = 0; j < design.drawn().size(); ++j) EXPECT_FALSE(space.discrete(j));
        const host::Realization again = host::realizeAt(s, space, 5, c);
        // The comparison is exact, without a tolerance: the same coordinates must go through the
        // same arithmetic.
        EXPECT_EQ(again.value, r.value);
        EXPECT_EQ(again.thickness, r.thickness);
        EXPECT_EQ(again.matrixPermeability, r.matrixPermeability);
        EXPECT_EQ(again.fractureDraw, r.fractureDraw);
        host::Coordinates moved = c;
        // Reflecting the coordinate changes it unless it is exactly 0.5; 0.2, for example, becomes
        // 0.8.
        moved.keys[0] = 1 - c.keys[0];
        moved.thicknessNoise[17] += 1;
        const host::Realization other = host::realizeAt(s, space, 5, moved);
        // The key values must follow the moved key coordinate, and the thickness field must differ
        // once its noise is shifted.
        EXPECT_NE(other.value, r.value);
        EXPECT_NE(other.thickness, r.thickness);
    }
}

}  // namespace
