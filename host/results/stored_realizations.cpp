/*
 * Reads a finished study's time series and sampled inputs back, taking NetCDF or CSV according to
 * what the manifest lists. StoredRealizations maps realization numbers to row positions once, then
 * serves records by lookup, with the CSV held whole and the NetCDF read in blocks. Filling a
 * record may replace the cached block although the method is const, so threads sharing an object
 * need their own locking.
 */
#include "host/results/stored_realizations.h"

#include "host/results/timeseries_netcdf.h"
#include "host/store/file_error.h"

namespace host {

std::string seriesFileOf(const Manifest& m) {
    for (const auto& [name, digest] : m.resultFiles)
        if (name == "timeseries.nc") return name;
    return "timeseries.csv";
}

TimeSeries readFolderTimeSeries(const std::filesystem::path& folder, const Manifest& m) {
    const std::string name = seriesFileOf(m);
    return name == "timeseries.nc" ? readTimeSeriesNetcdf(folder / name) : readTimeSeries(folder / name);
}

// For NetCDF the reader's own lists suffice and no series rows are read; the CSV has to be parsed
// whole for the same answer.
SeriesIndex readSeriesIndex(const std::filesystem::path& folder, const Manifest& m) {
    SeriesIndex index;
    if (seriesFileOf(m) == "timeseries.nc") {
        const TimeSeriesNetcdfReader reader(folder / "timeseries.nc");
        index.realizations = reader.realizations();
        index.times = reader.times();
        return index;
    }
    const TimeSeries t = readTimeSeries(folder / "timeseries.csv");
    index.times = t.times;
    for (const SeriesRow& r : t.rows) index.realizations.push_back(r.realization);
    return index;
}

void forEachSeriesRow(const std::filesystem::path& folder, const Manifest& m,
                      const std::function<void(const SeriesRow&)>& each) {
    if (seriesFileOf(m) != "timeseries.nc") {
        for (const SeriesRow& r : readTimeSeries(folder / "timeseries.csv").rows) each(r);
        return;
    }
    const TimeSeriesNetcdfReader reader(folder / "timeseries.nc");
    constexpr std::size_t blockRows = 4096;
    std::vector<SeriesRow> rows;
    const std::size_t n = reader.realizations().size();
    // 10000 realizations are read as 4096, 4096 and 1808.
    for (std::size_t begin = 0; begin < n; begin += blockRows) {
        reader.read(begin, std::min(blockRows, n - begin), rows);
        for (const SeriesRow& r : rows) each(r);
    }
}

StoredRealizations::StoredRealizations(const std::filesystem::path& folder, const Manifest& m) {
    // The digests are checked before anything is opened, so altered results are refused rather
    // than parsed.
    if (const std::string altered = alteredResultFile(m, folder); !altered.empty()) throw FileError(altered);
    if (seriesFileOf(m) == "timeseries.nc") {
        netcdf_ = std::make_unique<TimeSeriesNetcdfReader>(folder / "timeseries.nc");
        const std::vector<int>& numbers = netcdf_->realizations();
        for (std::size_t i = 0; i < numbers.size(); ++i) seriesRow_[numbers[i]] = i;
    } else {
        series_ = readTimeSeries(folder / "timeseries.csv");
        for (std::size_t i = 0; i < series_.rows.size(); ++i) seriesRow_[series_.rows[i].realization] = i;
    }
    samples_ = readSamples(folder / "samples.csv", m.sampleColumns.size());
    for (std::size_t i = 0; i < samples_.realizations.size(); ++i) sampleRow_[samples_.realizations[i]] = i;
}

bool StoredRealizations::findRow(int realization, const SeriesRow*& row) const {
    const auto s = seriesRow_.find(realization);
    if (s == seriesRow_.end()) return false;
    if (!netcdf_) {
        row = &series_.rows[s->second];
        return true;
    }
    const std::size_t i = s->second;
    // The block is empty at first, so the first request loads one. A new block starts at the
    // requested row: ascending requests read each block once, while going back before its start
    // loads again.
    if (i < blockBegin_ || i >= blockBegin_ + block_.size()) {
        constexpr std::size_t blockRows = 4096;
        blockBegin_ = i;
        netcdf_->read(i, std::min(blockRows, netcdf_->realizations().size() - i), block_);
    }
    // Points into the cached block and holds only until the next load, so fill copies the series
    // at once.
    row = &block_[i - blockBegin_];
    return true;
}

bool StoredRealizations::fill(RealizationRecord& r) const {
    const SeriesRow* found = nullptr;
    const auto in = sampleRow_.find(r.realization);
    // Both lookups come before any assignment, so `r` is unchanged when the realization lacks a
    // sample or a series row.
    if (in == sampleRow_.end() || !findRow(r.realization, found)) return false;
    const SeriesRow& row = *found;
    r.brineFlow = row.brineFlow;
    r.co2Flow = row.co2Flow;
    r.cumulativeBrine = row.cumulativeBrine;
    r.cumulativeCo2 = row.cumulativeCo2;
    r.inputs = samples_.inputs[in->second];
    return true;
}

}  // namespace host
