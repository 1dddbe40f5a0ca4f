// A map carried onto the seal grid with the rules of axis_taps.h, after the
// checks that make it fit to use: same CRS as the site, covering the grid,
// finite and within the quantity's range wherever it contributes.
#pragma once

#include <limits>
#include <string>
#include <vector>

#include "host/geo/raster.h"

namespace host::geo {

// The seal grid placed in the site's CRS: nx x ny square cells of cellSize,
// the lower-left corner at (x0, y0), cell c at column c % nx and row c / nx,
// rows from south to north.
struct GridFrame {
    double x0 = 0;
    double y0 = 0;
    double cellSize = 100;
    int nx = 100;
    int ny = 100;
    std::string crs;  // the site's CRS ("EPSG:n" or WKT); empty: not checked

    int cells() const { return nx * ny; }
};

// The physical range of the mapped quantity, checked on every map cell that
// contributes to a seal cell.
struct ValueRange {
    std::string quantity = "value";  // for messages: "thickness", "seal base depth"
    std::string unit;                // for messages
    double min = -std::numeric_limits<double>::infinity();
    double max = std::numeric_limits<double>::infinity();
    bool minExclusive = false;       // e.g. a thickness must be > 0
};

struct ResampledMap {
    std::vector<double> values;          // per seal cell; 0 where inactive
    std::vector<unsigned char> active;   // 0 where a contributing map cell has no data
    bool areaWeightedX = false;          // the map is finer than the cells along x
    bool areaWeightedY = false;

    int activeCells() const;
    // "bilinear" / "area-weighted" per axis, for the run summary.
    std::string mapping() const;
};

// Maps `map` onto `grid`.  Throws MapError naming the map's file when its CRS
// differs from the grid's (with the gdalwarp line that reprojects it), when
// it does not cover the grid (by how much, on which side), or when a
// contributing value is NaN, infinite or out of `range`.
ResampledMap resample(const Raster& map, const GridFrame& grid, const ValueRange& range = {});

// Per-cell values of `grid` (cell c as in GridFrame) as a north-up raster
// in the grid's CRS, for writing; cells with `active` 0 (when given) are no
// data.
Raster gridRaster(const GridFrame& grid, const std::vector<double>& values, const std::vector<unsigned char>& active = {});

// The CRS check alone: throws MapError unless the map's CRS is the grid's.
void checkSameCrs(const Raster& map, const GridFrame& grid);

}  // namespace host::geo
