#include "host/geo/maps_netcdf_writer.h"

#include <netcdf.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

#include "host/geo/crs.h"
#include "host/geo/netcdf_lock.h"

namespace host::geo {

namespace {

class Output {
public:
    explicit Output(std::string name) : name_(std::move(name)) {
        check(nc_create(name_.c_str(), NC_CLOBBER | NC_NETCDF4, &id_), "it");
    }
    ~Output() {
        if (id_ >= 0) nc_close(id_);
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    void check(int status, const std::string& what) const {
        if (status != NC_NOERR) throw WriteError(name_ + ": cannot write " + what + ": " + nc_strerror(status));
    }
    void text(int var, const char* att, const std::string& value) const {
        check(nc_put_att_text(id_, var, att, value.size(), value.c_str()), std::string("attribute ") + att);
    }
    void number(int var, const char* att, double value) const {
        check(nc_put_att_double(id_, var, att, NC_DOUBLE, 1, &value), std::string("attribute ") + att);
    }
    int dim(const char* n, std::size_t length) const {
        int d = 0;
        check(nc_def_dim(id_, n, length, &d), std::string("dimension ") + n);
        return d;
    }
    int var(const std::string& n, nc_type type, const std::vector<int>& dims) const {
        int v = 0;
        check(nc_def_var(id_, n.c_str(), type, static_cast<int>(dims.size()), dims.data(), &v), "variable " + n);
        return v;
    }
    void close() {
        const int id = id_;
        id_ = -1;
        check(nc_close(id), "it (closing)");
    }
    int id() const { return id_; }

private:
    std::string name_;
    int id_ = -1;
};

std::string geoTransform(const GridFrame& g) {
    char text[200];
    std::snprintf(text, sizeof text, "%.17g %.17g 0 %.17g 0 %.17g", g.x0, g.cellSize, g.y0 + g.ny * g.cellSize, -g.cellSize);
    return text;
}

}  // namespace

void writeMapsNetcdf(const std::filesystem::path& path, const GridFrame& grid, const TimeAxis& times,
                     const std::vector<MapField>& fields, const std::vector<unsigned char>& active,
                     const std::vector<GlobalAttribute>& attributes, const std::string& activeVariable) {
    const std::string file = path.string();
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
    const Crs crs = grid.crs.empty() ? Crs{} : normaliseCrs(grid.crs);

    std::lock_guard lock(detail::netcdfMutex());
    Output out(file);
    out.text(NC_GLOBAL, "Conventions", "CF-1.8");
    for (const GlobalAttribute& a : attributes) out.text(NC_GLOBAL, a.name.c_str(), a.value);

    const int dt = out.dim("time", nt), dy = out.dim("y", static_cast<std::size_t>(grid.ny)),
              dx = out.dim("x", static_cast<std::size_t>(grid.nx));
    const int vt = out.var("time", NC_DOUBLE, {dt}), vy = out.var("y", NC_DOUBLE, {dy}), vx = out.var("x", NC_DOUBLE, {dx});
    out.text(vt, "units", times.units);
    out.text(vt, "long_name", times.longName);
    out.text(vt, "axis", "T");
    if (!times.calendar.empty()) {
        out.text(vt, "standard_name", "time");
        out.text(vt, "calendar", times.calendar);
    }
    int vaux = -1;
    if (!times.auxiliaryName.empty()) {
        if (times.auxiliary.size() != nt)
            throw WriteError(file + ": " + times.auxiliaryName + " has " + std::to_string(times.auxiliary.size()) +
                             " times, not " + std::to_string(nt));
        vaux = out.var(times.auxiliaryName, NC_DOUBLE, {dt});
        out.text(vaux, "units", times.auxiliaryUnits);
        out.text(vaux, "long_name", times.auxiliaryLongName);
    }
    const bool projected = !crs.geographic;
    out.text(vy, "standard_name", projected ? "projection_y_coordinate" : "latitude");
    out.text(vx, "standard_name", projected ? "projection_x_coordinate" : "longitude");
    out.text(vy, "long_name", "y of the cell centre");
    out.text(vx, "long_name", "x of the cell centre");
    out.text(vy, "units", projected ? "m" : "degrees_north");
    out.text(vx, "units", projected ? "m" : "degrees_east");
    out.text(vy, "axis", "Y");
    out.text(vx, "axis", "X");

    int vcrs = -1;
    if (!crs.wkt2.empty()) {
        vcrs = out.var("crs", NC_INT, {});
        const CfGridMapping cf = cfGridMapping(grid.crs);
        if (!cf.name.empty()) out.text(vcrs, "grid_mapping_name", cf.name);
        for (const auto& [name, value] : cf.parameters) out.number(vcrs, name.c_str(), value);
        out.text(vcrs, "crs_wkt", crs.wkt2);
        out.text(vcrs, "spatial_ref", crs.wkt1);
        out.text(vcrs, "GeoTransform", geoTransform(grid));
        out.text(vcrs, "long_name", "coordinate reference system");
    }

    const double fill = std::numeric_limits<double>::quiet_NaN();
    std::vector<int> vars;
    for (const MapField& f : fields) {
        const int v = out.var(f.name, NC_DOUBLE, {dt, dy, dx});
        const std::size_t chunk[3] = {1, static_cast<std::size_t>(grid.ny), static_cast<std::size_t>(grid.nx)};
        out.check(nc_def_var_chunking(out.id(), v, NC_CHUNKED, chunk), "the chunking of " + f.name);
        out.check(nc_def_var_deflate(out.id(), v, 1, 1, 1), "the compression of " + f.name);
        out.check(nc_def_var_fill(out.id(), v, NC_FILL, &fill), "the _FillValue of " + f.name);
        out.text(v, "long_name", f.longName);
        out.text(v, "units", f.units);
        if (!f.standardName.empty()) out.text(v, "standard_name", f.standardName);
        if (!f.comment.empty()) out.text(v, "comment", f.comment);
        if (vaux >= 0) out.text(v, "coordinates", times.auxiliaryName);
        if (vcrs >= 0) out.text(v, "grid_mapping", "crs");
        vars.push_back(v);
    }
    int vactive = -1;
    if (!activeVariable.empty()) {
        vactive = out.var(activeVariable, NC_BYTE, {dy, dx});
        out.text(vactive, "long_name", "1 where the seal cell is modelled, 0 where it is inactive");
        out.text(vactive, "units", "1");
        const signed char flags[2] = {0, 1};
        out.check(nc_put_att_schar(out.id(), vactive, "flag_values", NC_BYTE, 2, flags), "attribute flag_values");
        out.text(vactive, "flag_meanings", "inactive active");
        if (vcrs >= 0) out.text(vactive, "grid_mapping", "crs");
    }
    out.check(nc_enddef(out.id()), "its header");

    std::vector<double> axis(static_cast<std::size_t>(std::max(grid.nx, grid.ny)));
    // Rows from north to south, as the GeoTransform has them.
    for (int i = 0; i < grid.ny; ++i) axis[static_cast<std::size_t>(i)] = grid.y0 + (grid.ny - 1 - i + 0.5) * grid.cellSize;
    out.check(nc_put_var_double(out.id(), vy, axis.data()), "y");
    for (int i = 0; i < grid.nx; ++i) axis[static_cast<std::size_t>(i)] = grid.x0 + (i + 0.5) * grid.cellSize;
    out.check(nc_put_var_double(out.id(), vx, axis.data()), "x");
    if (nt) out.check(nc_put_var_double(out.id(), vt, times.values.data()), "time");
    if (vaux >= 0 && nt) out.check(nc_put_var_double(out.id(), vaux, times.auxiliary.data()), times.auxiliaryName);
    if (vcrs >= 0) {
        const int zero = 0;
        out.check(nc_put_var_int(out.id(), vcrs, &zero), "crs");
    }

    if (vactive >= 0) {
        std::vector<signed char> mask(cells);
        const std::size_t nx = static_cast<std::size_t>(grid.nx), ny = static_cast<std::size_t>(grid.ny);
        for (std::size_t c = 0; c < cells; ++c)
            mask[(ny - 1 - c / nx) * nx + c % nx] = static_cast<signed char>(active.empty() || active[c] ? 1 : 0);
        out.check(nc_put_var_schar(out.id(), vactive, mask.data()), activeVariable);
    }

    std::vector<double> record(cells);
    for (std::size_t f = 0; f < fields.size(); ++f)
        for (std::size_t k = 0; k < nt; ++k) {
            const std::vector<double>& v = fields[f].values[k];
            const std::size_t nx = static_cast<std::size_t>(grid.nx), ny = static_cast<std::size_t>(grid.ny);
            for (std::size_t c = 0; c < cells; ++c) {
                const std::size_t to = (ny - 1 - c / nx) * nx + c % nx;
                record[to] = active.empty() || active[c] ? v[c] : fill;
            }
            const std::size_t start[3] = {k, 0, 0};
            const std::size_t count[3] = {1, static_cast<std::size_t>(grid.ny), static_cast<std::size_t>(grid.nx)};
            out.check(nc_put_vara_double(out.id(), vars[f], start, count, record.data()),
                      fields[f].name + " at time " + std::to_string(k));
        }
    out.close();
}

}  // namespace host::geo
