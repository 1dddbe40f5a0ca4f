// The laws a key may follow: what each accepts and refuses, and that the
// scenario written back reads as the same law.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "host/study/scenario.h"
#include "tests/testsupport.h"

namespace {

using host::P;

// A scenario text with one faulty law and a part of the error it must raise. Some messages include
// the file and line as well, which pins the reported position.
struct LawFault {
    const char* text;
    const char* message;  // expected in the error, after "bad.toml:line: key: "
};

// Shows the expected message as the parameter in GoogleTest's output; it must stay in the
// namespace of LawFault to be found.
void PrintTo(const LawFault& f, std::ostream* os) { *os << f.message; }

// Empty fixture: it only ties the test body to its parameter type.
class RefusedLaw : public ::testing::TestWithParam<LawFault> {};

// Passes only if parsing throws a ScenarioError whose text contains the expected message. An
// exception of another type is not caught here and fails the test.
TEST_P(RefusedLaw, NamesFileLineKeyAndFault) {
    try {
        host::parseScenario(GetParam().text, "bad.toml");
        // Reached when the faulty text was read without an error.
        FAIL() << "accepted";
    } catch (const host::ScenarioError& e) {
        // On a mismatch the whole error is printed, so a reworded message can be compared at once.
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedLaw,
    ::testing::Values(
        LawFault{"[permeability]\nporosity = { normal = [0.1, 0.02] }\n",
                 "bad.toml:2: permeability.porosity: normal reaches -0.0199561 at its 1e-9 quantile, outside the "
                 "range [0, 1] of this key: add truncate = [min, max] within that range"},
        LawFault{"[permeability]\nporosity = { normal = [0.1, 0.02], truncate = [0.02, 1.2] }\n",
                 "bad.toml:2: permeability.porosity: 1.2 is outside its range [0, 1]"},
        LawFault{"[permeability]\nporosity = { normal = [0.1, 0.001], truncate = [0.5, 0.6] }\n",
                 "porosity: truncate = [0.5, 0.6] keeps no probability of the law"},
        LawFault{"[permeability]\nporosity = { normal = [0.1, 0.02], truncate = [0.2, 0.02] }\n",
                 "porosity: truncate = [min, max] needs its minimum below its maximum"},
        LawFault{"[site]\nsalinity = { normal = [100, 0] }\n", "site.salinity: normal needs a standard deviation above 0"},
        LawFault{"[site]\nsalinity = { normal = { p10 = 5, p90 = 5 } }\n", "takes two numbers, P10 below P90"},
        LawFault{"[permeability]\nmean = { lognormal = [1e-3, 1] }\n",
                 "permeability.mean: lognormal needs a geometric standard deviation above 1"},
        LawFault{"[permeability]\nmean = { lognormal = { p10 = 0, p90 = 1 } }\n", "lognormal needs a P10 above 0"},
        LawFault{"[permeability]\nmean = { lognormal = [1e-3, 1e3] }\n", "lognormal reaches"},
        LawFault{"[two_phase]\nentry_pressure = { pert = [1, 1, 1] }\n", "pert needs a minimum below its maximum"},
        LawFault{"[two_phase]\nentry_pressure = { pert = [1, 3, 2] }\n", "pert bounds must ascend"},
        LawFault{"[two_phase]\nentry_pressure = { beta = [0, 1, 0, 1] }\n", "beta needs shapes a and b above 0"},
        LawFault{"[two_phase]\nentry_pressure = { beta = [2, 2, 0, 200] }\n", "200 is outside its range [0, 100] MPa"},
        LawFault{"[two_phase]\nentry_pressure = { choice = [1, 2], weights = [0.5, 0.4] }\n",
                 "bad.toml:2: two_phase.entry_pressure: choice weights sum to 0.9, not 1"},
        LawFault{"[two_phase]\nentry_pressure = { choice = [1, 2], weights = [1.5, -0.5] }\n",
                 "choice weights must not be negative"},
        LawFault{"[two_phase]\nentry_pressure = { choice = [1, 2], weights = [1] }\n",
                 "weights of 2 choices takes an array of 2 numbers"},
        LawFault{"[two_phase]\nmodel = { choice = [\"purcell\", \"corey\"] }\n",
                 "two_phase.model: choice: \"corey\" is not one of \"purcell\""},
        LawFault{"[two_phase]\nmodel = { normal = [1, 2] }\n",
                 "two_phase.model: takes a name: its only distribution is { choice"},
        LawFault{"[permeability]\nfractured = { choice = [\"yes\", false] }\n",
                 "permeability.fractured: choice takes true and false"},
        LawFault{"[run]\nsampling = { choice = [\"random\", \"sobol\"] }\n", "run.sampling: cannot vary"},
        LawFault{"[two_phase]\nentry_pressure = { choice = [1, 2], truncate = [1, 2] }\n",
                 "truncate applies to a continuous law"},
        LawFault{"[two_phase]\nentry_pressure = { empirical = [1] }\n", "empirical needs at least two values, not 1"},
        LawFault{"[two_phase]\nentry_pressure = { empirical = [1, 300] }\n",
                 "the measured value 300 is outside its range [0, 100] MPa"},
        LawFault{"[two_phase]\nentry_pressure = { empirical = \"none.csv\" }\n", "needs column = \"name\""},
        LawFault{"[two_phase]\nentry_pressure = { uniform = [1, 2], weights = [1] }\n", "weights belong to a choice"},
        LawFault{"[two_phase]\nentry_pressure = { uniform = [1, 2], normal = [1, 2] }\n", "one law at a time"},
        LawFault{"[two_phase]\nentry_pressure = { truncate = [1, 2] }\n", "a distribution is one of"},
        LawFault{"[two_phase]\nentry_pressure = { unifrom = [1, 2] }\n", "unknown distribution \"unifrom\""},
        // The checks that tie keys together use a truncation's bounds.
        LawFault{"[two_phase]\nresidual_brine_saturation = 0.5\n"
                 "residual_co2_saturation = { normal = [0.3, 0.05], truncate = [0.1, 0.55] }\n",
                 "bad.toml:3: two_phase.residual_co2_saturation: the two residual saturations must sum to less than 1 "
                 "(the law's extremes 0.1 and 0.55, its truncation bounds)"}));

// Laws that read, write back and read again as the same values.
class AcceptedLaw : public ::testing::TestWithParam<const char*> {};

// Reads the law, writes it, reads that text and writes it again. The two written texts are
// compared, not the input, whose layout and order the writer need not keep.
TEST_P(AcceptedLaw, WritesBackAsTheSameLaw) {
    const host::Scenario s = host::parseScenario(GetParam(), "good.toml");
    const std::string text = host::formatScenario(s);
    // The second file name tells an error in the written text from one in the given text.
    const host::Scenario again = host::parseScenario(text, "again.toml");
    EXPECT_EQ(host::formatScenario(again), text);
    // Counts the keys that have a distribution; a law written back as a plain number would lower
    // the count even where the texts look alike.
    auto drawn = [](const host::Scenario& scenario) {
        int n = 0;
        for (const host::Distribution& d : scenario.values) n += d.varies() ? 1 : 0;
        return n;
    };
    // The lower bound is not an exact count, because the built-in scenario draws keys of its own.
    EXPECT_GE(drawn(s), 1);
    EXPECT_EQ(drawn(again), drawn(s));
}

// The cases cover laws given by parameters and by P10 and P90, choices with and without weights,
// names and booleans as choices, and measured values out of order. The last truncation, [1.2, 3],
// reaches beyond the uniform law's maximum of 2 and is still accepted, as it keeps part of the
// law.
INSTANTIATE_TEST_SUITE_P(
    Cases, AcceptedLaw,
    ::testing::Values("[permeability]\nporosity = { normal = [0.1, 0.02], truncate = [0.02, 0.2] }\n",
                      "[permeability]\nmean = { lognormal = { p10 = 1e-5, p90 = 1e-3 } }\n",
                      "[site]\nsurface_temperature = { normal = { p10 = 10, p90 = 14 } }\n",
                      "[two_phase]\nentry_pressure = { pert = [0.5, 1, 4] }\n",
                      "[two_phase]\nentry_pressure = { beta = [2, 5, 0.5, 4], truncate = [1, 3] }\n",
                      "[two_phase]\nmodel = { choice = [\"brooks-corey\", \"van-genuchten\"], weights = [0.7, 0.3] }\n",
                      "[permeability]\nfractured = { choice = [true, false], weights = [0.25, 0.75] }\n",
                      "[two_phase]\nentry_pressure = { choice = [0.5, 1, 2] }\n",
                      "[two_phase]\nentry_pressure = { empirical = [2, 0.5, 1.5, 1], discrete = true }\n",
                      "[two_phase]\nentry_pressure = { empirical = [2, 0.5, 1.5, 1], truncate = [0.7, 1.8] }\n",
                      "[two_phase]\nentry_pressure = { uniform = [1, 2], truncate = [1.2, 3] }\n"));

// The good file checks what the reader tolerates, the bad ones that an error names the place to
// look.
TEST(LawFromFile, ReadsOneColumnAndNamesTheLineOfABadValue) {
    // The scenarios name their files by relative path, so the working directory must be set before
    // the files are written and must last until the final parse.
    testsupport::ScopedWorkingDirectory folder;
    // The file starts with a UTF-8 byte order mark, ends its lines with CR LF and leaves the cell
    // of well B empty. The temporary stream closes at the end of the statement, so the data is on
    // disk before it is read.
    std::ofstream("cores.csv") << "\xEF\xBB\xBFwell,k_mD\r\nA,1e-4\r\nB,\r\nC,3e-4\r\nD,2e-4\r\n";
    std::ofstream("bad.csv") << "well,k_mD\nA,1e-4\nB,abc\n";
    const host::Scenario s =
        host::parseScenario("[permeability]\nmean = { empirical = \"cores.csv\", column = \"k_mD\" }\n", "s.toml");
    // The empty cell is skipped rather than read as 0, the carriage returns do not spoil the
    // column name, and the values 1e-4, 3e-4, 2e-4 come back ascending, the order an empirical law
    // keeps.
    EXPECT_EQ(s[P::permeabilityMean].values, (std::vector<double>{1e-4, 2e-4, 3e-4}));
    // The first message carries two positions, the key's line in the scenario and the value's line
    // in the data file. The others concern a missing column and a missing file.
    for (const auto& [text, message] :
         {std::pair{"[permeability]\nmean = { empirical = \"bad.csv\", column = \"k_mD\" }\n",
                    "s.toml:2: permeability.mean: bad.csv:3: column k_mD: \"abc\" is not a number"},
          std::pair{"[permeability]\nmean = { empirical = \"bad.csv\", column = \"k\" }\n",
                    "bad.csv: no column \"k\" in its first row"},
          std::pair{"[permeability]\nmean = { empirical = \"gone.csv\", column = \"k\" }\n", "\"gone.csv\" is not a file"}}) {
        try {
            host::parseScenario(text, "s.toml");
            // The failure is recorded without leaving the test, so the next pair is still tried.
            ADD_FAILURE() << "accepted " << text;
        } catch (const host::ScenarioError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
