/*
 * Writes a journal's realizations to a NetCDF time-series file and reads such a file back, both in
 * blocks of realizations sized by one shared rule. The writer defines the dimensions, attributes
 * and variables first, then fills the coordinates, then copies the journal's records block by
 * block before closing and syncing the file. The reader loads and checks the coordinates when it
 * is constructed, and afterwards fetches the flows and cumulative masses by range. Both directions
 * rely on one fixed order of the four series, and library errors go through a wrapper that turns
 * them into FileError.
 */
#include "host/results/timeseries_netcdf.h"

#include <netcdf.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "host/geo/netcdf_file.h"
#include "host/store/file_error.h"
#include "host/store/journal.h"
#include "host/store/output_file.h"

namespace host {

// The position in this list identifies a series throughout: variableTexts, the ids in
// SeriesVariables::series and the pointer arrays in the writer and the reader use the same order.
// Reordering one alone would store or load values under the wrong name.
const std::vector<std::string> seriesVariables = {"brine_flow_tonnes_per_year", "co2_flow_tonnes_per_year",
                                                  "cumulative_brine_tonnes", "cumulative_co2_tonnes"};

namespace {

struct VariableText {
    const char* units;
    const char* longName;
};
constexpr std::array<VariableText, 4> variableTexts = {{
    {"t/year", "brine flow through the seal, summed over the cells (upward positive)"},
    {"t/year", "CO2 flow through the seal, summed over the cells (upward positive)"},
    {"t", "cumulative brine leaked through the seal by the end of the step"},
    {"t", "cumulative CO2 leaked through the seal by the end of the step"},
}};

// Realizations per chunk: about 1 MB of one variable.
std::size_t chunkRealizations(std::size_t steps) {
    // With 100 steps a realization takes 800 bytes, so 1048576 / 800 gives 1310 realizations. The
    // inner max avoids a division by zero without steps; the outer one keeps at least one
    // realization when a single series exceeds 1 MB, since the division then gives 0 and the loops
    // that advance by this number would not end.
    return std::max<std::size_t>(1, (std::size_t{1} << 20) / (sizeof(double) * std::max<std::size_t>(steps, 1)));
}

// Handed to NetcdfFile as its error callback, so that its failures surface as the store's
// FileError.
[[noreturn]] void throwFileError(const std::string& text) { throw FileError(text); }

// A time-series file; every failure names the file.
class NcFile {
public:
    NcFile(const std::filesystem::path& file, bool create)
        : nc_(file, create ? geo::NetcdfFile::Mode::create : geo::NetcdfFile::Mode::read, throwFileError) {}

    void check(int status, const std::string& what) const { nc_.check(status, what); }
    void text(int var, const char* att, const std::string& value) const {
        // The length is given explicitly, so the attribute is stored without a terminating zero.
        check(nc_put_att_text(id(), var, att, value.size(), value.c_str()), std::string("cannot write ") + att);
    }
    int variable(const std::string& name) const {
        int v = 0;
        check(nc_inq_varid(id(), name.c_str(), &v), "holds no variable " + name + " (not a time series of sealhost?)");
        return v;
    }
    std::size_t dimension(const char* name) const {
        int d = 0;
        std::size_t n = 0;
        // The library finds a dimension's id by name first and its length by that id, hence two
        // calls with separate messages.
        check(nc_inq_dimid(id(), name, &d), std::string("has no dimension ") + name);
        check(nc_inq_dimlen(id(), d, &n), std::string("cannot read dimension ") + name);
        return n;
    }
    void close() { nc_.close(); }
    int id() const { return nc_.id(); }

private:
    geo::NetcdfFile nc_;
};

// The ids of the file's variables.
struct SeriesVariables {
    // The ids in places are set only when defineSeries is asked for places; otherwise they stay 0,
    // which is no sign of absence, so the writer tests the places themselves before using them.
    int realization = 0, time = 0;
    std::array<int, 4> series{};
    std::array<int, 2> places{};  // level, chain (subset studies)
};

// A subset study's per-realization variables: name, long name, comment.
constexpr std::array<std::array<const char*, 3>, 2> placeTexts = {{
    {"level", "subset simulation level of the realization",
     "0: plain Monte Carlo draws; level i >= 1: Markov chains started from the realizations of level i - 1 above "
     "its intermediate threshold"},
    {"chain", "Markov chain of the realization within its level",
     "1-based within the level; 0 at level 0, whose draws are independent"},
}};

// Defines them over the realization dimension `dim`; their ids in `vars`.
void definePlaces(const NcFile& nc, int dim, std::array<int, 2>& vars) {
    for (std::size_t i = 0; i < vars.size(); ++i) {
        const std::string name = placeTexts[i][0];
        nc.check(nc_def_var(nc.id(), name.c_str(), NC_INT, 1, &dim, &vars[i]), "cannot define " + name);
        nc.text(vars[i], "long_name", placeTexts[i][1]);
        nc.text(vars[i], "comment", placeTexts[i][2]);
    }
}

// The level and chain of the realizations `numbers`.
void writePlaces(const NcFile& nc, const std::filesystem::path& file, const std::vector<int>& numbers,
                 const RealizationPlaces& places, const std::array<int, 2>& vars) {
    // In the order of placeTexts, which also fixes the order of the ids in `vars`.
    const std::vector<int>* byNumber[2] = {&places.level, &places.chain};
    std::vector<int> values(numbers.size());
    for (std::size_t v = 0; v < vars.size(); ++v) {
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            // Realization 1 is at index 0. A number of 0 or less would wrap to a huge index here,
            // so the test below looks at the number itself as well as the index before anything is
            // read. With 500 levels, realization 500 reads index 499 and 501 throws.
            const auto at = static_cast<std::size_t>(numbers[i]) - 1;
            if (numbers[i] < 1 || at >= byNumber[v]->size())
                throw FileError(file.string() + ": no " + placeTexts[v][0] + " for realization " +
                                std::to_string(numbers[i]));
            values[i] = (*byNumber[v])[at];
        }
        nc.check(nc_put_var_int(nc.id(), vars[v], values.data()), std::string("cannot write ") + placeTexts[v][0]);
    }
}

// Dimensions, coordinates and the four variables, chunked and compressed,
// and with `places` a subset study's level and chain.
SeriesVariables defineSeries(const NcFile& nc, std::size_t realizations, const std::vector<double>& times,
                             const std::string& source, bool places) {
    SeriesVariables ids;
    int dims[2];
    // A length of 0 is the library's NC_UNLIMITED, so a journal without realizations gives an
    // unlimited dimension that holds none; the reader rejects such a file.
    nc.check(nc_def_dim(nc.id(), "realization", realizations, &dims[0]), "cannot define realization");
    nc.check(nc_def_dim(nc.id(), "time", times.size(), &dims[1]), "cannot define time");
    nc.check(nc_def_var(nc.id(), "realization", NC_INT, 1, &dims[0], &ids.realization), "cannot define realization");
    nc.text(ids.realization, "long_name", "realization number");
    nc.text(ids.realization, "cf_role", "timeseries_id");
    nc.check(nc_def_var(nc.id(), "time", NC_DOUBLE, 1, &dims[1], &ids.time), "cannot define time");
    nc.text(ids.time, "long_name", "end of the time step, since the start of the run");
    nc.text(ids.time, "units", "year");
    // A chunk may not be longer than a fixed dimension, nor be 0. For 200 realizations of 100
    // steps the 1310 that would fit are cut to 200, and the chunk is 200 by 100; for 3000
    // realizations it is 1310 by 100.
    const std::size_t chunk[2] = {std::min(chunkRealizations(times.size()), std::max<std::size_t>(realizations, 1)),
                                  std::max<std::size_t>(times.size(), 1)};
    std::array<int, 4>& vars = ids.series;
    for (std::size_t i = 0; i < vars.size(); ++i) {
        nc.check(nc_def_var(nc.id(), seriesVariables[i].c_str(), NC_DOUBLE, 2, dims, &vars[i]),
                 "cannot define " + seriesVariables[i]);
        nc.check(nc_def_var_chunking(nc.id(), vars[i], NC_CHUNKED, chunk), "cannot chunk " + seriesVariables[i]);
        // The arguments turn on shuffle and deflate, the latter at level 4. Shuffle groups the
        // bytes of equal significance in the doubles, which usually helps deflate.
        nc.check(nc_def_var_deflate(nc.id(), vars[i], 1, 1, 4), "cannot compress " + seriesVariables[i]);
        nc.text(vars[i], "units", variableTexts[i].units);
        nc.text(vars[i], "long_name", variableTexts[i].longName);
        nc.text(vars[i], "coordinates", "realization time");
    }
    if (places) definePlaces(nc, dims[0], ids.places);
    nc.text(NC_GLOBAL, "Conventions", "CF-1.8");
    nc.text(NC_GLOBAL, "featureType", "timeSeries");
    nc.text(NC_GLOBAL, "title", "leakage through the seal of every realization, per time step");
    nc.text(NC_GLOBAL, "source", source);
    // Ends define mode: the definitions and attributes above come first, and the caller writes
    // data only after this.
    nc.check(nc_enddef(nc.id()), "cannot define it");
    return ids;
}

}  // namespace

void writeTimeSeriesNetcdf(const Journal& journal, const std::vector<double>& times,
                           const std::filesystem::path& file, const std::string& source,
                           const RealizationPlaces& places) {
    const std::vector<int> numbers = heldRealizations(journal);
    const std::size_t steps = times.size();
    {
        // The inner block bounds the life of the file object, so that the library is done with the
        // file before it is synced.
        NcFile nc(file, true);
        const SeriesVariables ids = defineSeries(nc, numbers.size(), times, source, !places.empty());
        const std::array<int, 4>& vars = ids.series;
        nc.check(nc_put_var_int(nc.id(), ids.realization, numbers.data()), "cannot write realization");
        if (!places.empty()) writePlaces(nc, file, numbers, places, ids.places);
        nc.check(nc_put_var_double(nc.id(), ids.time, times.data()), "cannot write time");
        // The same size as the file's chunks, so each write covers whole chunks along the
        // realizations and none has to be read back and compressed again.
        const std::size_t chunk = chunkRealizations(steps);
        std::array<std::vector<double>, 4> block;
        RealizationRecord r;
        for (std::size_t begin = 0; begin < numbers.size(); begin += chunk) {
            // The last block takes what remains: 3000 realizations of 100 steps go out as 1310,
            // 1310 and 380.
            const std::size_t count = std::min(chunk, numbers.size() - begin);
            for (auto& b : block) b.resize(count * steps);
            for (std::size_t i = 0; i < count; ++i) {
                journal.read(numbers[begin + i], r);
                const std::vector<double>* series[4] = {&r.brineFlow, &r.co2Flow, &r.cumulativeBrine,
                                                        &r.cumulativeCo2};
                // Row i of the block starts at i * steps, time varying fastest as in the file.
                // Each series of the record must hold exactly `steps` values, so `times` has to
                // match the journal's steps: a longer series would run into the next row or past
                // the end of the block.
                for (std::size_t v = 0; v < 4; ++v)
                    std::copy(series[v]->begin(), series[v]->end(), block[v].begin() + static_cast<long>(i * steps));
            }
            const std::size_t start[2] = {begin, 0}, extent[2] = {count, steps};
            for (std::size_t v = 0; v < 4; ++v)
                nc.check(nc_put_vara_double(nc.id(), vars[v], start, extent, block[v].data()),
                         "cannot write " + seriesVariables[v]);
        }
        // Closing explicitly, rather than leaving it to the destructor, comes before syncFile
        // because closing may still write buffered data.
        nc.close();
    }
    syncFile(file);
}

// The file stays open, the library's lock held, as long as the reader.
struct TimeSeriesNetcdfReader::Open {
    explicit Open(const std::filesystem::path& file) : nc(file, false) {}
    NcFile nc;
    std::array<int, 4> vars{};
    // For the errors the constructor raises itself, which do not pass through NcFile::check.
    std::string name;
};

TimeSeriesNetcdfReader::TimeSeriesNetcdfReader(const std::filesystem::path& file)
    : open_(std::make_unique<Open>(file)) {
    const NcFile& nc = open_->nc;
    open_->name = file.string();
    const std::size_t n = nc.dimension("realization"), steps = nc.dimension("time");
    times_.resize(steps);
    nc.check(nc_get_var_double(nc.id(), nc.variable("time"), times_.data()), "cannot read time");
    realizations_.resize(n);
    nc.check(nc_get_var_int(nc.id(), nc.variable("realization"), realizations_.data()), "cannot read realization");
    if (n == 0) throw FileError(open_->name + ": holds no realization");
    // Strictly ascending, so duplicates are refused too: 1, 2, 2 fails at the third entry.
    for (std::size_t i = 1; i < n; ++i)
        if (realizations_[i] <= realizations_[i - 1]) throw FileError(open_->name + ": realizations out of order");
    // Looked up once here, so a file that lacks one of the series fails on opening rather than at
    // the first read.
    for (std::size_t v = 0; v < 4; ++v) open_->vars[v] = nc.variable(seriesVariables[v]);
}

// Defined here, where Open is a complete type, as the unique_ptr needs in order to delete it.
TimeSeriesNetcdfReader::~TimeSeriesNetcdfReader() = default;

// The range must lie within realizations(). One buffer serves the four variables in turn, and each
// pass fills one series of every row, so the rows are complete only after the last pass.
void TimeSeriesNetcdfReader::read(std::size_t begin, std::size_t count, std::vector<SeriesRow>& rows) const {
    const NcFile& nc = open_->nc;
    const std::size_t steps = times_.size();
    rows.resize(count);
    std::vector<double> block(count * steps);
    for (std::size_t v = 0; v < 4; ++v) {
        const std::size_t start[2] = {begin, 0}, extent[2] = {count, steps};
        nc.check(nc_get_vara_double(nc.id(), open_->vars[v], start, extent, block.data()),
                 "cannot read " + seriesVariables[v]);
        for (std::size_t i = 0; i < count; ++i) {
            SeriesRow& row = rows[i];
            row.realization = realizations_[begin + i];
            std::vector<double>* target[4] = {&row.brineFlow, &row.co2Flow, &row.cumulativeBrine, &row.cumulativeCo2};
            // Row i is the slice from i * steps up to (i + 1) * steps: with 100 steps, row 2 takes
            // values 200 to 299.
            target[v]->assign(block.begin() + static_cast<long>(i * steps),
                              block.begin() + static_cast<long>((i + 1) * steps));
        }
    }
}

TimeSeries readTimeSeriesNetcdf(const std::filesystem::path& file) {
    const TimeSeriesNetcdfReader reader(file);
    TimeSeries series;
    series.times = reader.times();
    // The writer's rule applied to the same number of steps, so a read lines up with the stored
    // chunks and each is decompressed once per variable.
    const std::size_t n = reader.realizations().size(), chunk = chunkRealizations(series.times.size());
    std::vector<SeriesRow> rows;
    for (std::size_t begin = 0; begin < n; begin += chunk) {
        reader.read(begin, std::min(chunk, n - begin), rows);
        // The rows are left moved-from; the next read assigns every field again, so the vector can
        // be reused.
        for (SeriesRow& r : rows) series.rows.push_back(std::move(r));
    }
    return series;
}

}  // namespace host
