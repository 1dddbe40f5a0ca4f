// sitewriter: the complete report and record of every model block against
// golden files, the undefined-model numbers and the km/m rule.
#include "sitewriter/sitewriter.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "reportframe/reporttest.h"

namespace {

// The fixture of the golden files: every model's parameters set, so only the
// selected block may show.
std::vector<double> siteInputs(double relPermModel, double width, double height) {
    // The order must match readConditions. Only the extents and the model number vary between
    // cases, so differences in a report come from the unit choice or the model block.
    return {width, height, 35000.4, 41.27, -1250.6, relPermModel,
            0.75,                           // Purcell
            2.5, 0.0125,                    // Brooks-Corey
            0.457, 0.51, 1.0, 0.5,          // van Genuchten-Mualem
            1.2, 2.3, 3.4, 4.5, 5.6, 6.7, 0.8, 1.015625,  // LET
            0.05, 0.2, 1.5e-3, 12.04, 8.25, 30.0};
}

// The plug-in has one output. The second element is a sentinel: it must keep its 7.0, which shows
// that nothing is written past out[0].
int calculate(const std::vector<double>& in) {
    double out[2] = {7.0, 7.0};
    int status = 0;
    sitewriter::writeSiteReport(in.data(), out, &status);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 7.0);
    return status;
}

// The path is relative, so this finds the report only from the working directory in which
// calculate() wrote it.
std::vector<std::string> reportLines() {
    return reporttest::splitLines(reporttest::readFile("Results/input/Pelvar conditions.txt"));
}

// The model numbers also test rounding: 1.6 must give the Brooks-Corey block, 4.49 the LET block
// and 0.4 none. The LET case exceeds 1000 m in width only, the Brooks-Corey case in height only.
TEST(SiteWriter, EachModelBlockMatchesItsGoldenFile) {
    const struct {
        const char* golden;
        double model;
        double width, height;
    } cases[] = {
        {"sitewriter_golden_purcell.txt", 1.0, 1000.0, 1000.0},
        {"sitewriter_golden_brookscorey.txt", 1.6, 500.0, 2500.0},  // row 13 shows 2; km
        {"sitewriter_golden_vangenuchten.txt", 3.0, 1000.0, 1000.0},
        {"sitewriter_golden_let.txt", 4.49, 2000.0, 1000.0},
        {"sitewriter_golden_undefined.txt", 0.4, 1000.0, 1000.0},
    };
    // One directory for each case, because the log is appended to and earlier records would
    // otherwise join the comparison.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        reporttest::ReportDirectory dir;
        EXPECT_EQ(calculate(siteInputs(c.model, c.width, c.height)), 0);
        EXPECT_TRUE(reporttest::matchesGolden(reporttest::golden(c.golden), dir.path()));
    }
}

// 4.5 is the first value past LET, as adding 0.5 gives 5; -0.7 gives -0.2, which is cut to 0. NaN
// and 1e300 fit no int, yet must still end in the default block. The number line shows 1e300 with
// all of its 301 digits.
TEST(SiteWriter, NumbersOutsideOneToFourAreAnUndefinedModel) {
    const struct {
        double model;
        const char* shown;  // row 13: fixed-0 of the value as passed
    } cases[] = {{0.4, "0"}, {4.5, "5"}, {7.0, "7"}, {-0.7, "-1"}, {std::numeric_limits<double>::quiet_NaN(), "nan"},
                 {1e300, "1000000000000000052504760255204420248704468581108159154915854115511802457988908195786371375"
                         "0804478640437044438328838781769425232353604305756447921847867069828483872009265758037378302"
                         "3379478809005936895323497079994508111903896764088007465274278014249457925878882005684283811"
                         "5669472196386865459400540160"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        reporttest::ReportDirectory dir;
        EXPECT_EQ(calculate(siteInputs(c.model, 1000.0, 1000.0)), 0);
        const auto lines = reportLines();
        // The undefined block is a single line, which gives 25 lines in all; a Purcell report
        // would have 26. The assertion also guards the indexes below.
        ASSERT_EQ(lines.size(), 25u);
        EXPECT_EQ(lines[13], std::string("  Relative Permeability Model No. = ") + c.shown);
        EXPECT_EQ(lines[14], "  -> Relative Peremability Model Not Defined!  ");
        // Follows the model line directly, and shows that the scientific format is set even when
        // no parameter is printed.
        EXPECT_EQ(lines[15], "  Residual CO2 Saturation         = 5.00000e-002");
    }
}

// The unit is chosen from the unrounded extents: 999.5 stays in metres although it is shown as
// 1000, and 1000.5 by 20 puts both lines in km.
TEST(SiteWriter, ReservoirInKilometresWhenEitherSideExceeds1000m) {
    const struct {
        double width, height;
        const char* widthLine;
        const char* heightLine;
    } cases[] = {
        {1000.0, 1000.0, "  Reservoir Width  - X (m)      = 1000", "  Reservoir Height - Y (m)      = 1000"},
        {500.0, 2500.0, "  Reservoir Width  - X (km)     =  0.500", "  Reservoir Height - Y (km)     =  2.500"},
        {1000.5, 20.0, "  Reservoir Width  - X (km)     =  1.000", "  Reservoir Height - Y (km)     =  0.020"},
        {999.5, 0.4, "  Reservoir Width  - X (m)      = 1000", "  Reservoir Height - Y (m)      = 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.widthLine);
        reporttest::ReportDirectory dir;
        EXPECT_EQ(calculate(siteInputs(1.0, c.width, c.height)), 0);
        const auto lines = reportLines();
        ASSERT_GE(lines.size(), 6u);
        EXPECT_EQ(lines[4], c.widthLine);
        EXPECT_EQ(lines[5], c.heightLine);
    }
}

}  // namespace
