// Maps carried onto small grids, against values worked out by hand from
// the rules: bilinear between map centres where the map is as coarse as
// the cells or coarser (centres clamped to the outermost map centres),
// overlap-weighted means where it is finer, no data in any contributing
// map cell making the seal cell inactive.
#include "host/geo/resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/geo/map_reader.h"
#include "host/geo/test_support.h"

namespace host::geo {
namespace {

using test::cells;
using test::raster;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct Case {
    const char* name;
    Raster map;
    std::vector<int> missing;     // map cells (row-major, north first) without data
    GridFrame grid;
    std::vector<double> expected; // per seal cell, south row first; NaN: inactive
    bool areaX, areaY;
};

GridFrame frame(double x0, double y0, double cell, int nx, int ny) { return {x0, y0, cell, nx, ny, "EPSG:32631"}; }

std::vector<Case> cases() {
    // Projected coordinates as large as the site's, to catch lost offsets.
    const double X = 430000, Y = 5800000;
    const Raster two = raster(2, 2, X, Y + 200, 100, {1, 2, 3, 4});
    const Raster fine = raster(4, 4, 0, 200, 50, cells(4, 4, [](int c, int r) { return c + 10.0 * r; }));
    const double nw = (0 + 1 + 10 + 11) / 4.0, ne = (2 + 3 + 12 + 13) / 4.0;
    const double sw = (20 + 21 + 30 + 31) / 4.0, se = (22 + 23 + 32 + 33) / 4.0;
    return {
        // Centres coincide: each seal cell takes its map cell, south row first.
        {"same cells", two, {}, frame(X, Y, 100, 2, 2), {3, 4, 1, 2}, false, false},
        // Centres 100 and 300; seal centres 50 (clamped), 150, 250, 350 (clamped).
        {"coarser map, linear between centres", raster(2, 1, 0, 200, 200, {0, 10}), {}, frame(0, 0, 100, 4, 2),
         {0, 2.5, 7.5, 10, 0, 2.5, 7.5, 10}, false, false},
        // Seal centre (150, 150) between map centres 100 and 300 on both axes:
        // x weights 0.75, 0.25; y weights 0.75 (south), 0.25 (north).
        {"coarser map, bilinear in both axes", raster(2, 2, 0, 400, 200, {10, 20, 30, 40}), {}, frame(100, 100, 100, 1, 1),
         {0.75 * (0.75 * 30 + 0.25 * 40) + 0.25 * (0.75 * 10 + 0.25 * 20)}, false, false},
        {"finer map, block means", fine, {}, frame(0, 0, 100, 2, 2), {sw, se, nw, ne}, true, true},
        // Map x edges -20, 40, 100, 160: the cell [0, 100] overlaps 40 m of
        // the first and 60 m of the second.
        {"finer map, partial overlaps", [] {
             Raster r = raster(3, 1, -20, 200, 60, {1, 2, 4});
             r.cellHeight = 200;
             return r;
         }(), {}, frame(0, 0, 100, 1, 1),
         {0.4 * 1 + 0.6 * 2}, true, false},
        // 100 m columns (linear, centres coincide) and 25 m rows (means of 4).
        {"coarse along x, fine along y", [] {
             Raster r = raster(2, 4, 0, 100, 100, cells(2, 4, [](int c, int row) { return 100.0 * c + row; }));
             r.cellHeight = 25;
             return r;
         }(), {}, frame(0, 0, 100, 2, 1), {1.5, 101.5}, false, true},
        // A tap of weight 0 does not count: only the cell on the missing centre goes.
        {"no data under one centre", two, {1}, frame(X, Y, 100, 2, 2), {3, 4, 1, nan}, false, false},
        {"no data in one block", fine, {3}, frame(0, 0, 100, 2, 2), {sw, se, nw, nan}, true, true},
        // Between centres both neighbours contribute: a missing one takes the
        // seal cells on either side of it.
        {"no data beside a centre", raster(2, 1, 0, 200, 200, {0, 10}), {1}, frame(0, 0, 100, 4, 1),
         {0, nan, nan, nan}, false, false},
        // A NaN outside what the grid draws on is no fault.
        {"NaN beyond the grid", raster(3, 2, X, Y + 200, 100, {1, 2, nan, 3, 4, nan}), {}, frame(X, Y, 100, 2, 2),
         {3, 4, 1, 2}, false, false},
    };
}

TEST(Resample, CasesWorkedOutByHand) {
    for (Case c : cases()) {
        SCOPED_TRACE(c.name);
        for (int k : c.missing) c.map.noData[static_cast<std::size_t>(k)] = 1;
        const ResampledMap m = resample(c.map, c.grid);
        ASSERT_EQ(m.values.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            if (std::isnan(c.expected[i])) {
                EXPECT_EQ(m.active[i], 0) << "cell " << i;
            } else {
                EXPECT_EQ(m.active[i], 1) << "cell " << i;
                EXPECT_NEAR(m.values[i], c.expected[i], 1e-12 * (1 + std::abs(c.expected[i]))) << "cell " << i;
            }
        }
        EXPECT_EQ(m.areaWeightedX, c.areaX);
        EXPECT_EQ(m.areaWeightedY, c.areaY);
    }
}

// The seal grid's cells back on a raster, rows north first, and read again.
TEST(Resample, GridRasterPutsTheSouthRowLast) {
    const GridFrame g = frame(1000, 2000, 50, 2, 3);
    const Raster r = gridRaster(g, {0, 1, 2, 3, 4, 5}, {1, 1, 1, 1, 0, 1});
    EXPECT_EQ(r.left, 1000);
    EXPECT_EQ(r.top, 2150);
    EXPECT_EQ(r.values, (std::vector<double>{4, 5, 2, 3, 0, 1}));
    EXPECT_EQ(r.noData, (std::vector<unsigned char>{1, 0, 0, 0, 0, 0}));
    const ResampledMap back = resample(r, g);
    EXPECT_EQ(back.values, (std::vector<double>{0, 1, 2, 3, 0, 5}));
    EXPECT_EQ(back.active, (std::vector<unsigned char>{1, 1, 1, 1, 0, 1}));
}

}  // namespace
}  // namespace host::geo
