// porewriter: the complete report and record against a golden file, the
// write gate and the option names.
#include "porewriter/porewriter.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <vector>

#include "reportframe/reporttest.h"

namespace {

std::vector<double> poreInputs(double option, double gate) {
    std::vector<double> in(20002);
    for (int c = 0; c < 10000; ++c) {
        in[static_cast<std::size_t>(c)] = 0.001;
        in[static_cast<std::size_t>(10000 + c)] = 0.15;
    }
    in[5] = 1234.5;  // line 0 of the permeability grid
    in[9990] = -0.000012;  // line 99
    // First and last porosity cells; the first follows directly on the last permeability.
    in[10000] = 0.35;
    in[19999] = 0.0;
    in[20000] = option;
    in[20001] = gate;
    return in;
}

int calculate(const std::vector<double>& in) {
    // The 7.0 values show which outputs are written: out[0] must become 0 and out[1] must stay as
    // it was.
    double out[2] = {7.0, 7.0};
    // Preset to 0 because a closed gate leaves status alone.
    int status = 0;
    porewriter::writePoreReport(in.data(), out, &status);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 7.0);
    return status;
}

TEST(PoreWriter, WritesOptionAndBothGrids) {
    reporttest::ReportDirectory dir;
    EXPECT_EQ(calculate(poreInputs(2.7, 0.0)), 0);
    EXPECT_TRUE(reporttest::matchesGolden(reporttest::golden("porewriter_golden.txt"), dir.path()));
}

// The cases lie on both sides of the truncation step, with NaN and 1e300 for values that no int
// can hold.
TEST(PoreWriter, WritesOnlyWhenTheTruncatedGateIsAtMost0) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double gate;
        bool writes;
    } cases[] = {{0.9, true}, {-3.0, true}, {0.0, true}, {nan, true}, {1.0, false}, {7.0, false}, {1e300, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gate);
        // A new directory for each case, so that files written by an earlier one cannot appear in
        // the set compared below.
        reporttest::ReportDirectory dir;
        EXPECT_EQ(calculate(poreInputs(1.0, c.gate)), 0);
        const std::set<std::string> written =
            c.writes ? std::set<std::string>{"Results/input/Pelvar permeability-porosity.txt", "Results/porewriter.log"}
                     : std::set<std::string>{};
        EXPECT_EQ(reporttest::filesUnder(dir.path()), written);
    }
}

TEST(PoreWriter, NamesTheTruncatedOption) {
    const struct {
        double option;
        const char* name;
    } cases[] = {{1.0, "Uniform Flux"},
                 {2.7, "Uniform Permeability"},
                 {3.0, "Stochastic Permeability"},
                 {4.99, "Fractured Rock Permeability"},
                 {5.0, "User-Defined Permeability"},
                 {0.0, "Option Not Known"},
                 {6.0, "Option Not Known"},
                 {-1.0, "Option Not Known"},
                 {std::numeric_limits<double>::infinity(), "Option Not Known"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        reporttest::ReportDirectory dir;
        EXPECT_EQ(calculate(poreInputs(c.option, 0.0)), 0);
        const auto lines =
            reporttest::splitLines(reporttest::readFile("Results/input/Pelvar permeability-porosity.txt"));
        // 8 lines up to the first grid, 100 grid lines, 4 lines between the grids and 100 more
        // make 212; the option is the fourth line, index 3.
        ASSERT_EQ(lines.size(), 212u);
        EXPECT_EQ(lines[3], std::string("  Option: --- ") + c.name);
    }
}

}  // namespace
