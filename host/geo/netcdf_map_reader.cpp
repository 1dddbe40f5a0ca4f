/*
 * Reads one map from a NetCDF file into a Raster, refusing grids that are uneven, rotated or
 * sheared. File walks a classic header with ClassicHeader, then opens the file and holds the
 * NetCDF lock until readNetcdfMap returns. readValues picks the variable and fills the raster's
 * size and stored values, which markNoDataAndUnpack then changes in place, so it must run second.
 * readGridMapping adds the CRS, while the position comes from the cell-centre axes and not from
 * the GeoTransform.
 */
#include <netcdf.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "host/geo/crs.h"
#include "host/geo/map_checks.h"
#include "host/geo/map_reader.h"
#include "host/geo/netcdf_file.h"

namespace host::geo {

namespace {

using detail::refuse;

// The NetCDF library allocates what a classic file's header announces
// (dimensions, attributes, variables, their lengths) before it checks that
// the file holds them: a few corrupt bytes can ask for gigabytes.  This
// walks the header first and refuses any count the rest of the file cannot
// hold.  NetCDF-4 (HDF5) files are left to the library.
class ClassicHeader {
public:
    ClassicHeader(const std::string& file, std::ifstream& in, std::uint64_t size) : file_(file), in_(in), size_(size) {}

    void check() {
        char magic[4];
        read(magic, 4);
        version_ = magic[3];
        // The three versions differ in field widths: 5 has 8-byte counts and sizes, 2 and 5 have
        // 8-byte data offsets, and the rest are 4 bytes. Any other version byte ends the walk and
        // leaves the file to the library.
        if (version_ != 1 && version_ != 2 && version_ != 5) return;
        wide(version_ == 5);  // numrecs
        list(0x0A, [&] {      // dimensions
            name();
            wide(version_ == 5);
        });
        attributes();
        list(0x0B, [&] {  // variables
            name();
            const std::uint64_t dims = count(version_ == 5 ? 8 : 4);
            // count() has already held dims to the bytes left in the file, so this product cannot
            // overflow.
            skip(dims * (version_ == 5 ? 8 : 4));
            attributes();
            word();                  // type
            wide(version_ == 5);     // vsize
            wide(version_ != 1);     // begin
        });
    }

private:
    [[noreturn]] void corrupt(const std::string& what) const {
        detail::refuse(file_, "is truncated or corrupt: its NetCDF header " + what);
    }
    void read(char* into, std::size_t n) {
        if (!in_.read(into, static_cast<std::streamsize>(n))) corrupt("ends early");
        at_ += n;
    }
    // Classic headers are big-endian: the bytes 00 00 01 02 give 258. n must not exceed the 8
    // bytes of b.
    std::uint64_t unsignedOf(std::size_t n) {
        unsigned char b[8];
        read(reinterpret_cast<char*>(b), n);
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i) v = v << 8 | b[i];
        return v;
    }
    std::uint64_t word() { return unsignedOf(4); }
    std::uint64_t wide(bool eight) { return unsignedOf(eight ? 8 : 4); }
    // A count of elements of at least `each` bytes that the file must hold.
    std::uint64_t count(std::uint64_t each) {
        const std::uint64_t n = wide(version_ == 5);
        // Dividing the bytes left avoids the overflow that n * each could have. With 100 bytes
        // left and 8 bytes each, 12 entries pass and 13 are refused.
        if (n > (size_ - at_) / each) corrupt("announces " + std::to_string(n) + " entries that the file cannot hold");
        return n;
    }
    // Seeking past the end need not fail by itself, so the length is tested first. Padding can
    // carry n past the end even after count() accepted the entries.
    void skip(std::uint64_t n) {
        if (n > size_ - at_) corrupt("ends early");
        in_.seekg(static_cast<std::streamoff>(n), std::ios::cur);
        at_ += n;
    }
    // Names are padded to a multiple of 4 bytes: 5 characters take up 8.
    void name() { skip((count(1) + 3) / 4 * 4); }
    template <class F>
    void list(std::uint64_t tag, F element) {
        // An empty list is stored as tag 0 with count 0. Otherwise n is at most a quarter of the
        // bytes left, which bounds the loop below however large the announced count.
        const std::uint64_t t = word();
        const std::uint64_t n = count(4);
        if (t == 0 && n == 0) return;
        if (t != tag) corrupt("has a list of unknown kind " + std::to_string(t));
        for (std::uint64_t i = 0; i < n; ++i) element();
    }
    void attributes() {
        list(0x0C, [&] {
            name();
            const std::uint64_t type = word();
            // Bytes per value, indexed by the type code. The range test below must come before the
            // lookup: it keeps the index inside the table and keeps code 0 from making count()
            // divide by zero. Three 2-byte values take 6 bytes, padded to 8.
            static const std::uint64_t sizes[] = {0, 1, 1, 2, 4, 4, 8, 1, 2, 4, 8, 8};
            if (type < 1 || type > 11) corrupt("has an attribute of unknown type " + std::to_string(type));
            skip((count(sizes[type]) * sizes[type] + 3) / 4 * 4);
        });
    }

    std::string file_;
    std::ifstream& in_;
    std::uint64_t size_;
    std::uint64_t at_ = 0;
    char version_ = 0;
};

void checkClassicHeader(const std::string& file) {
    std::error_code ec;
    const std::uint64_t size = std::filesystem::file_size(file, ec);
    std::ifstream in(file, std::ios::binary);
    if (ec || !in) detail::refuse(file, "cannot open it");
    char magic[3] = {};
    // Files that do not start with CDF, or are shorter than 3 bytes, go on to the library, which
    // decides whether it can read them.
    if (!in.read(magic, 3) || std::string(magic, 3) != "CDF") return;
    // ClassicHeader counts its position from 0, so the stream has to be back at the first byte.
    in.seekg(0);
    ClassicHeader(file, in, size).check();
}

[[noreturn]] void throwMapError(const std::string& text) { throw MapError(text); }

// A map file open for reading, its header checked first; every failure
// names the file.
class File {
public:
    // checked() runs while the argument is evaluated, so a bad header is refused before the lock
    // is taken and before the library sees the file.
    explicit File(const std::string& name) : nc_(checked(name), NetcdfFile::Mode::read, throwMapError) {}

    int id() const { return nc_.id(); }
    void check(int status, const std::string& what) const { nc_.check(status, "reading " + what); }
    std::string text(int var, const char* att) const { return nc_.textAttribute(var, att); }
    // Reads an attribute that holds exactly one number. When it is absent, text or a list, the
    // result is false and v keeps the default the caller gave it.
    bool number(int var, const char* att, double& v) const {
        std::size_t length = 0;
        nc_type type = NC_NAT;
        if (nc_inq_att(id(), var, att, &type, &length) != NC_NOERR || length != 1 || type == NC_CHAR || type == NC_STRING)
            return false;
        check(nc_get_att_double(id(), var, att, &v), att);
        return true;
    }
    std::string varName(int var) const {
        char n[NC_MAX_NAME + 1] = {};
        check(nc_inq_varname(id(), var, n), "a variable's name");
        return n;
    }
    std::string dimName(int dim) const {
        char n[NC_MAX_NAME + 1] = {};
        check(nc_inq_dimname(id(), dim, n), "a dimension's name");
        return n;
    }
    std::size_t dimLength(int dim) const {
        std::size_t n = 0;
        check(nc_inq_dimlen(id(), dim, &n), "a dimension's length");
        return n;
    }
    std::vector<int> dims(int var) const {
        int count = 0;
        check(nc_inq_varndims(id(), var, &count), "a variable's dimensions");
        std::vector<int> d(static_cast<std::size_t>(count));
        // A scalar variable, as grid mappings often are, has no dimensions to ask for and gives an
        // empty list.
        if (count) check(nc_inq_vardimid(id(), var, d.data()), "a variable's dimensions");
        return d;
    }
    bool numeric(int var) const {
        nc_type type = NC_NAT;
        check(nc_inq_vartype(id(), var, &type), "a variable's type");
        // Codes above NC_UINT64 include user-defined types, which have no plain conversion to
        // double.
        return type != NC_CHAR && type != NC_STRING && type <= NC_UINT64;
    }

private:
    static const std::string& checked(const std::string& name) {
        checkClassicHeader(name);
        return name;
    }

    NetcdfFile nc_;
};

// The variable to read: the named one, or the only variable over two or
// more dimensions that is not a coordinate variable.
int mapVariable(const File& f, const std::string& file, const std::string& name) {
    // A named variable is only looked up here; readValues tests its type and shape afterwards.
    if (!name.empty()) {
        int var = 0;
        if (nc_inq_varid(f.id(), name.c_str(), &var) != NC_NOERR) refuse(file, "has no variable \"" + name + "\"");
        return var;
    }
    int count = 0;
    f.check(nc_inq_nvars(f.id(), &count), "the variables");
    std::vector<int> found;
    std::string names;
    for (int v = 0; v < count; ++v) {
        const std::vector<int> d = f.dims(v);
        // Scalars and one-dimensional coordinate variables drop out here. A numeric mask or bounds
        // variable over two dimensions still counts as a map, so a file holding one beside the map
        // needs the name given.
        if (d.size() < 2 || !f.numeric(v)) continue;
        found.push_back(v);
        names += (names.empty() ? "" : ", ") + f.varName(v);
    }
    if (found.empty()) refuse(file, "has no variable over (y, x) to read as a map");
    if (found.size() > 1) refuse(file, "holds several maps (" + names + "): name the one to read");
    return found.front();
}

// Centres of a coordinate variable, evenly spaced.
std::vector<double> axis(const File& f, const std::string& file, int dim) {
    const std::string name = f.dimName(dim);
    const std::size_t n = f.dimLength(dim);
    int var = 0;
    if (nc_inq_varid(f.id(), name.c_str(), &var) != NC_NOERR || f.dims(var).size() != 1)
        refuse(file, "dimension " + name + " has no coordinate variable");
    if (n < 2) refuse(file, "dimension " + name + " needs at least 2 cells to give the cell size, not " + std::to_string(n));
    std::vector<double> c(n);
    f.check(nc_get_var_double(f.id(), var, c.data()), name);
    // The average step from end to end is the measure for each gap. Centres 0, 100, 201 give
    // 100.5, so the first gap is off by 0.5, far above the tolerance of about 0.0001, and the axis
    // is refused. The test for n < 2 above keeps the divisor from being 0.
    const double step = (c.back() - c.front()) / static_cast<double>(n - 1);
    for (std::size_t i = 0; i < n; ++i) {
        // A non-finite end value makes step non-finite too, and the spacing test is then false, so
        // the loop runs on until this test names the bad index.
        if (!std::isfinite(c[i])) refuse(file, name + "[" + std::to_string(i) + "] is not finite");
        if (i > 0 && std::abs((c[i] - c[i - 1]) - step) > 1e-6 * std::abs(step))
            refuse(file, name + " is not evenly spaced (step " + std::to_string(c[i] - c[i - 1]) + " at index " +
                             std::to_string(i) + ", " + std::to_string(step) + " on average): regrid it first");
    }
    // Equal values pass the loop, as every gap matches a step of 0, but they give the cells no
    // width.
    if (step == 0) refuse(file, name + " does not change");
    return c;
}

// The CRS of a grid-mapping variable that states it by CF parameters alone.
std::string crsOfParameters(const File& f, const std::string& file, int crsVar, const std::string& mapping) {
    const std::string name = f.text(crsVar, "grid_mapping_name");
    if (name.empty())
        refuse(file, "its grid_mapping variable " + mapping +
                         " has neither crs_wkt, spatial_ref nor grid_mapping_name: add the CRS as WKT");
    int count = 0;
    f.check(nc_inq_varnatts(f.id(), crsVar, &count), "the attributes of " + mapping);
    std::vector<std::pair<std::string, std::vector<double>>> parameters;
    for (int a = 0; a < count; ++a) {
        char att[NC_MAX_NAME + 1] = {};
        f.check(nc_inq_attname(f.id(), crsVar, a, att), "an attribute of " + mapping);
        nc_type type = NC_NAT;
        std::size_t length = 0;
        f.check(nc_inq_att(f.id(), crsVar, att, &type, &length), att);
        // Text attributes and lists of more than 16 values are passed over. The rest are kept as
        // lists because one parameter may hold several numbers, as standard_parallel does with
        // two.
        if (type == NC_CHAR || type == NC_STRING || length == 0 || length > 16) continue;
        std::vector<double> values(length);
        f.check(nc_get_att_double(f.id(), crsVar, att, values.data()), att);
        parameters.emplace_back(att, std::move(values));
    }
    try {
        return cfGridMappingCrs(name, parameters);
    } catch (const CrsError& e) {
        // The CRS error becomes a map refusal, so the message names the file and the grid mapping.
        refuse(file, "its grid_mapping variable " + mapping + ": " + e.what());
    }
}

// The variable's values as they stand in the file, over its last two
// dimensions (every other of length 1), with their axes.
struct MapValues {
    int var = 0, xDim = 0, yDim = 0;
    std::string name;
    std::vector<double> x, y;
};

MapValues readValues(const File& f, Raster& r, const MapLimits& limits, const std::string& variable) {
    MapValues m;
    m.var = mapVariable(f, r.file, variable);
    m.name = f.varName(m.var);
    const std::vector<int> d = f.dims(m.var);
    if (d.size() < 2 || !f.numeric(m.var)) refuse(r.file, "variable " + m.name + " is not a numeric map over (y, x)");
    // Leading dimensions, such as a single time, are accepted only with length 1, so the last two
    // alone decide the number of values.
    for (std::size_t i = 0; i + 2 < d.size(); ++i)
        if (f.dimLength(d[i]) != 1)
            refuse(r.file, "variable " + m.name + " has " + std::to_string(f.dimLength(d[i])) + " entries along " +
                               f.dimName(d[i]) + "; a map has one");
    m.yDim = d[d.size() - 2];
    m.xDim = d[d.size() - 1];
    // The size is held against the limits before axis() and the resizes below allocate memory for
    // it.
    detail::checkSize(r.file, static_cast<long long>(f.dimLength(m.xDim)), static_cast<long long>(f.dimLength(m.yDim)), limits);
    m.x = axis(f, r.file, m.xDim);
    m.y = axis(f, r.file, m.yDim);
    r.width = static_cast<int>(m.x.size());
    r.height = static_cast<int>(m.y.size());
    const std::size_t n = m.x.size() * m.y.size();
    r.values.resize(n);
    r.noData.assign(n, 0);
    // One block covers the whole map. For a variable over (time 1, y 3, x 4), start is 0, 0, 0 and
    // count is 1, 3, 4; the 12 values arrive row by row with x varying fastest.
    std::vector<std::size_t> start(d.size(), 0), count(d.size(), 1);
    count[d.size() - 2] = m.y.size();
    count[d.size() - 1] = m.x.size();
    f.check(nc_get_vara_double(f.id(), m.var, start.data(), count.data(), r.values.data()), m.name);
    return m;
}

// Cells of _FillValue or missing_value have no data; the others are
// unpacked (value * scale_factor + add_offset).
void markNoDataAndUnpack(const File& f, int var, Raster& r) {
    // These defaults survive when an attribute is absent, so a variable with only a scale_factor
    // is shifted by 0 and one with only an add_offset is scaled by 1.
    double fill = 0, missing = 0, scale = 1, offset = 0;
    const bool hasFill = f.number(var, "_FillValue", fill), hasMissing = f.number(var, "missing_value", missing);
    const bool scaled = f.number(var, "scale_factor", scale);
    const bool shifted = f.number(var, "add_offset", offset);
    const bool packed = scaled || shifted;
    // NaN does not equal itself, so a NaN fill value needs the second test.
    auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    for (std::size_t i = 0; i < r.values.size(); ++i) {
        double& v = r.values[i];
        // The comparison uses the number as stored, so it must come before unpacking. With fill
        // -9999, scale 0.1 and offset 5, a stored 20 becomes 7, while -9999 is marked and keeps
        // its value.
        if ((hasFill && same(v, fill)) || (hasMissing && same(v, missing))) {
            r.noData[i] = 1;
        } else if (packed) {
            v = v * scale + offset;
        }
    }
}

// The CRS of the variable's grid_mapping, if it names one; a rotated or
// sheared GeoTransform is refused.
void readGridMapping(const File& f, const std::string& name, int var, Raster& r) {
    const std::string mapping = f.text(var, "grid_mapping");
    // Without a grid mapping r.crs is left as it was, and the map is still read.
    if (mapping.empty()) return;
    int crsVar = 0;
    if (nc_inq_varid(f.id(), mapping.c_str(), &crsVar) != NC_NOERR)
        refuse(r.file, "variable " + name + " names the grid_mapping \"" + mapping + "\", which the file lacks");
    r.crs = f.text(crsVar, "crs_wkt");
    if (r.crs.empty()) r.crs = f.text(crsVar, "spatial_ref");
    // The CF parameters are used only when both WKT attributes are empty; crsOfParameters refuses
    // the file if they do not name a mapping either.
    if (r.crs.empty()) r.crs = crsOfParameters(f, r.file, crsVar, mapping);
    const std::string transform = f.text(crsVar, "GeoTransform");
    double gt[6];
    // Only the two rotation terms matter here. They are looked at after all six numbers have
    // parsed, so a missing or shorter GeoTransform passes without gt being read.
    if (std::sscanf(transform.c_str(), "%lf %lf %lf %lf %lf %lf", &gt[0], &gt[1], &gt[2], &gt[3], &gt[4], &gt[5]) == 6 &&
        (gt[2] != 0 || gt[4] != 0))
        refuse(r.file, "the grid is rotated or sheared (GeoTransform \"" + transform +
                           "\"): warp it north-up first, e.g. with gdalwarp");
}

}  // namespace

Raster readNetcdfMap(const std::filesystem::path& path, const MapLimits& limits, const std::string& variable) {
    Raster r;
    // Set before anything else, because the refusals in the helpers take the file's name from
    // here.
    r.file = path.string();
    const File f(r.file);
    const MapValues m = readValues(f, r, limits, variable);
    markNoDataAndUnpack(f, m.var, r);
    r.units = f.text(m.var, "units");
    readGridMapping(f, m.name, m.var, r);
    // x centres 50, 150, 250 give dx 100 and a left edge at 0; y centres 950, 850 give dy -100 and
    // a first edge at 1000. axis() has ensured at least two centres, so neither divisor is 0.
    const double dx = (m.x.back() - m.x.front()) / static_cast<double>(m.x.size() - 1);
    const double dy = (m.y.back() - m.y.front()) / static_cast<double>(m.y.size() - 1);
    // Only the columns have a required direction. Rows may run either way, and the sign of dy
    // carries that on to place().
    if (dx < 0) refuse(r.file, f.dimName(m.xDim) + " descends: its columns must run west to east");
    // Row 0 is the first y value: the corner is half a cell before it.
    const double g[6] = {m.x.front() - 0.5 * dx, dx, 0, m.y.front() - 0.5 * dy, 0, dy};
    detail::place(r, g);
    return r;
}

}  // namespace host::geo
