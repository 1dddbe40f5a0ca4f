// The driver's result tables: the time series of every realization and the
// statistics across realizations, written from the journal of a run; and
// reading a time series back (merge).
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/numerics/statistics.h"
#include "host/store/file_error.h"
#include "host/util/double_text.h"

namespace host {

class Journal;

// One realization over the time steps; flows are the sums over all cells
// (tonnes per year, positive upward), the cumulative values their integral
// over the steps (tonnes).
struct SeriesRow {
    int realization = 0;
    std::vector<double> brineFlow, co2Flow, cumulativeBrine, cumulativeCo2;
};

struct TimeSeries {
    std::vector<double> times;    // years, end of each step
    std::vector<SeriesRow> rows;  // ascending realization numbers
};

// The realizations a journal holds, ascending.
std::vector<int> heldRealizations(const Journal& journal);

// Columns a study adds at the end of each realization's rows in
// timeseries.csv and samples.csv (a subset study's level and chain).
struct RealizationColumns {
    std::string header;              // ",level,chain"; empty: none
    std::vector<std::string> cells;  // per realization number from 1: ",2,17"
    // The cells of realization `number`, empty beyond those given.
    const std::string& of(int number) const;
};

// timeseries.csv: a row per realization and step, realizations ascending,
// each row ending in the realization's `extra` columns.
void writeTimeSeries(const Journal& journal, const std::vector<double>& times, const std::filesystem::path& file,
                     const RealizationColumns& extra = {});

// Reads a file written by writeTimeSeries (its extra columns skipped);
// throws FileError naming the file and line of anything else.
TimeSeries readTimeSeries(const std::filesystem::path& file);

// The statistics of the cumulative CO2 and brine at one time.
struct StatisticsRow {
    double time = 0;
    std::size_t realizations = 0;
    Description co2{}, brine{};
};

// statistics.csv: per time, the mean with its standard error and the
// percentiles (P10, P50, P90 unless run.percentiles says otherwise) with
// their 95 % intervals, of the cumulative CO2 and brine leaked over the
// realizations `numbers` of the journal (its independent draws, whose
// intervals hold: independentRealizations in study_analysis.h).
// Exact: the values of every realization at a time are sorted, a block of
// times at once within `memoryBytes`.  Returns the rows of `keep` (step
// indices, 0-based) for the summary.
std::vector<StatisticsRow> writeStatistics(const Journal& journal, const std::vector<int>& numbers,
                                           const std::vector<double>& times,
                                           const std::filesystem::path& file, const std::vector<int>& keep,
                                           const std::vector<double>& percentiles = defaultPercentiles,
                                           std::size_t memoryBytes = std::size_t{256} << 20);

// The column name of percentile p (0..1): "p10", "p2.5", "p99.9".
std::string percentileName(double p);


}  // namespace host
