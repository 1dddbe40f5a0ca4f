// leakwriter: the complete report and record against a golden file, the
// write test over the simulation clock, and a later report of the same year.
#include "leakwriter/leakwriter.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <vector>

#include "reportframe/reporttest.h"

namespace {

using reporttest::readFile;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The tests fill this by position, as in {10.0, 5.0, 10.5}, so the order time, interval, duration
// must stay.
struct Clock {
    double time;
    double interval;
    double duration;
};

// Inputs with every cell 0.1 and the run data of step 12, step size 0.5,
// realization 1 of 10.
std::vector<double> leakInputs(const Clock& clock) {
    // The clock values do not lie side by side in the array, nor in the order of Clock: time goes
    // to 10000, duration to 10002 and interval to 10005.
    std::vector<double> in(10007, 0.1);
    in[10000] = clock.time;
    in[10001] = 0.5;
    in[10002] = clock.duration;
    in[10003] = 1.0;
    in[10004] = 10.0;
    in[10005] = clock.interval;
    in[10006] = 12.0;
    return in;
}

int calculate(const Clock& clock) {
    const std::vector<double> in = leakInputs(clock);
    // The second element is a guard that must still hold 7.0 after the call. The first must become
    // 0.0 in each case, also where the status is 1.
    double out[2] = {7.0, 7.0};
    int status = 0;  // as the entry leaves it
    leakwriter::writeLeakReport(in.data(), out, &status);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 7.0);
    return status;
}

TEST(LeakWriter, WritesTheRunDataTotalAndGrid) {
    reporttest::ReportDirectory dir;
    EXPECT_EQ(calculate({10.0, 10.0, 100.0}), 0);
    EXPECT_TRUE(reporttest::matchesGolden(reporttest::golden("leakwriter_golden.txt"), dir.path()));
}

TEST(LeakWriter, WritesOnTheIntervalAndAtTheEnd) {
    // The cases expect the interval to be cut to a whole number first: 10.9 counts as 10, so time
    // 20 is written and 21.8 is not. The year in the file name is cut too, 12.5 to 12.
    const struct {
        const char* what;
        // The fractions in the case names are those of time over interval: 9.0000002 / 3 is about
        // 3.00000007, just above a whole number, while 8.9999998 / 3 is about 2.99999993, whose
        // fraction is nearly 1.
        Clock clock;
        const char* writtenYear;  // nullptr: no report
        int status;
    } cases[] = {
        {"start", {0.0, 10.0, 100.0}, "0", 0},
        {"on the interval", {10.0, 10.0, 100.0}, "10", 0},
        {"between reports", {15.0, 10.0, 100.0}, nullptr, 0},
        {"end", {100.0, 10.0, 100.0}, "100", 0},
        {"interval 10.9 counts as 10", {20.0, 10.9, 100.0}, "20", 0},
        {"interval 10.9, time 21.8", {21.8, 10.9, 100.0}, nullptr, 0},
        {"interval 0.5 counts as 0", {5.0, 0.5, 10.0}, nullptr, 1},
        {"interval 0.5, end", {10.0, 0.5, 10.0}, "10", 0},
        {"fraction 7e-8 above passes", {9.0000002, 3.0, 100.0}, "9", 0},
        {"fraction just below fails", {8.9999998, 3.0, 100.0}, nullptr, 0},
        {"just below, but the end", {8.9999998, 3.0, 8.9999998}, "8", 0},
        {"end off the interval", {12.5, 5.0, 12.5}, "12", 0},
        {"NaN time", {nan, 10.0, 100.0}, nullptr, 0},
        {"NaN interval counts as 0", {10.0, nan, 100.0}, nullptr, 1},
        {"negative interval", {10.0, -10.0, 100.0}, nullptr, 1},
        {"negative time on the interval", {-10.0, 10.0, 100.0}, "-10", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reporttest::ReportDirectory dir;
        EXPECT_EQ(calculate(c.clock), c.status);
        // Stays empty where no report is due, so the log must be missing as well, also in the
        // cases with status 1.
        std::set<std::string> expected;
        if (c.writtenYear != nullptr) {
            expected = {"Results/brine/brine-leakage-at-year_" + std::string(c.writtenYear) + ".txt",
                        "Results/leakwriter.log"};
        }
        EXPECT_EQ(reporttest::filesUnder(dir.path()), expected);
    }
}

TEST(LeakWriter, TheLogShowsTimeAndTruncatedInterval) {
    reporttest::ReportDirectory dir;
    // 21.8 is no multiple of 10; the report is written because the time equals the duration.
    EXPECT_EQ(calculate({21.8, 10.9, 21.8}), 0);
    const auto log = reporttest::splitLines(readFile("Results/leakwriter.log"));
    // Ends the test on a wrong line count, since the indexing below is unchecked.
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[2], "Simulation Time (yr) = 21.8");
    EXPECT_EQ(log[3], "Output Interval (yr) = 10");
    const auto report = reporttest::splitLines(readFile("Results/brine/brine-leakage-at-year_21.txt"));
    EXPECT_EQ(report.at(8), "  Output Interval (yr)         = 10");
}

TEST(LeakWriter, ALaterReportOfTheSameYearReplacesTheFile) {
    reporttest::ReportDirectory dir;
    // Time 10.0 is on the interval of 5 and 10.5 is the end, so both calls write, and both years
    // are cut to 10.
    EXPECT_EQ(calculate({10.0, 5.0, 10.5}), 0);
    EXPECT_EQ(calculate({10.5, 5.0, 10.5}), 0);
    EXPECT_EQ(reporttest::filesUnder(dir.path()),
              (std::set<std::string>{"Results/brine/brine-leakage-at-year_10.txt", "Results/leakwriter.log"}));
    const std::string report = readFile("Results/brine/brine-leakage-at-year_10.txt");
    EXPECT_EQ(reporttest::splitLines(report).at(3), "  Current Simulation Time (yr) = 10.5");
    const std::string log = readFile("Results/leakwriter.log");
    // Unlike the report, the log keeps the record of the first call.
    EXPECT_EQ(reporttest::recordCount(log), 2);
    EXPECT_EQ(log.substr(log.size() - 2), "\n\n");
    EXPECT_NE(log.find("Simulation Time (yr) = 10.5\n"), std::string::npos);
}

}  // namespace
