/*
 * Turns a NetCDF file of simulated pressure and CO2 saturation into two arrays on the seal grid
 * and serves them for a given time by linear interpolation. load() goes from the path's type and
 * the file's hash to the dimensions and the memory they imply, then to axes, units and coverage,
 * and last to the fields, record by record. A file it cannot use ends in a StatesError, mostly
 * through Reader::fail. The first record fixes which cells have no reservoir, and the weights
 * built from it serve the later records too. at() relies on the ascending times and the
 * record-after-record layout that load() leaves behind.
 */
#include "host/study/reservoir_states.h"

#include <netcdf.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>

#include "host/geo/axis_taps.h"
#include "host/util/digest.h"
#include "host/util/double_text.h"

namespace host {

namespace {

// The NetCDF C library is not safe for concurrent calls: every load holds
// this lock while it reads.
std::mutex netcdfMutex;

// The fluid-property tables of the flow library end at 60 MPa.
constexpr double maxPressure = 60;
// A record larger than this is refused rather than read into memory.
constexpr std::size_t maxCellsPerRecord = 50'000'000;

// "1.5 GiB", "812 KiB": a size in memory, three significant digits.
std::string bytesText(double bytes) {
    constexpr const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    // The limit of 6 is the last index of units, so a larger size stays in EiB instead of running
    // off the array. 2147627476 bytes is divided three times and reads "2 GiB", the same text as
    // the bound itself, which load() has to allow for.
    int u = 0;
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
    // The date after the prefix is not parsed; it only has to hold something other than blanks.
    // "days since " alone is refused, because the search from its end finds nothing.
    constexpr std::string_view since = "days since ";
    return units == "days" ||
           (units.starts_with(since) && units.find_first_not_of(' ', since.size()) != std::string::npos);
}

// Takes its values by copy because nth_element reorders them.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    const auto middle = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), middle, v.end());
    if (v.size() % 2 == 1) return *middle;
    // nth_element leaves nothing larger than *middle in front of it, so the largest of that front
    // part is the lower of the two central values. For {4, 1, 3, 2} *middle is 3, the front part's
    // maximum is 2, and the result is 2.5.
    return 0.5 * (*middle + *std::max_element(v.begin(), middle));
}

// A states cell's share of a seal cell along one axis: the rules of the
// site maps (linear where the states are as coarse as the seal or coarser,
// area-weighted where finer).
using geo::AxisTaps;
using geo::Tap;

// Reads one states file; every failure names the file.
class Reader {
public:
    // When the open fails, fail() throws out of the constructor, so the destructor does not run
    // and no close is tried on an id that was never opened.
    explicit Reader(const std::filesystem::path& file) : name_(file.string()) {
        const int status = nc_open(name_.c_str(), NC_NOWRITE, &id_);
        if (status != NC_NOERR) fail("cannot read it as NetCDF: " + std::string(nc_strerror(status)));
    }
    // Runs on each way out of load(), including the throws from fail(), so a refused file does not
    // stay open.
    ~Reader() { nc_close(id_); }
    // A copy would close the same NetCDF id a second time.
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    [[noreturn]] void fail(const std::string& message) const { throw StatesError(name_ + ": " + message); }

    // The lengths found here size the buffers that values() and record() fill, so they must come
    // from the same file and the same dimension names that variable() insists on.
    std::size_t dimension(const char* name) const {
        int dim = 0;
        if (nc_inq_dimid(id_, name, &dim) != NC_NOERR) fail("no dimension \"" + std::string(name) + "\"");
        std::size_t length = 0;
        check(nc_inq_dimlen(id_, dim, &length), std::string("dimension ") + name);
        return length;
    }

    // A variable over exactly the dimensions `dims`, with the unit `unit`,
    // its values not packed.
    int variable(const char* name, const std::vector<const char*>& dims, const char* unit) const {
        int var = 0;
        if (nc_inq_varid(id_, name, &var) != NC_NOERR) fail("no variable \"" + std::string(name) + "\"");
        int count = 0;
        int ids[NC_MAX_VAR_DIMS];
        check(nc_inq_varndims(id_, var, &count), name);
        check(nc_inq_vardimid(id_, var, ids), name);
        // Names are compared as joined text, in order, and the same two strings then serve the
        // message. Order matters: record() addresses a field as (time, y, x), so a field over
        // (time, x, y) would be read with its rows and columns exchanged.
        std::string want, have;
        for (const char* d : dims) want += (want.empty() ? "" : ", ") + std::string(d);
        for (int i = 0; i < count; ++i) {
            char dimName[NC_MAX_NAME + 1] = {};
            check(nc_inq_dimname(id_, ids[i], dimName), name);
            have += (i ? ", " : "") + std::string(dimName);
        }
        if (want != have)
            fail("variable \"" + std::string(name) + "\" is over (" + have + "), not (" + want + ")");
        // Integer and single-precision variables pass, since the library converts them to double
        // on reading. Type ids above NC_UINT64 are strings and user-defined types, which have no
        // such conversion.
        nc_type type = NC_NAT;
        check(nc_inq_vartype(id_, var, &type), name);
        if (type == NC_CHAR || type == NC_STRING || type > NC_UINT64)
            fail("variable \"" + std::string(name) + "\" does not hold numbers");
        const std::string units = textAttribute(var, "units");
        // The unit "days" alone has a second accepted spelling, the one isDays() knows; other
        // units must match to the letter.
        const bool days = std::string_view(unit) == "days";
        if (days ? !isDays(units) : units != unit)
            fail("variable \"" + std::string(name) + "\" has units \"" + units + "\", not \"" + unit + "\"" +
                 (days ? " or \"days since <date>\"" : "") + (units.empty() ? " (no units attribute)" : ""));
        // The mere presence of either attribute is refused, even a scale of 1, because nothing
        // here applies it and the stored numbers would be taken for physical values.
        for (const char* packing : {"scale_factor", "add_offset"})
            if (nc_inq_att(id_, var, packing, nullptr, nullptr) == NC_NOERR)
                fail("variable \"" + std::string(name) + "\" is packed (" + packing +
                     "): write the values themselves");
        return var;
    }

    // A text attribute, or "" when there is none; trailing NULs dropped.
    std::string textAttribute(int var, const char* name) const {
        // A missing attribute gives "", which variable() reports as having no units. A numeric one
        // gives "(not text)", so units written as the number 1 do not match the text "1" and the
        // message shows why.
        nc_type type = NC_NAT;
        std::size_t length = 0;
        if (nc_inq_att(id_, var, name, &type, &length) != NC_NOERR) return "";
        std::string text;
        if (type == NC_CHAR) {
            text.resize(length);
            check(nc_get_att_text(id_, var, name, text.data()), name);
        } else if (type == NC_STRING && length == 1) {
            // The library allocates this string, so it is copied and then handed back with
            // nc_free_string.
            char* value = nullptr;
            check(nc_get_att_string(id_, var, name, &value), name);
            text = value ? value : "";
            nc_free_string(1, &value);
        } else {
            return "(not text)";
        }
        while (!text.empty() && text.back() == '\0') text.pop_back();
        return text;
    }

    // The variable's _FillValue as a double, if it has one.
    bool fillValue(int var, double& fill) const {
        // Without a single-valued _FillValue attribute `fill` is left untouched and no value
        // counts as empty. The library's default filler for unwritten doubles then meets the range
        // checks in load(), where it is far too large to pass.
        std::size_t length = 0;
        if (nc_inq_attlen(id_, var, "_FillValue", &length) != NC_NOERR || length != 1) return false;
        check(nc_get_att_double(id_, var, "_FillValue", &fill), "_FillValue");
        return true;
    }

    // Reads the whole variable at once, so `count` must be its full length or the library would
    // write past the vector. axis() gets it from the dimension that variable() has confirmed.
    std::vector<double> values(int var, const char* name, std::size_t count) const {
        std::vector<double> v(count);
        if (count > 0) check(nc_get_var_double(id_, var, v.data()), name);
        return v;
    }

    // Record `record` of a (time, y, x) variable.
    void record(int var, const char* name, std::size_t record, std::size_t ny, std::size_t nx,
                std::vector<double>& into) const {
        // `into` must already hold ny * nx values; it is not resized. They arrive row by row, so
        // the states cell in column i and row j lands at j * nx + i, the index used throughout
        // load().
        const std::size_t start[3] = {record, 0, 0}, count[3] = {1, ny, nx};
        check(nc_get_vara_double(id_, var, start, count, into.data()), name);
    }

private:
    void check(int status, const std::string& what) const {
        if (status != NC_NOERR) fail("reading " + what + ": " + nc_strerror(status));
    }

    std::string name_;
    int id_ = -1;
};

// A coordinate variable: finite, strictly ascending.
std::vector<double> axis(const Reader& reader, const char* name, std::size_t length, const char* unit) {
    // The coordinate variable and its dimension share one name, hence `name` in both places.
    const int var = reader.variable(name, {name}, unit);
    std::vector<double> v = reader.values(var, name, length);
    // Strict ascent is what later steps stand on: at() divides by the difference of neighbouring
    // times, which a repeated time would make zero, and edgesOf() needs ordered centres to give
    // ordered edges. Finiteness is tested first so that a NaN is reported as such and not as a
    // failed comparison.
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (!std::isfinite(v[i])) reader.fail(std::string(name) + "[" + std::to_string(i) + "] is " + formatDouble(v[i]));
        if (i > 0 && !(v[i] > v[i - 1]))
            reader.fail(std::string(name) + " does not ascend: " + formatDouble(v[i - 1]) + " then " + formatDouble(v[i]) +
                        " " + unit + " at index " + std::to_string(i));
    }
    return v;
}

// Cell edges of a states axis: midpoints between centres, the outer edges
// half a spacing beyond the outermost centres.
std::vector<double> edgesOf(const std::vector<double>& c) {
    // Needs at least two centres, which load() ensures by refusing a smaller grid first. Uneven
    // spacing is allowed: centres 50, 150, 250, 340 give edges 0, 100, 200, 295, 385.
    const std::size_t n = c.size();
    std::vector<double> e(n + 1);
    e[0] = c[0] - 0.5 * (c[1] - c[0]);
    for (std::size_t i = 1; i < n; ++i) e[i] = 0.5 * (c[i - 1] + c[i]);
    e[n] = c[n - 1] + 0.5 * (c[n - 1] - c[n - 2]);
    return e;
}

// Per seal column (or row) of one axis, from the grid's corner at 0.
AxisTaps axisTaps(const std::vector<double>& centres, const SealGrid& grid, bool& areaWeighted) {
    return geo::axisTaps(centres, edgesOf(centres), 0, grid.cellSize, grid.side, areaWeighted);
}

bool isFill(double v, bool hasFill, double fill) {
    // NaN is not equal to itself, so a NaN fill value needs its own test. With a numeric fill
    // value a NaN is not empty; it goes on to the range checks and is refused there.
    return hasFill && (std::isnan(fill) ? std::isnan(v) : v == fill);
}

}  // namespace

std::string notARegularFile(const std::filesystem::path& file) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // status() follows symbolic links, so a link to a regular file passes. The overload with an
    // error code does not throw on failure; it returns file_type::none and leaves the reason in
    // `ec`.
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
        case fs::file_type::none:
            return "cannot read it (" + ec.message() + ")";
        default:
            return "is not a regular file";
    }
}

ReservoirStates ReservoirStates::load(const std::filesystem::path& file, const SealGrid& grid, double durationYears,
                                      double takenBefore) {
    ReservoirStates s;
    s.file_ = file;
    s.cells_ = grid.side * grid.side;
    // Must come before the hash, which is the first step to read the contents: a FIFO could block
    // there and an endless device would never finish.
    if (const std::string what = notARegularFile(file); !what.empty()) throw StatesError(file.string() + ": " + what);
    try {
        // Hashing happens before the lock is taken, so several loads can hash side by side and
        // wait for each other just for the NetCDF part.
        s.digest_ = sha256DigestOfFile(file);
    } catch (const std::runtime_error& e) {
        throw StatesError(e.what());
    }
    // Declared before the reader, so it is destroyed after it: the nc_close in the reader's
    // destructor still runs under the lock. Swapping the two lines would close files outside it.
    std::lock_guard lock(netcdfMutex);
    const Reader reader(file);

    const std::size_t nt = reader.dimension("time"), ny = reader.dimension("y"), nx = reader.dimension("x");
    if (nx < 2 || ny < 2) reader.fail("the states grid needs at least 2 cells along x and y, not " +
                                      std::to_string(nx) + " x " + std::to_string(ny));
    if (nx * ny > maxCellsPerRecord) reader.fail("more than " + std::to_string(maxCellsPerRecord) + " cells per record");
    // Later code takes front() and back() of the times and builds the weights from record 0, so at
    // least one record must exist.
    if (nt == 0) reader.fail("no records (time has length 0)");
    // Bounded before anything is allocated: every record mapped onto the
    // seal grid, plus the time axis, the x and y axes and the buffers of one
    // record as read.
    {
        // Computed in double so that a huge record count cannot overflow the product. Each seal
        // cell holds two doubles per record, each states cell two doubles and one mark byte. With
        // 2 records, 16 seal cells and 4 x 4 states cells this is 512 + 80 + 272 = 864 bytes.
        const double cells = static_cast<double>(s.cells_), records = static_cast<double>(nt);
        const double mapped = records * cells * 2 * sizeof(double);
        const double read = (records + static_cast<double>(nx + ny)) * sizeof(double) +
                            static_cast<double>(nx * ny) * (2 * sizeof(double) + 1);
        s.memoryBytes_ = mapped + read;
        if (takenBefore + s.memoryBytes_ > statesMemoryBound) {
            const double all = takenBefore + s.memoryBytes_;
            std::string total = bytesText(all), bound = bytesText(statesMemoryBound);
            // 2147627476 bytes against a bound of 2147483648 would both print as "2 GiB", and the
            // message would contradict itself.
            if (total == bound) {  // just beyond it: the bytes tell them apart
                total = std::to_string(static_cast<std::uint64_t>(all)) + " bytes";
                bound = std::to_string(static_cast<std::uint64_t>(statesMemoryBound)) + " bytes (" + bound + ")";
            }
            reader.fail("the states would take " + total + " of memory, more than the " + bound +
                        " they may take: " + std::to_string(nt) + " records mapped onto " +
                        std::to_string(s.cells_) + " seal cells take " + bytesText(mapped) + ", plus " +
                        bytesText(read) + " read" +
                        (takenBefore > 0 ? ", plus " + bytesText(takenBefore) + " for the states files before it"
                                         : std::string()) +
                        "; keep fewer records" +
                        (s.memoryBytes_ <= statesMemoryBound ? " or fewer states files" : ""));
        }
    }
    s.nx_ = static_cast<int>(nx);
    s.ny_ = static_cast<int>(ny);

    s.timesDays_ = axis(reader, "time", nt, "days");
    // Coordinates from the grid's corner.
    std::vector<double> x = axis(reader, "x", nx, "m"), y = axis(reader, "y", ny, "m");
    // From here on x and y are measured from the seal grid's corner, so the coverage test, the
    // weights and the positions in messages share one frame. With x0 = 430000 a centre at 430050
    // becomes 50.
    if (grid.x0 != 0 || grid.y0 != 0) {
        for (double& v : x) v -= grid.x0;
        for (double& v : y) v -= grid.y0;
    }
    const int pressureVar = reader.variable("pressure", {"time", "y", "x"}, "MPa");
    const int saturationVar = reader.variable("co2_saturation", {"time", "y", "x"}, "1");

    // Records from the start of injection to the end of the run.
    const double endDays = durationYears * daysPerYear;
    if (s.timesDays_.front() > 0)
        reader.fail("time: the first record is at " + formatDouble(s.timesDays_.front()) +
                    " days, after the start of injection (0 days)");
    // The margin of a millionth of a day lets rounding in the file's times pass; at() holds the
    // last record for the sliver beyond it. A first record before day 0 is accepted.
    if (s.timesDays_.back() < endDays - 1e-6)
        reader.fail("time: the last record is at " + formatDouble(s.timesDays_.back()) + " days, before the end of the run (" +
                    formatDouble(durationYears) + " years = " + formatDouble(endDays) + " days)");

    // The states cells must cover the seal grid.
    const double extent = grid.side * grid.cellSize, tolerance = 1e-6 * extent;
    for (const auto& [name, c] : {std::pair{"x", &x}, std::pair{"y", &y}}) {
        const std::vector<double> e = edgesOf(*c);
        if (e.front() > tolerance || e.back() < extent - tolerance)
            reader.fail(std::string(name) + ": the states cells span " + formatDouble(e.front()) + " to " + formatDouble(e.back()) +
                        " m, which does not cover the seal grid's 0 to " + formatDouble(extent) + " m");
    }

    bool areaX = false, areaY = false;
    // Each axis chooses its rule by itself, so a states grid may be area-weighted along x and
    // bilinear along y. tx is indexed by seal column, ty by seal row.
    const AxisTaps tx = axisTaps(x, grid, areaX), ty = axisTaps(y, grid, areaY);
    s.mappingX_ = areaX ? "area-weighted" : "bilinear";
    s.mappingY_ = areaY ? "area-weighted" : "bilinear";
    // A mean over the axis, for description() alone; the weights come from the actual centres and
    // edges.
    s.spacingX_ = (x.back() - x.front()) / static_cast<double>(nx - 1);
    s.spacingY_ = (y.back() - y.front()) / static_cast<double>(ny - 1);

    double pressureFill = 0, saturationFill = 0;
    const bool pressureHasFill = reader.fillValue(pressureVar, pressureFill);
    const bool saturationHasFill = reader.fillValue(saturationVar, saturationFill);

    const std::size_t n = nx * ny;
    std::vector<double> p(n), sat(n);
    std::vector<char> noReservoir(n, 0);
    // Taps of every seal cell, fill-valued states cells left out and the
    // weights renormalised; built from the first record's fill pattern.
    std::vector<std::size_t> tapStart(static_cast<std::size_t>(s.cells_) + 1, 0);
    // The taps of the seal cells stand one after another: those of cell c run from tapStart[c] up
    // to, but not including, tapStart[c + 1]. That is why tapStart has one entry more than there
    // are cells.
    std::vector<Tap> taps;
    s.activity_.assign(static_cast<std::size_t>(s.cells_), 0.0);
    s.pressure_.assign(nt * static_cast<std::size_t>(s.cells_), 0.0);
    s.saturation_.assign(nt * static_cast<std::size_t>(s.cells_), 0.0);

    for (std::size_t k = 0; k < nt; ++k) {
        reader.record(pressureVar, "pressure", k, ny, nx, p);
        reader.record(saturationVar, "co2_saturation", k, ny, nx, sat);
        // Turns a states cell index back into its position: with nx = 4, cell 9 is column 1, row
        // 2.
        auto where = [&](std::size_t cell) {
            return " at time " + formatDouble(s.timesDays_[k]) + " days, x " + formatDouble(x[cell % nx]) + " m, y " +
                   formatDouble(y[cell / nx]) + " m";
        };
        for (std::size_t cell = 0; cell < n; ++cell) {
            const bool pFill = isFill(p[cell], pressureHasFill, pressureFill);
            const bool sFill = isFill(sat[cell], saturationHasFill, saturationFill);
            if (pFill != sFill)
                reader.fail(std::string(pFill ? "pressure" : "co2_saturation") + " is _FillValue and " +
                            (pFill ? "co2_saturation" : "pressure") + " is not" + where(cell));
            // The weights are built once, from the first record. If a later record emptied another
            // cell, its fill value would be averaged in as a pressure, so a changed pattern is
            // refused.
            if (k == 0) {
                noReservoir[cell] = pFill;
            } else if (noReservoir[cell] != pFill) {
                reader.fail("the cells marked _FillValue change between records: " +
                            std::string(pFill ? "no reservoir" : "reservoir") + where(cell) + " but " +
                            (pFill ? "reservoir" : "no reservoir") + " at time " + formatDouble(s.timesDays_[0]) + " days");
            }
            if (pFill) continue;
            // Written as a negated range so that NaN, which fails both comparisons, is refused
            // too. The saturation test below works the same way.
            if (!(p[cell] > 0 && p[cell] <= maxPressure))
                reader.fail("pressure " + formatDouble(p[cell]) + " MPa" + where(cell) + " is outside (0, " +
                            formatDouble(maxPressure) + "] MPa");
            if (!(sat[cell] >= 0 && sat[cell] <= 1))
                reader.fail("co2_saturation " + formatDouble(sat[cell]) + where(cell) + " is outside [0, 1]");
        }

        // Waits until the loop above has been through the whole first record, since noReservoir
        // must be complete before weights can leave cells out.
        if (k == 0) {
            for (int c = 0; c < s.cells_; ++c) {
                const std::size_t begin = taps.size();
                double sum = 0;
                for (const Tap& a : ty[static_cast<std::size_t>(c / grid.side)])
                    for (const Tap& b : tx[static_cast<std::size_t>(c % grid.side)]) {
                        // The weight of a states cell is the product of its row and column
                        // weights. With weights 0.75 and 0.25 on each axis the four products are
                        // 0.5625, 0.1875, 0.1875 and 0.0625; if the first cell is empty, the rest
                        // sum to 0.4375 and become 3/7, 3/7 and 1/7.
                        const std::size_t cell = static_cast<std::size_t>(a.cell) * nx + static_cast<std::size_t>(b.cell);
                        if (noReservoir[cell]) continue;
                        taps.push_back({static_cast<int>(cell), a.weight * b.weight});
                        sum += a.weight * b.weight;
                    }
                // A sum of 0 means nothing but empty cells carried weight. Skipping the division
                // avoids 0 / 0, and the cell stays inactive with both fields at 0.
                if (sum > 0) {
                    for (std::size_t i = begin; i < taps.size(); ++i) taps[i].weight /= sum;
                    s.activity_[static_cast<std::size_t>(c)] = 1.0;
                    ++s.activeCells_;
                }
                // Set for inactive cells as well, or the range of the next cell would start in the
                // wrong place.
                tapStart[static_cast<std::size_t>(c) + 1] = taps.size();
            }
            if (s.activeCells_ == 0)
                reader.fail("no reservoir under the seal: every states cell under the seal grid (0 to " +
                            formatDouble(extent) + " m along x and y) is _FillValue");
        }

        // Record k starts at k * cells_; at() computes the same offset.
        double* pressureOut = s.pressure_.data() + k * static_cast<std::size_t>(s.cells_);
        double* saturationOut = s.saturation_.data() + k * static_cast<std::size_t>(s.cells_);
        for (int c = 0; c < s.cells_; ++c) {
            double pc = 0, sc = 0;
            for (std::size_t i = tapStart[static_cast<std::size_t>(c)]; i < tapStart[static_cast<std::size_t>(c) + 1];
                 ++i) {
                pc += taps[i].weight * p[static_cast<std::size_t>(taps[i].cell)];
                sc += taps[i].weight * sat[static_cast<std::size_t>(taps[i].cell)];
            }
            pressureOut[c] = pc;
            saturationOut[c] = sc;
        }
        // The first record may lie before day 0. At least one cell is active by now, so the median
        // is never that of an empty list.
        if (k == 0) {
            std::vector<double> initial;
            for (int c = 0; c < s.cells_; ++c)
                if (s.activity_[static_cast<std::size_t>(c)] != 0) initial.push_back(pressureOut[c]);
            s.medianInitialPressure_ = median(std::move(initial));
        }
    }
    return s;
}

void ReservoirStates::at(double timeYears, double* pressure, double* saturation) const {
    const double t = timeYears * daysPerYear;
    const std::size_t last = timesDays_.size() - 1;
    // The record at or before t, and the fraction of the way to the next.
    std::size_t k = 0;
    double f = 0;
    // Sending the last time, and a file with one record, through this branch ensures that record k
    // + 1 exists wherever f is computed.
    if (t >= timesDays_[last]) {
        k = last;
    } else if (t > timesDays_[0]) {
        // upper_bound finds the first time after t, and the record before it is the one at or
        // before t. With times 0, 365.25 and 730.5 and t = 456.5625 it finds index 2, so k = 1 and
        // f = 91.3125 / 365.25 = 0.25.
        k = static_cast<std::size_t>(std::upper_bound(timesDays_.begin(), timesDays_.end(), t) - timesDays_.begin()) - 1;
        f = (t - timesDays_[k]) / (timesDays_[k + 1] - timesDays_[k]);
    }
    const std::size_t cells = static_cast<std::size_t>(cells_);
    const double* p0 = pressure_.data() + k * cells;
    const double* s0 = saturation_.data() + k * cells;
    // Gives a record's values bit for bit, and keeps the last record away from the code below,
    // which would read one record past the end of the arrays.
    if (f == 0) {
        std::copy_n(p0, cells, pressure);
        std::copy_n(s0, cells, saturation);
        return;
    }
    const double* p1 = p0 + cells;
    const double* s1 = s0 + cells;
    for (std::size_t c = 0; c < cells; ++c) {
        pressure[c] = (1 - f) * p0[c] + f * p1[c];
        saturation[c] = (1 - f) * s0[c] + f * s1[c];
    }
}

std::string ReservoirStates::description() const {
    std::string text = file_.string() + ": " + std::to_string(nx_) + " x " + std::to_string(ny_) + " cells of " +
                       formatDouble(spacingX_) + " x " + formatDouble(spacingY_) + " m (" + mappingX_;
    // The mapping is named once when both axes share it, else as "area-weighted in x, bilinear in
    // y".
    if (mappingY_ != mappingX_) text += " in x, " + mappingY_ + " in y";
    text += "), " + std::to_string(timesDays_.size()) + " records from " + formatDouble(timesDays_.front()) + " to " +
            formatDouble(timesDays_.back()) + " days, reservoir below " + std::to_string(activeCells_) + " of " +
            std::to_string(cells_) + " seal cells, " + digest_;
    return text;
}

}  // namespace host
