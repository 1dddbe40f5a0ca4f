// The report frame: number formats, truncation, the report stream and grid
// block, the time stamp, and the file handling, the latter also through the
// four writer plug-ins as a host loads them.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "pluginhost/plugin_loader.h"
#include "reportframe/numberformat.h"
#include "reportframe/reportfile.h"
#include "reportframe/reportstream.h"
#include "reportframe/reporttest.h"
#include "reportframe/timestamp.h"

namespace {

using namespace reportframe;
using reporttest::readFile;

constexpr double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();
// Equals 2^-1074, whose biased exponent is 0, so lowestBitExponent takes its subnormal branch
// without the implicit leading mantissa bit.
constexpr double minSubnormal = std::numeric_limits<double>::denorm_min();

enum class Format { fixed, scientific, general };

// `digits` counts places after the point for fixed and scientific but significant digits for
// general, so the same number asks for different roundings.
struct FormatCase {
    Format format;
    int digits;
    double value;
    const char* expected;
};

// The text is copied into a std::string because view() points into the FormattedNumber temporary,
// which is gone once the return statement ends.
std::string formatted(const FormatCase& c) {
    switch (c.format) {
        case Format::fixed: return std::string(formatFixed(c.value, c.digits).view());
        case Format::scientific: return std::string(formatScientific(c.value, c.digits).view());
        case Format::general: return std::string(formatGeneral(c.value, c.digits).view());
    }
    // Reached only if `format` holds none of the enumerators; the empty text then fails the
    // comparison with the expected one.
    return {};
}

// Expected texts checked against an exact decimal expansion of each double
// (Python's decimal module, ROUND_HALF_UP: halves away from zero).
const FormatCase formatCases[] = {
    // fixed-N: examples, halves on the exact value, carries, signs of zero
    {Format::fixed, 1, 10.0, "10.0"},
    {Format::fixed, 2, 1.06, "1.06"},
    {Format::fixed, 0, 5000.0, "5000"},
    {Format::fixed, 2, 0.125, "0.13"},
    {Format::fixed, 2, -0.125, "-0.13"},
    {Format::fixed, 0, 2.5, "3"},
    {Format::fixed, 0, -2.5, "-3"},
    {Format::fixed, 0, 0.5, "1"},
    {Format::fixed, 0, -99.5, "-100"},
    {Format::fixed, 2, 1.005, "1.00"},      // stored just below 1.005
    {Format::fixed, 2, 999.995, "1000.00"},  // stored just above
    {Format::fixed, 2, 562949953421312.125, "562949953421312.13"},  // a half with all 53 bits in use
    {Format::fixed, 1, 41.27, "41.3"},
    {Format::fixed, 1, 12.04, "12.0"},
    {Format::fixed, 0, 35000.4, "35000"},
    {Format::fixed, 2, 0.0, "0.00"},
    {Format::fixed, 2, -0.0, "-0.00"},
    {Format::fixed, 2, -0.001, "-0.00"},
    {Format::fixed, 3, -1e-300, "-0.000"},
    {Format::fixed, 2, minSubnormal, "0.00"},
    {Format::fixed, 1, 1e22, "10000000000000000000000.0"},
    {Format::fixed, 0, 1e300,
     "1000000000000000052504760255204420248704468581108159154915854115511802457988908195786371375080447864043"
     "7044438328838781769425232353604305756447921847867069828483872009265758037378302337947880900593689532349"
     "70799945081119038967640880074652742780142494579258788820056842838115669472196386865459400540160"},
    // scientific-5: examples, halves, a carry into the next decade, range ends
    {Format::scientific, 5, 1234.5, "1.23450e+003"},
    {Format::scientific, 5, -0.000012, "-1.20000e-005"},
    {Format::scientific, 5, 0.0, "0.00000e+000"},
    {Format::scientific, 5, -0.0, "-0.00000e+000"},
    {Format::scientific, 5, 9.999995, "1.00000e+001"},  // stored just above
    {Format::scientific, 5, 0.999999999999, "1.00000e+000"},
    {Format::scientific, 5, 1.015625, "1.01563e+000"},   // exact half (to even: 1.01562)
    {Format::scientific, 5, 1234565.0, "1.23457e+006"},  // exact half in a whole number
    {Format::scientific, 5, 9999995.0, "1.00000e+007"},  // exact half carrying a decade
    {Format::scientific, 5, 5e22, "5.00000e+022"},
    {Format::scientific, 5, 1e23, "1.00000e+023"},
    {Format::scientific, 5, 1e300, "1.00000e+300"},
    {Format::scientific, 5, -1e-300, "-1.00000e-300"},
    {Format::scientific, 5, minSubnormal, "4.94066e-324"},
    {Format::scientific, 5, 2.2250738585072014e-308, "2.22507e-308"},
    {Format::scientific, 5, std::numeric_limits<double>::max(), "1.79769e+308"},
    {Format::scientific, 0, 1.0, "1e+000"},
    // general-6: examples, the fixed/exponent switch after rounding
    {Format::general, 6, 10.0, "10"},
    {Format::general, 6, 0.5, "0.5"},
    {Format::general, 6, 0.0001, "0.0001"},
    {Format::general, 6, 1e-5, "1e-005"},
    {Format::general, 6, 2.5e-5, "2.5e-005"},
    {Format::general, 6, 123456789.0, "1.23457e+008"},
    {Format::general, 6, 999999.5, "1e+006"},
    {Format::general, 6, 100000.0, "100000"},
    {Format::general, 6, 1e6, "1e+006"},
    {Format::general, 6, 123456.5, "123457"},  // exact half (to even: 123456)
    {Format::general, 6, 99999.95, "99999.9"},  // stored just below
    {Format::general, 6, 0.00012345, "0.00012345"},
    {Format::general, 6, 0.1 + 0.2, "0.3"},
    {Format::general, 6, 12.5, "12.5"},
    {Format::general, 6, 9.0000002, "9"},
    {Format::general, 6, 0.0, "0"},
    {Format::general, 6, -0.0, "-0"},
    {Format::general, 6, 1e300, "1e+300"},
    {Format::general, 6, -1e-300, "-1e-300"},
    {Format::general, 6, minSubnormal, "4.94066e-324"},
    {Format::general, 0, 1.5, "2"},  // precision 0 counts as 1, as in C
    // non-finite values, the same in every format
    {Format::fixed, 2, inf, "inf"},
    {Format::scientific, 5, -inf, "-inf"},
    {Format::general, 6, nan, "nan"},
    {Format::fixed, 1, -nan, "nan"},
};

// The halves steer formatFixed into its own rounding: 0.125 is 2^-3, so with 2 digits its lowest
// bit stands at -(2+1), the exact text "0.125" loses its 5 and "0.12" is incremented to "0.13".
// For -99.5 with 0 digits the 5 and the point go, "99" carries out of the front, and the spare
// place before the text takes the sign, giving "-100".
TEST(NumberFormat, MatchesTheTableOfValues) {
    for (const FormatCase& c : formatCases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value << " digits " << c.digits);
        EXPECT_EQ(formatted(c), c.expected);
    }
}

TEST(NumberFormat, Integers) {
    EXPECT_EQ(formatInteger(12).view(), "12");
    EXPECT_EQ(formatInteger(0).view(), "0");
    EXPECT_EQ(formatInteger(-7).view(), "-7");
    // formatInteger takes a long long, so the argument is widened before formatting and the most
    // negative int needs no special case.
    EXPECT_EQ(formatInteger(INT_MIN).view(), "-2147483648");
}

// The cases sit on both sides of the saturation bounds. 2147483647.9 is still below 2147483648.0,
// so it goes through the cast and is cut to INT_MAX, while 2147483648.0 is the first value caught
// by the comparison. Likewise -2147483648.9 is cast to INT_MIN and -2147483649.0 saturates. NaN
// compares false with both bounds, so it needs its own test before the cast.
TEST(NumberFormat, TruncationIsDefinedForEveryDouble) {
    const struct {
        double value;
        int expected;
    } cases[] = {
        {2.9, 2},          {-0.5, 0},         {-2.9, -2},        {10.9, 10},
        {nan, 0},          {inf, INT_MAX},    {-inf, INT_MIN},   {1e10, INT_MAX},
        {-1e10, INT_MIN},  {2147483647.9, INT_MAX},              {2147483648.0, INT_MAX},
        {-2147483648.9, INT_MIN},             {-2147483649.0, INT_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(truncateToInt(c.value), c.expected) << c.value;
}

TEST(ReportStream, NotationAndPrecisionCarryOverWidthAppliesOnce) {
    ReportStream out;
    out << 0.5 << " " << 1e-5 << "\n";                                // fresh stream: general-6
    // 0.25 is 2^-2, an exact half at one decimal, so it prints as 0.3; rounding halves to even
    // would give 0.2.
    out << fixed << precision(1) << 10.0 << " " << 2 << " " << 0.25 << "\n";  // integers ignore precision
    // Fixed-1 is still in force from the line before. The width of 4 is used up by the 7, so the
    // last 1.5 follows the bar without padding.
    out << width(6) << 1.5 << width(4) << 7 << "|" << 1.5 << "\n";    // width for the next number only
    // The first number still has precision 1 from the fixed notation, giving 1.2e+003; changing
    // the notation does not reset the precision.
    out << scientific << 1234.5 << " " << precision(5) << 1234.5 << "\n";
    // The text has 13 characters against a width of 3, so it is written whole and unpadded.
    out << width(3) << -1234.5 << "\n";                               // never cut to the width
    EXPECT_EQ(out.text(),
              "0.5 1e-005\n"
              "10.0 2 0.3\n"
              "   1.5   7|1.5\n"
              "1.2e+003 1.23450e+003\n"
              "-1.23450e+003\n");
}

// Cell n belongs on line n / 100 at column n % 100, and takes 16 characters: 15 for the
// right-aligned number and one for the comma. A line is therefore 1600 characters long, and its
// last cell starts at 99 * 16 = 1584. The chosen cells 0, 1, 99, 100 and 9999 would show up in the
// wrong place if rows and columns were swapped.
TEST(ReportStream, GridBlockLaysOutCellsInIndexOrder) {
    std::vector<double> cells(10000, 0.0);
    cells[0] = 1234.5;
    cells[1] = -0.000012;
    cells[99] = 25.0;
    cells[100] = 0.15;
    cells[9999] = -inf;
    ReportStream out;
    // Sets a format the block must not use, so the cells below show that writeGridBlock chooses
    // its own notation and precision.
    out << fixed << precision(2);
    writeGridBlock(out, cells.data());
    out << 0.5;  // the block leaves scientific-5 in force
    const auto lines = reporttest::splitLines(out.text());
    ASSERT_EQ(lines.size(), 101u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(lines[static_cast<std::size_t>(i)].size(), 1600u) << "line " << i;
    EXPECT_EQ(lines[0].substr(0, 48), "   1.23450e+003,  -1.20000e-005,   0.00000e+000,");
    EXPECT_EQ(lines[0].substr(1584), "   2.50000e+001,");
    EXPECT_EQ(lines[1].substr(0, 16), "   1.50000e-001,");
    EXPECT_EQ(lines[99].substr(1584), "           -inf,");
    EXPECT_EQ(lines[100], "5.00000e-001");
}

// struct tm counts years from 1900, months from 0 and weekdays from Sunday = 0, so month 2 is
// March and weekday 4 is Thursday.
TEST(TimeStamp, FormatsEnglishNamesAndATwoDigitDay) {
    std::tm local{};
    local.tm_year = 2015 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 5;
    local.tm_wday = 4;
    local.tm_hour = 9;
    local.tm_min = 4;
    local.tm_sec = 3;
    char buffer[timeStampLength + 1];
    ASSERT_TRUE(formatTimeStamp(local, buffer));
    EXPECT_STREQ(buffer, "Thu Mar 05 09:04:03 2015\n");

    // The day 5 and minute 4 carry over from the first half. 9999 is the last year with four
    // digits; the next test expects 10000 to be refused.
    local.tm_year = 9999 - 1900;
    local.tm_mon = 11;
    local.tm_wday = 0;
    local.tm_hour = 23;
    local.tm_sec = 60;  // a leap second
    ASSERT_TRUE(formatTimeStamp(local, buffer));
    EXPECT_STREQ(buffer, "Sun Dec 05 23:04:60 9999\n");
}

TEST(TimeStamp, FieldsOutOfRangeAreAConversionError) {
    const struct {
        const char* field;
        // A pointer to member lets a single loop set a different field in each case.
        int std::tm::*member;
        int value;
    } cases[] = {
        {"year 10000", &std::tm::tm_year, 10000 - 1900}, {"year -1", &std::tm::tm_year, -1901},
        {"largest year", &std::tm::tm_year, INT_MAX},    {"month 12", &std::tm::tm_mon, 12},
        {"day 0", &std::tm::tm_mday, 0},                 {"weekday 7", &std::tm::tm_wday, 7},
        {"hour 24", &std::tm::tm_hour, 24},              {"minute -1", &std::tm::tm_min, -1},
    };
    for (const auto& c : cases) {
        // The base time is valid apart from the field under test, so a refusal can be put down to
        // that field. tm_mday has to be set because the zero left by the initialiser is itself out
        // of range and would make every case fail for the wrong reason.
        std::tm local{};
        local.tm_year = 115;
        local.tm_mday = 1;
        local.*c.member = c.value;
        char buffer[timeStampLength + 1];
        EXPECT_FALSE(formatTimeStamp(local, buffer)) << c.field;
    }
}

TEST(TimeStamp, LinesForNowAndForTimesThatCannotBeShown) {
    // isTimeStampLine takes the line without its newline. The second call supplies just a length,
    // so it does no harm if the clock moves on between the two calls.
    EXPECT_TRUE(reporttest::isTimeStampLine(currentTimeStampLine().substr(0, currentTimeStampLine().size() - 1)));
    EXPECT_EQ(currentTimeStampLine().back(), '\n');
    // 1 July 20000: a valid local time whose year has five digits.  The
    // Windows C runtime converts times only up to the year 3000, so there the
    // conversion itself fails.
#if defined(_WIN32)
    EXPECT_EQ(timeStampLine(static_cast<std::time_t>(568987545600LL)), localTimeErrorLine);
#else
    // The two error lines tell the failing stage apart: here the conversion to local time succeeds
    // and it is the text form that is refused, whereas the check below fails in the conversion
    // itself.
    EXPECT_EQ(timeStampLine(static_cast<std::time_t>(568987545600LL)), conversionErrorLine);
#endif
    // Beyond the int years of struct tm the conversion itself fails.
    EXPECT_EQ(timeStampLine(std::numeric_limits<std::time_t>::max()), localTimeErrorLine);
}

TEST(ReportFile, PathsUseThePlatformSeparator) {
#if defined(_WIN32)
    EXPECT_EQ(platformPath("Results\\brine\\brine-leakage-at-year_20.txt"),
              "Results\\brine\\brine-leakage-at-year_20.txt");
    EXPECT_EQ(platformPath("Results\\input\\Pelvar conditions.txt"), "Results\\input\\Pelvar conditions.txt");
#else
    // Without the mapping, a POSIX system would take the backslashes as ordinary characters of one
    // long file name. Spaces in a name are left alone, as the next check shows.
    EXPECT_EQ(platformPath("Results\\brine\\brine-leakage-at-year_20.txt"),
              "Results/brine/brine-leakage-at-year_20.txt");
    EXPECT_EQ(platformPath("Results\\input\\Pelvar conditions.txt"), "Results/input/Pelvar conditions.txt");
#endif
}

// 1.125 is held exactly in binary and is a half at two decimals, so the header must show 1.13, not
// 1.12. The log path is a backslash literal because publishReport passes it through platformPath,
// while the result path it receives must already be in platform form.
constexpr WriterIdentity testWriter{"testwriter", "Pelvar Results --- testwriter --- ", 1.125,
                                    "Results\\testwriter.log", "File Name = "};

TEST(ReportFile, HeaderLineShowsTheVersionInFixed2) {
    ReportStream out;
    writeHeaderLine(out, testWriter);
    // A fresh stream would print 0.5; the expected 0.50 shows that writeHeaderLine leaves fixed-2
    // in force.
    out << 0.5;
    EXPECT_EQ(out.text(), "Pelvar Results --- testwriter --- Version: 1.13 --- 2015   KWB\n0.50");
}

// The second text is shorter than the first, so a tail of the old report would be noticed. The log
// must hold 5 + 4 = 9 lines: name, file name, extra line, time stamp and blank line for the first
// call, and the same without the extra line for the second, whose record starts at index 5.
TEST(ReportFile, ReplacesTheResultAndAppendsOneRecordPerCall) {
    reporttest::ReportDirectory dir;
    EXPECT_EQ(publishReport(testWriter, "Results/input/a.txt", "first text\n", "Extra = 1\n"),
              ReportOutcome::written);
    EXPECT_EQ(publishReport(testWriter, "Results/input/a.txt", "second\n"), ReportOutcome::written);
    EXPECT_EQ(readFile("Results/input/a.txt"), "second\n");
    const auto log = reporttest::splitLines(readFile("Results/testwriter.log"));
    ASSERT_EQ(log.size(), 9u);
    EXPECT_EQ(log[0], "File Created with testwriter ");
    EXPECT_EQ(log[1], "File Name = Results/input/a.txt");
    EXPECT_EQ(log[2], "Extra = 1");
    EXPECT_TRUE(reporttest::isTimeStampLine(log[3])) << log[3];
    EXPECT_EQ(log[4], "");
    EXPECT_EQ(log[5], "File Created with testwriter ");
    EXPECT_TRUE(reporttest::isTimeStampLine(log[7])) << log[7];
    EXPECT_EQ(log[8], "");
}

// Results exists but Results/input does not, so the result file cannot be opened while the log in
// Results could be. The empty file list therefore proves that publishReport returned before it
// reached the log.
TEST(ReportFile, AResultThatCannotBeWrittenLeavesNoRecord) {
    reporttest::ReportDirectory dir({"Results"});
    EXPECT_EQ(publishReport(testWriter, "Results/input/a.txt", "text\n"), ReportOutcome::resultFileFailed);
    EXPECT_EQ(reporttest::filesUnder(dir.path()), std::set<std::string>{});
    EXPECT_EQ(statusAfter(ReportOutcome::resultFileFailed), 1);
}

// Opening a folder for appending fails, but by then the result file is written and closed, and it
// stays. Status 1 thus does not mean that the report is missing.
TEST(ReportFile, ALogThatCannotBeWrittenIsReported) {
    reporttest::ReportDirectory dir({"Results/input", "Results/testwriter.log"});  // the log is a folder
    EXPECT_EQ(publishReport(testWriter, "Results/input/a.txt", "text\n"), ReportOutcome::logFileFailed);
    EXPECT_EQ(readFile("Results/input/a.txt"), "text\n");
    EXPECT_EQ(statusAfter(ReportOutcome::logFileFailed), 1);
}

// The four writer plug-ins, loaded as a host loads them, with inputs that make
// each of them write.
struct WriterCase {
    const char* name;
    const char* entry;
    // Length of the input array calculate() builds. It must cover the highest element the plug-in
    // reads, and its last element is the gate for the gated writers.
    int inputCount;
    const char* resultFile;
    const char* logFile;
};

// File names use forward slashes and are relative to the report directory, to match what
// filesUnder returns. The year_0 in leakwriter's result name goes with the time 0 that calculate()
// passes, so the two must change together.
const WriterCase writers[] = {
    {"leakwriter", "leakWriter", 10007, "Results/brine/brine-leakage-at-year_0.txt", "Results/leakwriter.log"},
    {"sitewriter", "siteWriter", 27, "Results/input/Pelvar conditions.txt", "Results/sitewriter.log"},
    {"porewriter", "poreWriter", 20002, "Results/input/Pelvar permeability-porosity.txt", "Results/porewriter.log"},
    {"layerwriter", "layerWriter", 10002, "Results/input/Pelvar thickness grid.txt", "Results/layerwriter.log"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// WriterCase. Otherwise the parameter would be printed as raw bytes, pointers included.
void PrintTo(const WriterCase& writer, std::ostream* os) { *os << writer.name; }

class WriterFiles : public testing::TestWithParam<WriterCase> {
protected:
    // A writing call: time 0 on interval 1 for leakwriter, gate 0 for the
    // gated writers, anything for sitewriter.
    int calculate() {
        // The library object must outlive the call through `entry`, since the function's code
        // belongs to the loaded plug-in.
        const host::PluginLibrary library(testsupport::plugin(GetParam().name));
        const host::EntryFunction entry = library.entry(GetParam().entry);
        std::vector<double> in(static_cast<std::size_t>(GetParam().inputCount), 0.125);
        // Compares the characters, not the pointers. The guard also keeps the two writes in
        // bounds: sitewriter's array has just 27 elements.
        if (std::strcmp(GetParam().name, "leakwriter") == 0) {
            in[10000] = 0.0;
            in[10005] = 1.0;
        }
        in.back() = 0.0;  // the gate of porewriter and layerwriter
        // Output and status start at 7, a value no test expects, so a plug-in that leaves the
        // status unset or touches out[1] is noticed.
        double out[2] = {7.0, 7.0};
        int status = 7;
        entry(1, &status, in.data(), out);
        // 50 is neither of the statuses 0 and 1 that the tests expect, so a wrong output array
        // fails whichever test made the call.
        if (out[0] != 0.0 || out[1] != 7.0) return 50;  // out[0] is always 0.0 and nothing else is written
        return status;
    }
};

TEST_P(WriterFiles, WritesItsReportAndRecord) {
    reporttest::ReportDirectory dir;
    EXPECT_EQ(calculate(), 0);
    // Comparing the whole set also catches stray extra files. The parentheses are needed because
    // the preprocessor would otherwise split the macro argument at the comma inside the braces.
    EXPECT_EQ(reporttest::filesUnder(dir.path()), (std::set<std::string>{GetParam().resultFile, GetParam().logFile}));
    EXPECT_EQ(reporttest::recordCount(readFile(GetParam().logFile)), 1);
}

// With no folders at all, neither file can be opened. With Results alone the log could be, so that
// round shows that a failed result file keeps the record from being written.
TEST_P(WriterFiles, MissingFoldersGiveStatus1AndNoFiles) {
    for (const std::vector<std::string>& folders :
         {std::vector<std::string>{}, std::vector<std::string>{"Results"}}) {
        reporttest::ReportDirectory dir(folders);
        EXPECT_EQ(calculate(), 1) << folders.size() << " folders";
        EXPECT_EQ(reporttest::filesUnder(dir.path()), std::set<std::string>{});
    }
}

TEST_P(WriterFiles, AWriteFailingPartWayGivesStatus1AndNoRecord) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs a file-size limit (setrlimit RLIMIT_FSIZE), which Windows has not";
#else
    reporttest::ReportDirectory dir;
    // 500 bytes: the header fits, the whole report does not, the log record would.
    EXPECT_EQ(reporttest::runWithFileSizeLimit(500, [&] { return calculate(); }), 1);
    EXPECT_EQ(reporttest::filesUnder(dir.path()), std::set<std::string>{}) << "a truncated report was left";
#endif
}

TEST_P(WriterFiles, AnUnwritableLogGivesStatus1) {
    // Creates a folder at the log's own path so that opening the log fails. Both result folders
    // are made, which lets the same setup serve all four writers.
    reporttest::ReportDirectory dir({"Results/brine", "Results/input", GetParam().logFile});
    EXPECT_EQ(calculate(), 1);
    EXPECT_EQ(reporttest::filesUnder(dir.path()), std::set<std::string>{GetParam().resultFile});
}

// The name becomes the last part of the test's name, as in
// AllWriters/WriterFiles.WritesItsReportAndRecord/leakwriter. GoogleTest requires these names to
// be unique and made of letters, digits and underscores, which binds the names in `writers`.
INSTANTIATE_TEST_SUITE_P(AllWriters, WriterFiles, testing::ValuesIn(writers),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
