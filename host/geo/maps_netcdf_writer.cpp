/*
 * Writes maps over time on one regular grid into a compressed netCDF-4 file with CF metadata. The
 * input is checked first, then all dimensions, variables and attributes are defined, and only then
 * are the values written. The ids made while defining travel in a Layout, where -1 marks an
 * optional variable that was left out, and the later steps consult it before they refer to one.
 * The grid counts its rows from the south while the file stores them from the north, so
 * coordinates, mask and fields all have to make the same turn. Failed library calls go through
 * Output and end as a WriteError.
 */
#include "host/geo/maps_netcdf_writer.h"

#include <netcdf.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "host/geo/crs.h"
#include "host/geo/netcdf_file.h"

namespace host::geo {

namespace {

// Handed to NetcdfFile as its way to fail, so that errors of the shared file class reach the
// caller as WriteError, the type checkShapes throws too.
[[noreturn]] void throwWriteError(const std::string& text) { throw WriteError(text); }

// A map file being written; every failure names the file.
class Output {
public:
    explicit Output(const std::string& name) : nc_(name, NetcdfFile::Mode::create, throwWriteError) {}

    // The second argument completes the sentence "cannot write ...", so callers pass a noun phrase
    // such as "variable time".
    void check(int status, const std::string& what) const { nc_.check(status, "cannot write " + what); }
    // Stores exactly the characters of the value, without a terminating zero; readers take the
    // length from the attribute.
    void text(int var, const char* att, const std::string& value) const {
        check(nc_put_att_text(id(), var, att, value.size(), value.c_str()), std::string("attribute ") + att);
    }
    void number(int var, const char* att, double value) const {
        check(nc_put_att_double(id(), var, att, NC_DOUBLE, 1, &value), std::string("attribute ") + att);
    }
    int dim(const char* n, std::size_t length) const {
        int d = 0;
        check(nc_def_dim(id(), n, length, &d), std::string("dimension ") + n);
        return d;
    }
    // An empty list of dimensions defines a scalar, which is how the crs variable is made.
    // Otherwise the slowest varying dimension comes first.
    int var(const std::string& n, nc_type type, const std::vector<int>& dims) const {
        int v = 0;
        check(nc_def_var(id(), n.c_str(), type, static_cast<int>(dims.size()), dims.data(), &v), "variable " + n);
        return v;
    }
    void close() { nc_.close(); }
    int id() const { return nc_.id(); }

private:
    NetcdfFile nc_;
};

// GDAL's order: left edge, cell width, 0, top edge, 0, negative cell height. The top is y0 plus
// all rows, 5800000 + 3 * 100 = 5800300 for three rows of 100. 17 significant digits bring a
// double back unchanged, and four such numbers of at most 24 characters fit the buffer easily.
std::string geoTransform(const GridFrame& g) {
    char text[200];
    std::snprintf(text, sizeof text, "%.17g %.17g 0 %.17g 0 %.17g", g.x0, g.cellSize, g.y0 + g.ny * g.cellSize, -g.cellSize);
    return text;
}

// The activity, the fields and the auxiliary time coordinate have the
// grid's cells and the axis' times.
void checkShapes(const std::string& file, const GridFrame& grid, const TimeAxis& times,
                 const std::vector<MapField>& fields, const std::vector<unsigned char>& active) {
    // Runs before the file is created, so refused input neither leaves a partial file nor replaces
    // an existing one. The writing loops depend on it: they index activity and values by the
    // grid's cell count without checking again. An empty activity is allowed and means that all
    // cells are active.
    const std::size_t cells = static_cast<std::size_t>(grid.cells()), nt = times.values.size();
    if (!active.empty() && active.size() != cells)
        throw WriteError(file + ": the activity has " + std::to_string(active.size()) + " cells, not " + std::to_string(cells));
    for (const MapField& f : fields) {
        if (f.values.size() != nt)
            throw WriteError(file + ": field " + f.name + " has " + std::to_string(f.values.size()) + " times, not " +
                             std::to_string(nt));
        for (const auto& v : f.values)
            if (v.size() != cells)
                throw WriteError(file + ": field " + f.name + " has " + std::to_string(v.size()) + " cells, not " +
                                 std::to_string(cells));
    }
    if (!times.auxiliaryName.empty() && times.auxiliary.size() != nt)
        throw WriteError(file + ": " + times.auxiliaryName + " has " + std::to_string(times.auxiliary.size()) +
                         " times, not " + std::to_string(nt));
}

// The file's variables, defined before any value is written.
struct Layout {
    int dt = -1, dy = -1, dx = -1;
    int vt = -1, vy = -1, vx = -1, vaux = -1, vcrs = -1, vactive = -1;
    std::vector<int> fields;
};

// The time axis' attributes and its auxiliary coordinate.
void defineTime(const Output& out, const TimeAxis& times, Layout& l) {
    out.text(l.vt, "units", times.units);
    out.text(l.vt, "long_name", times.longName);
    out.text(l.vt, "axis", "T");
    // Only times with a calendar are marked as CF time. Plain elapsed times, such as 1, 10 and 50
    // in "years", keep just their units and long name.
    if (!times.calendar.empty()) {
        out.text(l.vt, "standard_name", "time");
        out.text(l.vt, "calendar", times.calendar);
    }
    // Leaves vaux at -1, so the fields get no coordinates attribute and no auxiliary values are
    // written.
    if (times.auxiliaryName.empty()) return;
    l.vaux = out.var(times.auxiliaryName, NC_DOUBLE, {l.dt});
    out.text(l.vaux, "units", times.auxiliaryUnits);
    out.text(l.vaux, "long_name", times.auxiliaryLongName);
}

// These names and units are how CF readers recognise the horizontal axes. The values are cell
// centres, in contrast to the edges in the GeoTransform.
void defineAxes(const Output& out, const Crs& crs, Layout& l) {
    const bool projected = !crs.geographic;
    out.text(l.vy, "standard_name", projected ? "projection_y_coordinate" : "latitude");
    out.text(l.vx, "standard_name", projected ? "projection_x_coordinate" : "longitude");
    out.text(l.vy, "long_name", "y of the cell centre");
    out.text(l.vx, "long_name", "x of the cell centre");
    out.text(l.vy, "units", projected ? "m" : "degrees_north");
    out.text(l.vx, "units", projected ? "m" : "degrees_east");
    out.text(l.vy, "axis", "Y");
    out.text(l.vx, "axis", "X");
}

// The `crs` grid mapping variable, where the grid has a CRS.
void defineCrs(const Output& out, const GridFrame& grid, const Crs& crs, Layout& l) {
    if (crs.wkt2.empty()) return;
    l.vcrs = out.var("crs", NC_INT, {});
    const CfGridMapping cf = cfGridMapping(grid.crs);
    // A projection may have no CF name. The CRS is then still described by the WKT below.
    if (!cf.name.empty()) out.text(l.vcrs, "grid_mapping_name", cf.name);
    for (const auto& [name, value] : cf.parameters) out.number(l.vcrs, name.c_str(), value);
    out.text(l.vcrs, "crs_wkt", crs.wkt2);
    // CF readers look for crs_wkt, while GDAL also knows spatial_ref and GeoTransform. The two
    // texts are different WKT versions of the same CRS.
    out.text(l.vcrs, "spatial_ref", crs.wkt1);
    out.text(l.vcrs, "GeoTransform", geoTransform(grid));
    out.text(l.vcrs, "long_name", "coordinate reference system");
}

// Serves both as the declared _FillValue and as the value written to inactive cells. The two have
// to agree, or readers would not take those cells as missing. Its type must be that of the field
// variables, double.
constexpr double fill = std::numeric_limits<double>::quiet_NaN();

// Needs vaux and vcrs settled, as the references to them are written here; hence its place after
// defineTime and defineCrs.
void defineFields(const Output& out, const GridFrame& grid, const TimeAxis& times, const std::vector<MapField>& fields,
                  Layout& l) {
    for (const MapField& f : fields) {
        const int v = out.var(f.name, NC_DOUBLE, {l.dt, l.dy, l.dx});
        // One chunk is the whole map of one time. Reading a map then unpacks a single chunk, and
        // writeFields fills exactly one with each call.
        const std::size_t chunk[3] = {1, static_cast<std::size_t>(grid.ny), static_cast<std::size_t>(grid.nx)};
        out.check(nc_def_var_chunking(out.id(), v, NC_CHUNKED, chunk), "the chunking of " + f.name);
        // Byte shuffling on, deflate on, level 1. Shuffling puts bytes of equal significance side
        // by side, which helps doubles compress even at the fastest level.
        out.check(nc_def_var_deflate(out.id(), v, 1, 1, 1), "the compression of " + f.name);
        out.check(nc_def_var_fill(out.id(), v, NC_FILL, &fill), "the _FillValue of " + f.name);
        out.text(v, "long_name", f.longName);
        out.text(v, "units", f.units);
        if (!f.standardName.empty()) out.text(v, "standard_name", f.standardName);
        if (!f.comment.empty()) out.text(v, "comment", f.comment);
        if (l.vaux >= 0) out.text(v, "coordinates", times.auxiliaryName);
        if (l.vcrs >= 0) out.text(v, "grid_mapping", "crs");
        l.fields.push_back(v);
    }
}

void defineActive(const Output& out, const std::string& activeVariable, Layout& l) {
    if (activeVariable.empty()) return;
    l.vactive = out.var(activeVariable, NC_BYTE, {l.dy, l.dx});
    out.text(l.vactive, "long_name", "1 where the seal cell is modelled, 0 where it is inactive");
    out.text(l.vactive, "units", "1");
    // CF wants flag_values in the type of the variable they describe, here NC_BYTE, hence signed
    // char and a call of its own. Their order matches the words in flag_meanings: 0 inactive, 1
    // active.
    const signed char flags[2] = {0, 1};
    out.check(nc_put_att_schar(out.id(), l.vactive, "flag_values", NC_BYTE, 2, flags), "attribute flag_values");
    out.text(l.vactive, "flag_meanings", "inactive active");
    if (l.vcrs >= 0) out.text(l.vactive, "grid_mapping", "crs");
}

Layout define(const Output& out, const GridFrame& grid, const TimeAxis& times, const std::vector<MapField>& fields,
              const Crs& crs, const std::vector<GlobalAttribute>& attributes, const std::string& activeVariable) {
    out.text(NC_GLOBAL, "Conventions", "CF-1.8");
    // Written after Conventions, so a caller's attribute of that name replaces the default.
    for (const GlobalAttribute& a : attributes) out.text(NC_GLOBAL, a.name.c_str(), a.value);
    Layout l;
    // An empty time axis gives length 0, which netCDF reads as NC_UNLIMITED: time becomes an
    // unlimited dimension without records.
    l.dt = out.dim("time", times.values.size());
    l.dy = out.dim("y", static_cast<std::size_t>(grid.ny));
    l.dx = out.dim("x", static_cast<std::size_t>(grid.nx));
    l.vt = out.var("time", NC_DOUBLE, {l.dt});
    l.vy = out.var("y", NC_DOUBLE, {l.dy});
    l.vx = out.var("x", NC_DOUBLE, {l.dx});
    defineTime(out, times, l);
    defineAxes(out, crs, l);
    defineCrs(out, grid, crs, l);
    defineFields(out, grid, times, fields, l);
    defineActive(out, activeVariable, l);
    // Ends the define mode, so problems with the definitions surface here and not at the first
    // value written.
    out.check(nc_enddef(out.id()), "its header");
    return l;
}

// The coordinates: rows from north to south, as the GeoTransform has them.
void writeCoordinates(const Output& out, const GridFrame& grid, const TimeAxis& times, const Layout& l) {
    const std::size_t nt = times.values.size();
    // One buffer serves both axes, so it takes the longer of the two; each write reads only as
    // many values as its dimension has.
    std::vector<double> axis(static_cast<std::size_t>(std::max(grid.nx, grid.ny)));
    // Row i of the file is row ny - 1 - i of the grid. With y0 = 5800000 and three rows of 100, i
    // = 0 gives 5800000 + 2.5 * 100 = 5800250, the northernmost centre.
    for (int i = 0; i < grid.ny; ++i) axis[static_cast<std::size_t>(i)] = grid.y0 + (grid.ny - 1 - i + 0.5) * grid.cellSize;
    out.check(nc_put_var_double(out.id(), l.vy, axis.data()), "y");
    for (int i = 0; i < grid.nx; ++i) axis[static_cast<std::size_t>(i)] = grid.x0 + (i + 0.5) * grid.cellSize;
    out.check(nc_put_var_double(out.id(), l.vx, axis.data()), "x");
    // Without times there is nothing to write, and the data pointer of an empty vector may be
    // null.
    if (nt) out.check(nc_put_var_double(out.id(), l.vt, times.values.data()), "time");
    if (l.vaux >= 0 && nt) out.check(nc_put_var_double(out.id(), l.vaux, times.auxiliary.data()), times.auxiliaryName);
    if (l.vcrs >= 0) {
        const int zero = 0;
        out.check(nc_put_var_int(out.id(), l.vcrs, &zero), "crs");
    }
}

// The file's row of cell c: rows from north to south.
std::size_t fileCell(const GridFrame& grid, std::size_t c) {
    const std::size_t nx = static_cast<std::size_t>(grid.nx), ny = static_cast<std::size_t>(grid.ny);
    return (ny - 1 - c / nx) * nx + c % nx;
}

void writeActive(const Output& out, const GridFrame& grid, const std::vector<unsigned char>& active,
                 const std::string& activeVariable, const Layout& l) {
    if (l.vactive < 0) return;
    const std::size_t cells = static_cast<std::size_t>(grid.cells());
    std::vector<signed char> mask(cells);
    // Any nonzero activity is stored as 1, so the file holds only the two declared flag values. An
    // empty activity gives a mask of ones.
    for (std::size_t c = 0; c < cells; ++c)
        mask[fileCell(grid, c)] = static_cast<signed char>(active.empty() || active[c] ? 1 : 0);
    out.check(nc_put_var_schar(out.id(), l.vactive, mask.data()), activeVariable);
}

void writeFields(const Output& out, const GridFrame& grid, const std::vector<MapField>& fields,
                 const std::vector<unsigned char>& active, const Layout& l) {
    const std::size_t cells = static_cast<std::size_t>(grid.cells());
    // Reused for all maps. Nothing is left over from the one before, as the loop below sets every
    // cell, inactive ones to the fill value.
    std::vector<double> record(cells);
    for (std::size_t f = 0; f < fields.size(); ++f)
        for (std::size_t k = 0; k < fields[f].values.size(); ++k) {
            const std::vector<double>& v = fields[f].values[k];
            // A NaN among the values of an active cell looks the same in the file as an inactive
            // cell; only the mask variable, if written, tells them apart.
            for (std::size_t c = 0; c < cells; ++c) record[fileCell(grid, c)] = active.empty() || active[c] ? v[c] : fill;
            // Selects the block of time k: one step of time over the full y and x. The order of
            // the three entries is that of the variable's dimensions.
            const std::size_t start[3] = {k, 0, 0};
            const std::size_t count[3] = {1, static_cast<std::size_t>(grid.ny), static_cast<std::size_t>(grid.nx)};
            out.check(nc_put_vara_double(out.id(), l.fields[f], start, count, record.data()),
                      fields[f].name + " at time " + std::to_string(k));
        }
}

}  // namespace

void writeMapsNetcdf(const std::filesystem::path& path, const GridFrame& grid, const TimeAxis& times,
                     const std::vector<MapField>& fields, const std::vector<unsigned char>& active,
                     const std::vector<GlobalAttribute>& attributes, const std::string& activeVariable) {
    const std::string file = path.string();
    checkShapes(file, grid, times, fields, active);
    // Resolved before Output creates the file. An empty CRS is legal and gives a file without the
    // crs variable.
    const Crs crs = grid.crs.empty() ? Crs{} : normaliseCrs(grid.crs);
    Output out(file);
    const Layout l = define(out, grid, times, fields, crs, attributes, activeVariable);
    writeCoordinates(out, grid, times, l);
    writeActive(out, grid, active, activeVariable, l);
    writeFields(out, grid, fields, active, l);
    // Closing makes the library write out what it still buffers, so the file is complete only
    // after this. It is done here and not left to the destructor, to keep it part of the normal
    // course of writing.
    out.close();
}

}  // namespace host::geo
