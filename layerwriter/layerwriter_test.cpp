// layerwriter: the complete report and record against a golden file, the
// write gate and the option names.
#include "layerwriter/layerwriter.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "reportframe/reporttest.h"

namespace {

// The two cells that differ from 25 sit near the start and the end of the grid, so a shifted or
// reordered grid would not match the golden file.
std::vector<double> layerInputs(double option, double gate) {
    std::vector<double> in(10002, 25.0);
    in[1] = 12.5;  // line 0
    in[9998] = 100.0;  // line 99
    in[10000] = option;
    in[10001] = gate;
    return in;
}

int calculate(const std::vector<double>& in) {
    // The second element is a guard: it must still be 7 afterwards, which shows that only out[0]
    // is written.
    double out[2] = {7.0, 7.0};
    // Starts at 0 because a closed gate leaves status alone.
    int status = 0;
    layerwriter::writeLayerReport(in.data(), out, &status);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 7.0);
    return status;
}

TEST(LayerWriter, WritesOptionAndThicknessGrid) {
    reporttest::ReportDirectory dir;
    EXPECT_EQ(calculate(layerInputs(3.2, -3.0)), 0);
    EXPECT_TRUE(reporttest::matchesGolden(reporttest::golden("layerwriter_golden.txt"), dir.path()));
}

TEST(LayerWriter, WritesOnlyWhenTheTruncatedGateIsAtMost0) {
    // 0.9 and 1.0 stand on either side of the truncated limit.
    const struct {
        double gate;
        bool writes;
    } cases[] = {{0.0, true}, {0.9, true}, {-3.0, true}, {1.0, false}, {7.0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gate);
        reporttest::ReportDirectory dir;
        EXPECT_EQ(calculate(layerInputs(1.0, c.gate)), 0);
        // The report and its log record come together or not at all.
        const std::set<std::string> written =
            c.writes ? std::set<std::string>{"Results/input/Pelvar thickness grid.txt", "Results/layerwriter.log"}
                     : std::set<std::string>{};
        EXPECT_EQ(reporttest::filesUnder(dir.path()), written);
    }
}

TEST(LayerWriter, NamesTheTruncatedOption) {
    // Fractions drop toward zero, so 2.5 selects option 2; 0, 4 and a negative number cover the
    // values outside 1 to 3.
    const struct {
        double option;
        const char* name;
    } cases[] = {{1.0, "Uniform Thickness"},
                 {2.5, "Stochastic Thickness Variation"},
                 {3.2, "User-Defined Thickness Variation"},
                 {4.0, "Option Not Known"},
                 {0.0, "Option Not Known"},
                 {-2.0, "Option Not Known"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        reporttest::ReportDirectory dir;
        EXPECT_EQ(calculate(layerInputs(c.option, 0.0)), 0);
        const auto lines = reporttest::splitLines(reporttest::readFile("Results/input/Pelvar thickness grid.txt"));
        // Six lines precede the grid (header, blank, title, option, units, blank) and 100 follow:
        // 106. The check must be fatal, because the next one indexes into the lines.
        ASSERT_EQ(lines.size(), 106u);
        EXPECT_EQ(lines[3], std::string("  Option: --- ") + c.name);
    }
}

}  // namespace
