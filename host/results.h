// The driver's result tables: the time series of every realization, the
// statistics across realizations, and their CSV files.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace host {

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

// Mean, P10, P50, P90 of one quantity at one time.
struct Summary {
    double mean, p10, p50, p90;
};

// Percentile p (0..1) of ascending values, linear between order statistics
// (the p (n - 1)-th value, interpolated).
double percentile(const std::vector<double>& sorted, double p);
// Mean in the order given, then the three percentiles.
Summary summarize(std::vector<double> values);

class ResultsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void writeTimeSeries(const TimeSeries& series, const std::filesystem::path& file);
// Reads a file written by writeTimeSeries; throws ResultsError naming the
// file and line of anything else.
TimeSeries readTimeSeries(const std::filesystem::path& file);
// Per time: mean, P10, P50, P90 of the cumulative CO2 and brine leaked.
void writeStatistics(const TimeSeries& series, const std::filesystem::path& file);

// Joins shards into one series in realization order; throws ResultsError
// when their times differ or a realization appears twice.
TimeSeries mergeSeries(const std::vector<TimeSeries>& shards, const std::vector<std::string>& names);

// Shortest text that reads back as the same double.
std::string formatDouble(double v);

}  // namespace host
