// The series and inputs of a finished study's realizations, read back from
// its result files (both written to round trip), for the journal records of
// an extension.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "host/results/manifest.h"
#include "host/results/series_tables.h"
#include "host/results/study_analysis.h"
#include "host/results/timeseries_netcdf.h"
#include "host/store/realization_record.h"

namespace host {

// The name of the time series file a results folder's manifest lists:
// timeseries.nc where it lists one (the CSV may be there too), else
// timeseries.csv.
std::string seriesFileOf(const Manifest& m);

// Reads that file of `folder`; throws FileError naming it.
TimeSeries readFolderTimeSeries(const std::filesystem::path& folder, const Manifest& m);

// The realizations (ascending) and times of a folder's time series file.
struct SeriesIndex {
    std::vector<int> realizations;
    std::vector<double> times;
};
SeriesIndex readSeriesIndex(const std::filesystem::path& folder, const Manifest& m);

// Each row of a folder's time series, ascending: timeseries.nc a block of
// realizations at a time, timeseries.csv whole.
void forEachSeriesRow(const std::filesystem::path& folder, const Manifest& m,
                      const std::function<void(const SeriesRow&)>& each);

class StoredRealizations {
public:
    // Reads the time series and samples.csv of `folder` as its manifest `m`
    // lists them.  Throws FileError when one is missing, altered since
    // it was written (its digest) or unreadable.
    StoredRealizations(const std::filesystem::path& folder, const Manifest& m);

    // Fills the series and inputs of `r` (r.realization); false when the
    // folder does not hold that realization.
    bool fill(RealizationRecord& r) const;

private:
    bool findRow(int realization, const SeriesRow*& row) const;

    TimeSeries series_;  // of timeseries.csv, whole
    // Of timeseries.nc: read a block of realizations at a time, in the
    // ascending order records are asked for.
    std::unique_ptr<TimeSeriesNetcdfReader> netcdf_;
    mutable std::vector<SeriesRow> block_;
    mutable std::size_t blockBegin_ = 0;
    SampleRows samples_;
    std::map<int, std::size_t> seriesRow_, sampleRow_;
};

}  // namespace host
