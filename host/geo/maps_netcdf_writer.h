// Writing per-cell maps at a series of times as a CF-1.8 NetCDF-4 file:
// dimensions (time, y, x); x and y the cell centres in the site's CRS
// (projection_x/y_coordinate; rows from north to south, as GDAL and
// rioxarray expect beside the GeoTransform); a `crs` grid
// mapping variable with crs_wkt, spatial_ref and GeoTransform; every field
// a float64 variable over (time, y, x) with units, long_name, grid_mapping
// and a NaN _FillValue where a cell has no value.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "host/geo/resample.h"
#include "host/geo/write_error.h"

namespace host::geo {

struct MapField {
    std::string name;       // variable name
    std::string longName;
    std::string units;
    std::string standardName;                 // optional
    std::vector<std::vector<double>> values;  // per time, grid.cells() values, cell c as in GridFrame
    std::string comment = {};                 // optional, e.g. how precise the values are
};

struct TimeAxis {
    std::vector<double> values;  // ascending
    std::string units = "years";
    std::string longName = "time since the start of injection";
    std::string calendar = {};   // CF calendar, with units "<unit> since <date>"; empty: none written
    // An auxiliary coordinate over time, e.g. the same times in years,
    // named in every field's `coordinates`; empty name: none.
    std::string auxiliaryName = {}, auxiliaryUnits = {}, auxiliaryLongName = {};
    std::vector<double> auxiliary = {};
};

// Extra global attributes (title, source, history...).
struct GlobalAttribute {
    std::string name;
    std::string value;
};

// Writes `fields` on `grid` at `times` to `path`, cells with `active` 0 (if
// given, grid.cells() entries) as fill; with `activeVariable` named, the
// mask itself too, as a byte variable of that name over (y, x), 1 where a
// cell is active.  Throws WriteError naming the file and the NetCDF
// library's message; CrsError when grid.crs cannot be read.
void writeMapsNetcdf(const std::filesystem::path& path, const GridFrame& grid, const TimeAxis& times,
                     const std::vector<MapField>& fields, const std::vector<unsigned char>& active = {},
                     const std::vector<GlobalAttribute>& attributes = {}, const std::string& activeVariable = "");

}  // namespace host::geo
