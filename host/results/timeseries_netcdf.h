// timeseries.nc: the time series of every realization as CF NetCDF-4, a
// discrete-sampling "timeSeries" of the realizations over the time steps:
// the quantities and units of timeseries.csv as variables over
// (realization, time), chunked along the realizations (about 1 MB a chunk)
// and compressed (shuffle and deflate), so that a reader takes one time of
// every realization, or every time of some, without the whole.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/results/series_tables.h"

namespace host {

class Journal;

// The file's variables, in the order of timeseries.csv's columns after time.
extern const std::vector<std::string> seriesVariables;

// Where a subset study's sampler put each realization, by realization
// number from 1: its level (0: plain Monte Carlo) and its chain within the
// level (1-based; 0 at level 0).  Empty for any other study.
struct RealizationPlaces {
    std::vector<int> level, chain;
    bool empty() const { return level.empty(); }
};

// Writes the realizations of `journal`, ascending, a chunk of them at a
// time (the journal's records are read as the file is written; memory does
// not grow with the study).  `source` names the program in the file;
// non-empty `places` add the variables level and chain, and must cover
// every realization the journal holds.  Throws FileError naming the file.
void writeTimeSeriesNetcdf(const Journal& journal, const std::vector<double>& times,
                           const std::filesystem::path& file, const std::string& source,
                           const RealizationPlaces& places = {});

// A file written by writeTimeSeriesNetcdf, read a block of realizations at
// a time.  Holds the NetCDF library's lock while it lives.  Throws
// FileError naming the file and what is wrong.
class TimeSeriesNetcdfReader {
public:
    explicit TimeSeriesNetcdfReader(const std::filesystem::path& file);
    ~TimeSeriesNetcdfReader();
    TimeSeriesNetcdfReader(const TimeSeriesNetcdfReader&) = delete;
    TimeSeriesNetcdfReader& operator=(const TimeSeriesNetcdfReader&) = delete;

    const std::vector<int>& realizations() const { return realizations_; }  // ascending
    const std::vector<double>& times() const { return times_; }
    // Rows [begin, begin + count) of the file (indices into realizations()).
    void read(std::size_t begin, std::size_t count, std::vector<SeriesRow>& rows) const;

private:
    struct Open;
    std::unique_ptr<Open> open_;
    std::vector<int> realizations_;
    std::vector<double> times_;
};

// The whole file; throws FileError naming the file and what is wrong.
TimeSeries readTimeSeriesNetcdf(const std::filesystem::path& file);

}  // namespace host
