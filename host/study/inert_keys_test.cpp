// Which drawn keys can act on a study, by the scenario's own switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "host/study/inert_keys.h"
#include "host/study/study_design.h"

namespace {

using host::P;

// Each case compares the key list and its note whole, so the order of the keys and their grouping
// by reason are part of what is tested. A key given as a plain number, such as density_percent =
// 80, is not drawn and so must not be listed, even when its switch is off.
TEST(InertKeys, TheScenarioSwitchesDecide) {
    const struct {
        const char* text;
        std::vector<P> inert;
        const char* note;
    } cases[] = {
        // The built-in scenario: unfractured, Brooks-Corey.
        {"", {P::densityPercent, P::apertureMedian},
         "drawn but not used: fractures.density_percent, fractures.aperture_median (permeability.fractured = false)"},
        {"[permeability]\nfractured = true\n", {}, ""},
        {"[two_phase]\nmodel = \"van-genuchten\"\nvg_m = { uniform = [0.3, 0.6] }\n",
         {P::bcLambda, P::bubblingPressure, P::densityPercent, P::apertureMedian},
         "drawn but not used: two_phase.bc_lambda, two_phase.bubbling_pressure (two_phase.model = \"van-genuchten\"); "
         "fractures.density_percent, fractures.aperture_median (permeability.fractured = false)"},
        // The aquifer acts through the injection solution, which needs a rate.
        {"[reservoir]\nporosity = { uniform = [0.1, 0.3] }\n",
         {P::densityPercent, P::apertureMedian, P::aquiferPorosity},
         "drawn but not used: fractures.density_percent, fractures.aperture_median (permeability.fractured = false); "
         "reservoir.porosity (no injector.rate_mt_per_year)"},
        // The stresses close fractures only, but the minimum one bounds the
        // seal-base pressure and always acts.
        {"[stress]\nmax_horizontal = { uniform = [20, 30] }\nmin_horizontal = { uniform = [15, 19] }\n"
         "[fractures]\ndensity_percent = 80\naperture_median = 2e-5\n",
         {P::maxHorizontalStress}, "drawn but not used: stress.max_horizontal (permeability.fractured = false)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const host::Scenario s = host::parseScenario(c.text, "f");
        std::vector<P> inert;
        for (const host::InertKey& k : host::inertDrawnKeys(s)) inert.push_back(k.key);
        EXPECT_EQ(inert, c.inert);
        EXPECT_EQ(host::inertKeysNote(s), c.note);
        // The design draws the others only.
        const host::StudyDesign design(s);
        // An inert key must be absent from drawn(); the case with an empty list checks nothing
        // here.
        for (P p : c.inert) EXPECT_EQ(std::count(design.drawn().begin(), design.drawn().end(), p), 0);
    }
}

TEST(InertKeys, AnInertKeyStandsAtItsMedianInEveryDesign) {
    for (const char* sampling : {"random", "latin-hypercube", "saltelli"}) {
        const host::Scenario s = host::parseScenario(
            std::string("[run]\nrealizations = 4\nsampling = \"") + sampling + "\"\n", "f");
        const host::StudyDesign design(s);
        // Saltelli sampling turns 4 realizations into 4 * 13 = 52 runs; the other two keep 4. The
        // std::string makes this a comparison of text, not of pointers.
        EXPECT_EQ(design.size(), sampling == std::string("saltelli") ? 4 * (10 + 3) : 4);
        // Starts at zero, so a key that draw() left unset would fail the two checks below.
        std::array<double, host::parameterCount> value{};
        design.draw(3, value);
        EXPECT_DOUBLE_EQ(value[static_cast<int>(P::densityPercent)], 75.0);  // uniform [50, 100]
        // The geometric mean sqrt(5e-10), about 2.236e-5, is the median of a law uniform in ln x
        // from 1e-5 to 5e-5. The absolute tolerance has to be this small because the value itself
        // is.
        EXPECT_NEAR(value[static_cast<int>(P::apertureMedian)], std::sqrt(1e-5 * 5e-5), 1e-18);
    }
}

}  // namespace
