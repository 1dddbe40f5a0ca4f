/*
 * Carries a north-up map onto a grid whose rows run from the south, and turns grid values back
 * into such a raster. resample checks the CRS first, then the cover, then builds taps (map cells
 * with weights) for each axis on its own; cellValue combines a row's taps with a column's and
 * checks each value it draws on. The checks report through refuse, and the code after a call to it
 * relies on its not returning. Raster rows are flipped in two places, cellValue and gridRaster,
 * which have to agree.
 */
#include "host/geo/resample.h"

#include <cmath>
#include <cstdio>

#include "host/geo/axis_taps.h"
#include "host/geo/crs.h"
#include "host/geo/map_checks.h"

namespace host::geo {

namespace {

using detail::refuse;

// Ten significant digits keep the decimals of large coordinates: 5800000.25 prints in full.
std::string num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

// The target is written into the command only when it is a short EPSG code; any other description
// is replaced by a file name, site.prj.
std::string reprojectHint(const Raster& map, const std::string& siteCrs) {
    const std::string target = describeCrs(siteCrs);
    const bool code = target.rfind("EPSG:", 0) == 0;
    return "reproject it to the site's CRS first, e.g. gdalwarp -t_srs " + (code ? target : std::string("site.prj")) +
           " -r bilinear " + map.file + " reprojected.tif";
}

void checkCover(const Raster& map, const GridFrame& grid) {
    const double x1 = grid.x0 + grid.nx * grid.cellSize, y1 = grid.y0 + grid.ny * grid.cellSize;
    // The slack grows with the grid's longer side, to absorb rounding in the far edges: 100 x 100
    // cells of 100 units allow 0.01 units.
    const double tolerance = 1e-6 * grid.cellSize * std::max(grid.nx, grid.ny);
    std::string shortfall;
    auto side = [&](double by, const char* name) {
        if (by > tolerance) shortfall += (shortfall.empty() ? "" : ", ") + num(by) + " on the " + name;
    };
    // Each difference is positive where the grid reaches beyond the map: a map starting at x 10
    // under a grid starting at 0 is short by 10 on the west. All four sides are gathered before
    // refusing, so one message names every gap.
    side(map.left - grid.x0, "west");
    side(x1 - map.right(), "east");
    side(map.bottom() - grid.y0, "south");
    side(y1 - map.top, "north");
    if (!shortfall.empty())
        refuse(map.file, "does not cover the grid: it spans x " + num(map.left) + " to " + num(map.right()) + ", y " +
                             num(map.bottom()) + " to " + num(map.top) + " and the grid x " + num(grid.x0) + " to " +
                             num(x1) + ", y " + num(grid.y0) + " to " + num(y1) + "; it falls short by " + shortfall);
}

}  // namespace

int ResampledMap::activeCells() const {
    int n = 0;
    // Counts non-zero flags rather than summing them, so a flag other than 1 still counts once.
    for (unsigned char a : active) n += a != 0;
    return n;
}

std::string ResampledMap::mapping() const {
    const char* x = areaWeightedX ? "area-weighted" : "bilinear";
    const char* y = areaWeightedY ? "area-weighted" : "bilinear";
    return areaWeightedX == areaWeightedY ? std::string(x) : std::string(x) + " along x, " + y + " along y";
}

void checkSameCrs(const Raster& map, const GridFrame& grid) {
    // Without a site CRS there is nothing to compare with, and the map passes even if it has none
    // itself.
    if (grid.crs.empty()) return;
    if (map.crs.empty())
        refuse(map.file, "has no CRS, and the site's is " + describeCrs(grid.crs) +
                             ": give it the site's CRS (a .prj beside an .asc, gdal_translate -a_srs for a GeoTIFF, "
                             "a grid_mapping with crs_wkt in NetCDF)");
    bool same = false;
    try {
        // A CrsError raised here becomes a refusal that names the map's file.
        same = sameCrs(map.crs, grid.crs);
    } catch (const CrsError& e) {
        refuse(map.file, std::string("its CRS cannot be read: ") + e.what());
    }
    if (!same)
        refuse(map.file, "its CRS " + describeCrs(map.crs) + " is not the site's " + describeCrs(grid.crs) + ": " +
                             reprojectHint(map, grid.crs));
}

namespace {

// A map's cell centres and edges along one axis.
struct MapAxis {
    std::vector<double> centres, edges;
};

// Gives count centres and count + 1 edges, in ascending order: start 0, step 200 and count 2 give
// edges 0, 200, 400 and centres 100, 300. Multiplying by i instead of adding step repeatedly keeps
// rounding from building up.
MapAxis mapAxis(double start, double step, int count) {
    MapAxis a{std::vector<double>(static_cast<std::size_t>(count)), std::vector<double>(static_cast<std::size_t>(count) + 1)};
    for (int i = 0; i <= count; ++i) a.edges[i] = start + i * step;
    for (int i = 0; i < count; ++i) a.centres[i] = start + (i + 0.5) * step;
    return a;
}

// Refuses a map value that is not finite or outside the key's range,
// naming where it lies.
void checkValue(const Raster& map, const ValueRange& range, double v, double x, double y, int column, int row) {
    const bool below = range.minExclusive ? !(v > range.min) : !(v >= range.min);
    // The test for finiteness is needed even without limits, since an infinite value would pass v
    // <= max when max is infinity, its default.
    if (std::isfinite(v) && !below && v <= range.max) return;
    const std::string where = " at x " + num(x) + ", y " + num(y) + " (column " + std::to_string(column) + ", row " +
                              std::to_string(row) + ")";
    if (!std::isfinite(v))
        refuse(map.file, range.quantity + " is " + num(v) + where + ", inside the grid: mark missing values as no data");
    refuse(map.file, range.quantity + " " + num(v) + (range.unit.empty() ? "" : " " + range.unit) + where +
                         " is outside " + (range.minExclusive ? "(" : "[") + num(range.min) + ", " + num(range.max) +
                         "]");
}

// One grid cell's value: the sum of the map's values under it, each
// weighted by the product of its two axis taps; false where one of them
// is no data.
bool cellValue(const Raster& map, const ValueRange& range, const std::vector<Tap>& rowTaps,
               const std::vector<Tap>& columnTaps, const MapAxis& x, const MapAxis& y, double& sum) {
    sum = 0;
    bool complete = true;
    for (const Tap& a : rowTaps) {
        // Row taps count from the south and raster rows from the north: in a map of 4 rows, tap
        // cell 0 is raster row 3.
        const int mapRow = map.height - 1 - a.cell;
        for (const Tap& b : columnTaps) {
            const std::size_t k = map.index(b.cell, mapRow);
            if (map.noData[k]) {
                complete = false;
                // Going on rather than returning means the other contributing values are still
                // checked, so a bad one is refused even under a cell that ends up inactive.
                continue;
            }
            const double v = map.values[k];
            checkValue(map, range, v, x.centres[b.cell], y.centres[a.cell], b.cell, mapRow);
            // With row weights 0.75 and 0.25, column weights 0.75 and 0.25, and values 30, 40 in
            // the first row and 10, 20 in the second, the sum is 0.75 * 32.5 + 0.25 * 12.5 = 27.5.
            // After a gap the sum is partial, and the caller must drop it.
            sum += a.weight * b.weight * v;
        }
    }
    return complete;
}

}  // namespace

ResampledMap resample(const Raster& map, const GridFrame& grid, const ValueRange& range) {
    // The CRS comes before the cover, because extents can be compared only in the same
    // coordinates.
    checkSameCrs(map, grid);
    checkCover(map, grid);
    // Along y the taps count rows from the south.
    const MapAxis x = mapAxis(map.left, map.cellWidth, map.width), y = mapAxis(map.bottom(), map.cellHeight, map.height);

    ResampledMap out;
    // Each axis chooses its own rule, so a map with coarse columns and fine rows can be bilinear
    // along x and area-weighted along y.
    const AxisTaps tx = axisTaps(x.centres, x.edges, grid.x0, grid.cellSize, grid.nx, out.areaWeightedX);
    const AxisTaps ty = axisTaps(y.centres, y.edges, grid.y0, grid.cellSize, grid.ny, out.areaWeightedY);
    const std::size_t cells = static_cast<std::size_t>(grid.cells());
    // Cells start as 0 and inactive, and only a complete cell overwrites that.
    out.values.assign(cells, 0.0);
    out.active.assign(cells, 0);
    for (int row = 0; row < grid.ny; ++row)
        for (int col = 0; col < grid.nx; ++col) {
            double sum = 0;
            const std::size_t c = static_cast<std::size_t>(row) * static_cast<std::size_t>(grid.nx) + static_cast<std::size_t>(col);
            if (cellValue(map, range, ty[static_cast<std::size_t>(row)], tx[static_cast<std::size_t>(col)], x, y, sum)) {
                out.values[c] = sum;
                out.active[c] = 1;
            }
        }
    return out;
}

Raster gridRaster(const GridFrame& grid, const std::vector<double>& values, const std::vector<unsigned char>& active) {
    Raster r;
    r.width = grid.nx;
    r.height = grid.ny;
    r.left = grid.x0;
    r.top = grid.y0 + grid.ny * grid.cellSize;
    r.cellWidth = r.cellHeight = grid.cellSize;
    r.crs = grid.crs;
    const std::size_t n = static_cast<std::size_t>(grid.cells()), w = static_cast<std::size_t>(grid.nx);
    r.values.resize(n);
    r.noData.assign(n, 0);
    for (std::size_t c = 0; c < n && c < values.size(); ++c) {
        // Seal row c / nx from the south is raster row ny - 1 - c / nx.
        const std::size_t k = (static_cast<std::size_t>(grid.ny) - 1 - c / w) * w + c % w;
        // With nx = 2 and ny = 3, cell 4 is in the third row from the south, so it lands at index
        // 0, the north-west corner.
        r.values[k] = values[c];
        // An empty `active` leaves every cell with data; otherwise it needs an entry for each cell
        // copied.
        r.noData[k] = !active.empty() && !active[c];
    }
    return r;
}

}  // namespace host::geo
