/*
 * Loads a reservoir simulation's pressure and CO2 saturation from NetCDF and resamples them onto
 * the square seal grid, so that later queries interpolate in time and touch no file. Loading
 * hashes the file, then a loader works through fixed steps that fill one shared result object:
 * sizes, memory bound, axes, time span, axis mapping, records. Each step relies on what the
 * earlier ones checked or stored, so their order matters. The first record's fill pattern decides
 * which states cells feed each seal cell, and those weights serve the later records too. Unusable
 * input ends in a StatesError, so the caller gets no half-filled result.
 */
#include "host/study/reservoir_states.h"

#include <netcdf.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <system_error>
#include <utility>

#include "host/geo/axis_taps.h"
#include "host/geo/netcdf_file.h"
#include "host/util/digest.h"
#include "host/util/double_text.h"

namespace host {

namespace {

// The fluid-property tables of the flow library end at 60 MPa.
constexpr double maxPressure = 60;
// A record larger than this is refused rather than read into memory.
constexpr std::size_t maxCellsPerRecord = 50'000'000;

// "1.5 GiB", "812 KiB": a size in memory, three significant digits.
std::string bytesText(double bytes) {
    constexpr const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    int u = 0;
    // The bound on u keeps the index inside the seven units; for example 831488 bytes are divided
    // once and give "812 KiB".
    while (bytes >= 1024 && u < 6) {
        bytes /= 1024;
        ++u;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.3g %s", bytes, units[u]);
    return text;
}

// Time units: "days", or the CF form "days since <date>", the date being
// the start of injection.
bool isDays(const std::string& units) {
    constexpr std::string_view since = "days since ";
    // The text after "days since " must hold something other than spaces, but it is not parsed as
    // a date.
    return units == "days" ||
           (units.starts_with(since) && units.find_first_not_of(' ', since.size()) != std::string::npos);
}

// Takes a copy because nth_element reorders it. After that call nothing before the middle exceeds
// it, so for an even count the lower middle value is the largest of the front part: {4, 1, 3, 2}
// has 3 at index 2 and 2 as the largest before it, giving 2.5. An empty list gives 0.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    const auto middle = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), middle, v.end());
    if (v.size() % 2 == 1) return *middle;
    return 0.5 * (*middle + *std::max_element(v.begin(), middle));
}

// A states cell's share of a seal cell along one axis: the rules of the
// site maps (linear where the states are as coarse as the seal or coarser,
// area-weighted where finer).
using geo::AxisTaps;
using geo::Tap;

// Handed to NetcdfFile as its way to report failure, so that errors found there also surface as
// StatesError.
[[noreturn]] void throwStatesError(const std::string& text) { throw StatesError(text); }

// Reads one states file; every failure names the file.
class Reader {
public:
    explicit Reader(const std::filesystem::path& file) : nc_(file, geo::NetcdfFile::Mode::read, throwStatesError) {}

    [[noreturn]] void fail(const std::string& message) const { nc_.fail(message); }

    std::size_t dimension(const char* name) const {
        int dim = 0;
        if (nc_inq_dimid(id(), name, &dim) != NC_NOERR) fail("no dimension \"" + std::string(name) + "\"");
        std::size_t length = 0;
        check(nc_inq_dimlen(id(), dim, &length), std::string("dimension ") + name);
        return length;
    }

    // A variable over exactly the dimensions `dims`, with the unit `unit`,
    // its values not packed.
    int variable(const char* name, const std::vector<const char*>& dims, const char* unit) const {
        int var = 0;
        if (nc_inq_varid(id(), name, &var) != NC_NOERR) fail("no variable \"" + std::string(name) + "\"");
        checkDimensions(var, name, dims);
        nc_type type = NC_NAT;
        check(nc_inq_vartype(id(), var, &type), name);
        // Text cannot be converted by the double-reading calls used below, and type numbers above
        // NC_UINT64 are strings or user-defined types.
        if (type == NC_CHAR || type == NC_STRING || type > NC_UINT64)
            fail("variable \"" + std::string(name) + "\" does not hold numbers");
        const std::string units = nc_.textAttribute(var, "units", "(not text)");
        const bool days = std::string_view(unit) == "days";
        // The longer "days since" form is accepted just for the time unit; other units must match
        // letter for letter, so "meters" is refused where "m" is asked for.
        if (days ? !isDays(units) : units != unit)
            fail("variable \"" + std::string(name) + "\" has units \"" + units + "\", not \"" + unit + "\"" +
                 (days ? " or \"days since <date>\"" : "") + (units.empty() ? " (no units attribute)" : ""));
        // The NetCDF C library returns stored numbers without applying these attributes, so a
        // packed variable would be read as wrong values with no error. The null pointers make this
        // a test for existence alone.
        for (const char* packing : {"scale_factor", "add_offset"})
            if (nc_inq_att(id(), var, packing, nullptr, nullptr) == NC_NOERR)
                fail("variable \"" + std::string(name) + "\" is packed (" + packing +
                     "): write the values themselves");
        return var;
    }

    // The variable's _FillValue as a double, if it has one.
    bool fillValue(int var, double& fill) const {
        std::size_t length = 0;
        // Without a single-valued attribute, fill is left untouched and no cell counts as marked.
        // The library's default fill value is not looked for; cells holding it fail the range
        // checks in checkRecord.
        if (nc_inq_attlen(id(), var, "_FillValue", &length) != NC_NOERR || length != 1) return false;
        check(nc_get_att_double(id(), var, "_FillValue", &fill), "_FillValue");
        return true;
    }

    std::vector<double> values(int var, const char* name, std::size_t count) const {
        std::vector<double> v(count);
        // A read of nothing is skipped, since data() of an empty vector may be null.
        if (count > 0) check(nc_get_var_double(id(), var, v.data()), name);
        return v;
    }

    // Record `record` of a (time, y, x) variable.
    void record(int var, const char* name, std::size_t record, std::size_t ny, std::size_t nx,
                std::vector<double>& into) const {
        // One whole record is read with x running fastest, so states cell (row, column) lands at
        // row * nx + column. The buffer is not resized here and must already hold ny * nx values.
        const std::size_t start[3] = {record, 0, 0}, count[3] = {1, ny, nx};
        check(nc_get_vara_double(id(), var, start, count, into.data()), name);
    }

private:
    int id() const { return nc_.id(); }
    void check(int status, const std::string& what) const { nc_.check(status, "reading " + what); }

    void checkDimensions(int var, const char* name, const std::vector<const char*>& dims) const {
        int count = 0;
        int ids[NC_MAX_VAR_DIMS];
        check(nc_inq_varndims(id(), var, &count), name);
        check(nc_inq_vardimid(id(), var, ids), name);
        // The names are compared as joined text, so order counts as well as presence: a field over
        // (time, x, y) is refused, because its values would be taken with rows and columns
        // swapped.
        std::string want, have;
        for (const char* d : dims) want += (want.empty() ? "" : ", ") + std::string(d);
        for (int i = 0; i < count; ++i) {
            char dimName[NC_MAX_NAME + 1] = {};
            check(nc_inq_dimname(id(), ids[i], dimName), name);
            have += (i ? ", " : "") + std::string(dimName);
        }
        if (want != have) fail("variable \"" + std::string(name) + "\" is over (" + have + "), not (" + want + ")");
    }

    geo::NetcdfFile nc_;
};

// A coordinate variable: finite, strictly ascending.
std::vector<double> axis(const Reader& reader, const char* name, std::size_t length, const char* unit) {
    // A coordinate variable has the same name as its one dimension, hence the name given twice.
    const int var = reader.variable(name, {name}, unit);
    std::vector<double> v = reader.values(var, name, length);
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (!std::isfinite(v[i])) reader.fail(std::string(name) + "[" + std::to_string(i) + "] is " + formatDouble(v[i]));
        // Equal neighbours are refused too, as in 0, 30, 30 at index 2: at() divides by the gap
        // between record times, and a states cell would have no width on one side.
        if (i > 0 && !(v[i] > v[i - 1]))
            reader.fail(std::string(name) + " does not ascend: " + formatDouble(v[i - 1]) + " then " + formatDouble(v[i]) +
                        " " + unit + " at index " + std::to_string(i));
    }
    return v;
}

// Cell edges of a states axis: midpoints between centres, the outer edges
// half a spacing beyond the outermost centres.
std::vector<double> edgesOf(const std::vector<double>& c) {
    // Needs at least two centres, which readSizes makes sure of. Centres 50, 150, 350 give edges
    // 0, 100, 250, 450: uneven spacing is allowed, and each outer edge uses the spacing nearest to
    // it.
    const std::size_t n = c.size();
    std::vector<double> e(n + 1);
    e[0] = c[0] - 0.5 * (c[1] - c[0]);
    for (std::size_t i = 1; i < n; ++i) e[i] = 0.5 * (c[i - 1] + c[i]);
    e[n] = c[n - 1] + 0.5 * (c[n - 1] - c[n - 2]);
    return e;
}

// Per seal column (or row) of one axis, from the grid's corner at 0.
AxisTaps axisTaps(const std::vector<double>& centres, const SealGrid& grid, bool& areaWeighted) {
    // The seal grid starts at 0 here because readAxes has already moved the centres into its
    // frame.
    return geo::axisTaps(centres, edgesOf(centres), 0, grid.cellSize, grid.side, areaWeighted);
}

// NaN compares unequal to itself, so a NaN fill value needs its own test. A NaN in a variable with
// another fill value, or with none, is not a mark and is left for the range checks to refuse.
bool isFill(double v, bool hasFill, double fill) {
    return hasFill && (std::isnan(fill) ? std::isnan(v) : v == fill);
}

}  // namespace

std::string notARegularFile(const std::filesystem::path& file) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Symbolic links are followed, so a link to a regular file passes. With the error code
    // argument a failed lookup is reported through the returned type instead of an exception.
    const fs::file_status status = fs::status(file, ec);
    switch (status.type()) {
        case fs::file_type::regular:
            return "";
        case fs::file_type::not_found:
            return "does not exist";
        case fs::file_type::directory:
            return "is a directory";
        case fs::file_type::character:
            return "is a character device, not a file";
        case fs::file_type::block:
            return "is a block device, not a file";
        case fs::file_type::fifo:
            return "is a FIFO (named pipe), not a file";
        case fs::file_type::socket:
            return "is a socket, not a file";
        // The type is none when the lookup failed for a reason other than a missing file, and ec
        // then holds that reason.
        case fs::file_type::none:
            return "cannot read it (" + ec.message() + ")";
        default:
            return "is not a regular file";
    }
}

namespace {

// The digest of a regular file, read before the file is opened as NetCDF.
std::string checkedDigest(const std::filesystem::path& file) {
    // The type has to be tested before hashing, since opening a FIFO to read its bytes could
    // block.
    if (const std::string what = notARegularFile(file); !what.empty()) throw StatesError(file.string() + ": " + what);
    try {
        // Errors from hashing are rethrown as StatesError, the one type that callers of load() are
        // told to expect.
        return sha256DigestOfFile(file);
    } catch (const std::runtime_error& e) {
        throw StatesError(e.what());
    }
}

}  // namespace

// The steps of loading one states file: the sizes and the memory they take, the axes, then record after record read,
// checked and mapped onto the seal grid.  The NetCDF file stays open (the
// library's lock held) from the sizes to the last record.
class ReservoirStates::Loader {
public:
    // Opens the file through reader_. The result and the grid are held by reference and must
    // outlive the loader; s.cells_ must be set before boundMemory uses it.
    Loader(ReservoirStates& s, const std::filesystem::path& file, const SealGrid& grid)
        : s_(s), grid_(grid), reader_(file) {}

    void readSizes() {
        nt_ = reader_.dimension("time");
        ny_ = reader_.dimension("y");
        nx_ = reader_.dimension("x");
        // Edges and spacing are computed from neighbouring centres, so one cell along an axis
        // would leave nothing to compute them from.
        if (nx_ < 2 || ny_ < 2)
            reader_.fail("the states grid needs at least 2 cells along x and y, not " + std::to_string(nx_) + " x " +
                         std::to_string(ny_));
        if (nx_ * ny_ > maxCellsPerRecord) reader_.fail("more than " + std::to_string(maxCellsPerRecord) + " cells per record");
        if (nt_ == 0) reader_.fail("no records (time has length 0)");
        s_.nx_ = static_cast<int>(nx_);
        s_.ny_ = static_cast<int>(ny_);
    }

    // Bounded before anything is allocated: every record mapped onto the seal
    // grid, plus the time axis, the x and y axes and the buffers of one
    // record as read.
    void boundMemory(double takenBefore) {
        // Computed in double, so that huge dimensions cannot wrap an integer and slip under the
        // bound.
        const double cells = static_cast<double>(s_.cells_), records = static_cast<double>(nt_);
        // Two fields of 8 bytes per seal cell and record: 100 records on 10000 seal cells take
        // 16000000 bytes, shown as "15.3 MiB".
        const double mapped = records * cells * 2 * sizeof(double);
        // One double per record time and per x and y centre, then 17 bytes per states cell: the
        // pressure and saturation buffers and the one-byte flag in noReservoir_.
        const double read = (records + static_cast<double>(nx_ + ny_)) * sizeof(double) +
                            static_cast<double>(nx_ * ny_) * (2 * sizeof(double) + 1);
        // Stored before the test, because the message below uses it and memoryBytes() later hands
        // it to the caller as part of the next file's takenBefore.
        s_.memoryBytes_ = mapped + read;
        if (takenBefore + s_.memoryBytes_ <= statesMemoryBound) return;
        const double all = takenBefore + s_.memoryBytes_;
        std::string total = bytesText(all), bound = bytesText(statesMemoryBound);
        // Three digits can hide a small excess: one byte over the bound would read "2 GiB" against
        // "2 GiB", so the message switches to 2147483649 against 2147483648 bytes.
        if (total == bound) {  // just beyond it: the bytes tell them apart
            total = std::to_string(static_cast<std::uint64_t>(all)) + " bytes";
            bound = std::to_string(static_cast<std::uint64_t>(statesMemoryBound)) + " bytes (" + bound + ")";
        }
        // Advice to use fewer files is added just when this file would fit by itself; otherwise
        // dropping the others would not help.
        reader_.fail("the states would take " + total + " of memory, more than the " + bound + " they may take: " +
                     std::to_string(nt_) + " records mapped onto " + std::to_string(s_.cells_) + " seal cells take " +
                     bytesText(mapped) + ", plus " + bytesText(read) + " read" +
                     (takenBefore > 0 ? ", plus " + bytesText(takenBefore) + " for the states files before it"
                                      : std::string()) +
                     "; keep fewer records" + (s_.memoryBytes_ <= statesMemoryBound ? " or fewer states files" : ""));
    }

    // The axes, x and y from the grid's corner, and the two fields.
    void readAxes() {
        s_.timesDays_ = axis(reader_, "time", nt_, "days");
        x_ = axis(reader_, "x", nx_, "m");
        y_ = axis(reader_, "y", ny_, "m");
        // Moves the centres so that the seal grid's corner is at 0: with x0 = 500000 a centre at
        // 500050 becomes 50. Later steps and the positions in their error messages use these
        // shifted coordinates.
        if (grid_.x0 != 0 || grid_.y0 != 0) {
            for (double& v : x_) v -= grid_.x0;
            for (double& v : y_) v -= grid_.y0;
        }
        // Just the variable ids are kept here; the values are read one record at a time in
        // readRecords.
        pressureVar_ = reader_.variable("pressure", {"time", "y", "x"}, "MPa");
        saturationVar_ = reader_.variable("co2_saturation", {"time", "y", "x"}, "1");
    }

    // Records from the start of injection to the end of the run.
    void checkTimes(double durationYears) const {
        const std::vector<double>& t = s_.timesDays_;
        // Record times are in days and the run length in years: 10 years are 3652.5 days.
        const double endDays = durationYears * daysPerYear;
        // A first record before day 0 is accepted; what matters is that day 0 is not before the
        // first record.
        if (t.front() > 0)
            reader_.fail("time: the first record is at " + formatDouble(t.front()) +
                         " days, after the start of injection (0 days)");
        // The slack of a millionth of a day absorbs rounding in the conversion from years. A run
        // that ends within it gets the last record from at().
        if (t.back() < endDays - 1e-6)
            reader_.fail("time: the last record is at " + formatDouble(t.back()) + " days, before the end of the run (" +
                         formatDouble(durationYears) + " years = " + formatDouble(endDays) + " days)");
    }

    // The states cells must cover the seal grid; how each axis maps onto it.
    void mapAxes() {
        // Coverage is judged by cell edges, not centres: centres from 50 to 9950 at spacing 100 do
        // cover 0 to 10000 m. For that extent the tolerance is 0.01 m.
        const double extent = grid_.side * grid_.cellSize, tolerance = 1e-6 * extent;
        for (const auto& [name, c] : {std::pair{"x", &x_}, std::pair{"y", &y_}}) {
            const std::vector<double> e = edgesOf(*c);
            if (e.front() > tolerance || e.back() < extent - tolerance)
                reader_.fail(std::string(name) + ": the states cells span " + formatDouble(e.front()) + " to " +
                             formatDouble(e.back()) + " m, which does not cover the seal grid's 0 to " +
                             formatDouble(extent) + " m");
        }
        bool areaX = false, areaY = false;
        // Each axis gets its own flag, so the mapping may be bilinear along x and area-weighted
        // along y.
        tx_ = axisTaps(x_, grid_, areaX);
        ty_ = axisTaps(y_, grid_, areaY);
        s_.mappingX_ = areaX ? "area-weighted" : "bilinear";
        s_.mappingY_ = areaY ? "area-weighted" : "bilinear";
        // The mean distance between centres, used in description(); the mapping itself works from
        // the actual centres and edges. Centres 50, 150, 350 give 150.
        s_.spacingX_ = (x_.back() - x_.front()) / static_cast<double>(nx_ - 1);
        s_.spacingY_ = (y_.back() - y_.front()) / static_cast<double>(ny_ - 1);
    }

    void readRecords() {
        pressureHasFill_ = reader_.fillValue(pressureVar_, pressureFill_);
        saturationHasFill_ = reader_.fillValue(saturationVar_, saturationFill_);
        const std::size_t n = nx_ * ny_, cells = static_cast<std::size_t>(s_.cells_);
        // The buffers get their full size once, since Reader::record writes into them without
        // resizing, and they are reused for each record.
        p_.assign(n, 0.0);
        sat_.assign(n, 0.0);
        noReservoir_.assign(n, 0);
        tapStart_.assign(cells + 1, 0);
        s_.activity_.assign(cells, 0.0);
        s_.pressure_.assign(nt_ * cells, 0.0);
        s_.saturation_.assign(nt_ * cells, 0.0);
        for (std::size_t k = 0; k < nt_; ++k) {
            reader_.record(pressureVar_, "pressure", k, ny_, nx_, p_);
            reader_.record(saturationVar_, "co2_saturation", k, ny_, nx_, sat_);
            // The order within a record matters: checkRecord fills noReservoir_ from record 0,
            // buildTaps reads it, and mapRecord needs the taps. Building them once is enough
            // because checkRecord refuses a later record whose marked cells differ.
            checkRecord(k);
            if (k == 0) buildTaps();
            mapRecord(k);
        }
    }

private:
    std::string where(std::size_t k, std::size_t cell) const {
        // Splits the flat index back into column and row: with 40 columns, cell 85 is column 5 of
        // row 2.
        return " at time " + formatDouble(s_.timesDays_[k]) + " days, x " + formatDouble(x_[cell % nx_]) + " m, y " +
               formatDouble(y_[cell / nx_]) + " m";
    }

    // Fill values where both fields have them, in the same cells in every
    // record; the other values within the property tables' range.
    void checkRecord(std::size_t k) {
        for (std::size_t cell = 0; cell < p_.size(); ++cell) {
            const bool pFill = isFill(p_[cell], pressureHasFill_, pressureFill_);
            const bool sFill = isFill(sat_[cell], saturationHasFill_, saturationFill_);
            // Both fields share one set of weights, so a cell marked in one field alone would
            // bring a fill value into the other field's sums.
            if (pFill != sFill)
                reader_.fail(std::string(pFill ? "pressure" : "co2_saturation") + " is _FillValue and " +
                             (pFill ? "co2_saturation" : "pressure") + " is not" + where(k, cell));
            if (k == 0) {
                noReservoir_[cell] = pFill;
            } else if (noReservoir_[cell] != pFill) {
                reader_.fail("the cells marked _FillValue change between records: " +
                             std::string(pFill ? "no reservoir" : "reservoir") + where(k, cell) + " but " +
                             (pFill ? "reservoir" : "no reservoir") + " at time " + formatDouble(s_.timesDays_[0]) + " days");
            }
            // A fill value is usually far outside the physical range, so marked cells must skip
            // the tests below.
            if (pFill) continue;
            // Written as a negated range so that NaN, for which both comparisons are false, is
            // refused as well. Zero pressure is refused, while a saturation of exactly 0 or 1 is
            // accepted.
            if (!(p_[cell] > 0 && p_[cell] <= maxPressure))
                reader_.fail("pressure " + formatDouble(p_[cell]) + " MPa" + where(k, cell) + " is outside (0, " +
                             formatDouble(maxPressure) + "] MPa");
            if (!(sat_[cell] >= 0 && sat_[cell] <= 1))
                reader_.fail("co2_saturation " + formatDouble(sat_[cell]) + where(k, cell) + " is outside [0, 1]");
        }
    }

    // Taps of every seal cell, fill-valued states cells left out and the
    // weights renormalised; built from the first record's fill pattern.
    void buildTaps() {
        // Combines the row's and the column's taps into products of weights. If a seal cell draws
        // 0.25 from one states cell and 0.75 from a marked one, the second is dropped and 0.25 /
        // 0.25 = 1 remains, so the cell takes the first one's value in full instead of a quarter
        // of it.
        for (int c = 0; c < s_.cells_; ++c) {
            const std::size_t begin = taps_.size();
            double sum = 0;
            for (const Tap& a : ty_[static_cast<std::size_t>(c / grid_.side)])
                for (const Tap& b : tx_[static_cast<std::size_t>(c % grid_.side)]) {
                    const std::size_t cell = static_cast<std::size_t>(a.cell) * nx_ + static_cast<std::size_t>(b.cell);
                    if (noReservoir_[cell]) continue;
                    taps_.push_back({static_cast<int>(cell), a.weight * b.weight});
                    sum += a.weight * b.weight;
                }
            // With nothing left to draw on, the division is skipped, activity stays 0 and the cell
            // maps to 0 in both fields.
            if (sum > 0) {
                for (std::size_t i = begin; i < taps_.size(); ++i) taps_[i].weight /= sum;
                s_.activity_[static_cast<std::size_t>(c)] = 1.0;
                ++s_.activeCells_;
            }
            // Set for inactive cells too: the taps of seal cell c run from tapStart_[c] up to, not
            // including, tapStart_[c + 1], and a gap would break the next cell's range.
            tapStart_[static_cast<std::size_t>(c) + 1] = taps_.size();
        }
        if (s_.activeCells_ == 0)
            reader_.fail("no reservoir under the seal: every states cell under the seal grid (0 to " +
                         formatDouble(grid_.side * grid_.cellSize) + " m along x and y) is _FillValue");
    }

    // Record k on the seal grid; of the first, the median pressure.
    void mapRecord(std::size_t k) {
        const std::size_t cells = static_cast<std::size_t>(s_.cells_);
        // Record k fills the stretch of cells values starting at k * cells, the layout at() relies
        // on.
        double* pressureOut = s_.pressure_.data() + k * cells;
        double* saturationOut = s_.saturation_.data() + k * cells;
        for (std::size_t c = 0; c < cells; ++c) {
            double pc = 0, sc = 0;
            // Marked states cells have no taps, so their fill values do not enter these sums.
            for (std::size_t i = tapStart_[c]; i < tapStart_[c + 1]; ++i) {
                pc += taps_[i].weight * p_[static_cast<std::size_t>(taps_[i].cell)];
                sc += taps_[i].weight * sat_[static_cast<std::size_t>(taps_[i].cell)];
            }
            pressureOut[c] = pc;
            saturationOut[c] = sc;
        }
        if (k != 0) return;
        std::vector<double> initial;
        // Inactive cells hold a placeholder 0 that would pull the median down, so they are left
        // out. At least one value remains, since buildTaps has refused a grid without active
        // cells.
        for (std::size_t c = 0; c < cells; ++c)
            if (s_.activity_[c] != 0) initial.push_back(pressureOut[c]);
        s_.medianInitialPressure_ = median(std::move(initial));
    }

    ReservoirStates& s_;
    const SealGrid& grid_;
    const Reader reader_;
    std::size_t nt_ = 0, ny_ = 0, nx_ = 0;
    // Cell centres, relative to the seal grid's corner once readAxes is done.
    std::vector<double> x_, y_;
    int pressureVar_ = 0, saturationVar_ = 0;
    AxisTaps tx_, ty_;
    double pressureFill_ = 0, saturationFill_ = 0;
    bool pressureHasFill_ = false, saturationHasFill_ = false;
    std::vector<double> p_, sat_;
    // One flag per states cell, set from record 0 and compared with each later record.
    std::vector<char> noReservoir_;
    // Offsets into taps_, one more than there are seal cells, so that the last cell has an end as
    // well.
    std::vector<std::size_t> tapStart_;
    // The taps of all seal cells in one list; each holds a flat states cell index and its weight.
    std::vector<Tap> taps_;
};

ReservoirStates ReservoirStates::load(const std::filesystem::path& file, const SealGrid& grid, double durationYears,
                                      double takenBefore) {
    ReservoirStates s;
    s.file_ = file;
    s.cells_ = grid.side * grid.side;
    // Comes before the loader is built, because the loader's constructor opens the file and the
    // check for a regular file is made here.
    s.digest_ = checkedDigest(file);
    Loader loader(s, file, grid);
    loader.readSizes();
    // Must stay between the sizes, which it needs, and the axes, whose arrays are the first
    // allocation it is meant to bound.
    loader.boundMemory(takenBefore);
    loader.readAxes();
    loader.checkTimes(durationYears);
    loader.mapAxes();
    loader.readRecords();
    return s;
}

void ReservoirStates::at(double timeYears, double* pressure, double* saturation) const {
    const double t = timeYears * daysPerYear;
    const std::size_t last = timesDays_.size() - 1;
    // The record at or before t, and the fraction of the way to the next.
    std::size_t k = 0;
    double f = 0;
    // From the last record on, that record is held with f = 0, so record k + 1, which does not
    // exist there, is not touched. Times up to the first record keep k = 0 and f = 0, and a single
    // record serves for all times.
    if (t >= timesDays_[last]) {
        k = last;
    } else if (t > timesDays_[0]) {
        // upper_bound finds the first record after t, so the one before it is at or before t. With
        // records at 0, 365.25 and 730.5 days, 1.5 years is 547.875 days: the bound is index 2, k
        // is 1 and f is 182.625 / 365.25 = 0.5.
        k = static_cast<std::size_t>(std::upper_bound(timesDays_.begin(), timesDays_.end(), t) - timesDays_.begin()) - 1;
        f = (t - timesDays_[k]) / (timesDays_[k + 1] - timesDays_[k]);
    }
    const std::size_t cells = static_cast<std::size_t>(cells_);
    const double* p0 = pressure_.data() + k * cells;
    const double* s0 = saturation_.data() + k * cells;
    // Returns the stored values exactly, and has to come before p1 and s1 are formed, since after
    // the last record they would point past the data.
    if (f == 0) {
        std::copy_n(p0, cells, pressure);
        std::copy_n(s0, cells, saturation);
        return;
    }
    const double* p1 = p0 + cells;
    const double* s1 = s0 + cells;
    // A cell without reservoir is 0 in both records, so the blend leaves it at 0.
    for (std::size_t c = 0; c < cells; ++c) {
        pressure[c] = (1 - f) * p0[c] + f * p1[c];
        saturation[c] = (1 - f) * s0[c] + f * s1[c];
    }
}

std::string ReservoirStates::description() const {
    std::string text = file_.string() + ": " + std::to_string(nx_) + " x " + std::to_string(ny_) + " cells of " +
                       formatDouble(spacingX_) + " x " + formatDouble(spacingY_) + " m (" + mappingX_;
    // Equal mappings are named once, as "(bilinear)"; different ones read "(bilinear in x,
    // area-weighted in y)".
    if (mappingY_ != mappingX_) text += " in x, " + mappingY_ + " in y";
    text += "), " + std::to_string(timesDays_.size()) + " records from " + formatDouble(timesDays_.front()) + " to " +
            formatDouble(timesDays_.back()) + " days, reservoir below " + std::to_string(activeCells_) + " of " +
            std::to_string(cells_) + " seal cells, " + digest_;
    return text;
}

}  // namespace host
