// The time series written from a journal and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/stat.h>

#include "host/results/series_tables.h"
#include "host/store/journal.h"
#include "host/testing/journal_records.h"
#include "tests/testsupport.h"

namespace {

using testrecords::identity;
using testrecords::records;

// Realizations are appended as 9, 2, 3, so a file that merely kept the append order would fail.
// Values are compared with exact equality rather than a tolerance, so a double rounded on its way
// through the text fails too.
TEST(Journal, RecordsReadBackBitForBitThroughTheTimeSeriesFile) {
    testsupport::ScopedWorkingDirectory dir;
    const std::vector<double> times = {0.5, 1, 1.5};
    const auto written = records({9, 2, 3}, 3, 10);
    {
        host::Journal j = host::Journal::create("j", identity(2, 8, 3, 10));
        for (const auto& r : written) j.append(r);
        host::writeTimeSeries(j, times, "t.csv");
        host::RealizationRecord back;
        // Read by realization number: 9 was appended first, hence the comparison with written[0].
        j.read(9, back);
        EXPECT_EQ(back.cellBrine, written[0].cellBrine);
        EXPECT_EQ(back.cellCo2, written[0].cellCo2);
        EXPECT_EQ(back.co2Leaks, written[0].co2Leaks);
        EXPECT_EQ(back.co2Density, 609);
    }
    const host::TimeSeries read = host::readTimeSeries("t.csv");
    EXPECT_EQ(read.times, times);
    // ASSERT ends the test on a wrong count, since the loop would otherwise index past the rows.
    ASSERT_EQ(read.rows.size(), 3u);
    const int order[] = {1, 2, 0};  // realizations ascending: 2, 3, 9
    for (size_t i = 0; i < 3; ++i) {
        const host::RealizationRecord& w = written[static_cast<size_t>(order[i])];
        EXPECT_EQ(read.rows[i].realization, w.realization);
        EXPECT_EQ(read.rows[i].brineFlow, w.brineFlow);
        EXPECT_EQ(read.rows[i].co2Flow, w.co2Flow);
        EXPECT_EQ(read.rows[i].cumulativeBrine, w.cumulativeBrine);
        EXPECT_EQ(read.rows[i].cumulativeCo2, w.cumulativeCo2);
    }
}

TEST(SeriesTables, ReadingRejectsForeignOrDamagedFiles) {
    testsupport::ScopedWorkingDirectory dir;
    {
        host::Journal j = host::Journal::create("j", identity(1, 2, 2, 0));
        for (const auto& r : records({1, 2}, 2, 0)) j.append(r);
        host::writeTimeSeries(j, {1, 2}, "t.csv");
    }
    std::ifstream in("t.csv");
    std::string header, first;
    // Header and first row come from a file the writer has just made, so the damaged texts below
    // differ from a real one only where intended. getline drops the newline, which is why the
    // cases add it again.
    std::getline(in, header);
    std::getline(in, first);
    const std::pair<std::string, std::string> cases[] = {
        {"a,b\n", "t2.csv:1: not a time-series file"},
        {header + "\n" + first + "\n1,2,x,4,5,6\n", "t2.csv:3: bad number \"x\""},
        {header + "\n" + first + "\n1,2,3\n", "t2.csv:3: expected 6 fields"},
        {header + "\n2,1,0,0,0,0\n1,1,0,0,0,0\n", "t2.csv:3: realizations out of order"},
        {header + "\n1,1,0,0,0,0\n2,2,0,0,0,0\n", "realization 2 has other times"},
        {header + "\n1,1,0,0,0,0\n2,1,0,0,0,0\n1,2,0,0,0,0\n", "t2.csv:4: rows of realization 1 are not together"},
        // Blank lines count in the line numbers; carriage returns are no part of a field.
        {header + "\r\n\r\nx,1,0,0,0,0\r\n", "t2.csv:3: bad realization number"},
        {header + "\n\n", "t2.csv: holds no realization"},
        {"", "t2.csv:1: not a time-series file"},
    };
    for (const auto& [text, message] : cases) {
        // The temporary stream closes at the end of this statement, so the text is on file before
        // it is read; trunc removes the previous case's text.
        std::ofstream("t2.csv", std::ios::trunc) << text;
        try {
            host::readTimeSeries("t2.csv");
            // Reached only when nothing was thrown. An exception other than FileError passes the
            // catch and fails the test as well.
            ADD_FAILURE() << "accepted " << text;
        } catch (const host::FileError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
