#include "host/results/stored_realizations.h"

#include "host/results/timeseries_netcdf.h"
#include "host/store/results_error.h"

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

StoredRealizations::StoredRealizations(const std::filesystem::path& folder, const Manifest& m) {
    if (const std::string altered = alteredResultFile(m, folder); !altered.empty()) throw ResultsError(altered);
    series_ = readFolderTimeSeries(folder, m);
    samples_ = readSamples(folder / "samples.csv", m.sampleColumns.size());
    for (std::size_t i = 0; i < series_.rows.size(); ++i) seriesRow_[series_.rows[i].realization] = i;
    for (std::size_t i = 0; i < samples_.realizations.size(); ++i) sampleRow_[samples_.realizations[i]] = i;
}

bool StoredRealizations::fill(RealizationRecord& r) const {
    const auto s = seriesRow_.find(r.realization);
    const auto in = sampleRow_.find(r.realization);
    if (s == seriesRow_.end() || in == sampleRow_.end()) return false;
    const SeriesRow& row = series_.rows[s->second];
    r.brineFlow = row.brineFlow;
    r.co2Flow = row.co2Flow;
    r.cumulativeBrine = row.cumulativeBrine;
    r.cumulativeCo2 = row.cumulativeCo2;
    r.inputs = samples_.inputs[in->second];
    return true;
}

}  // namespace host
