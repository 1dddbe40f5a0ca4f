// The writers' files read back: a GeoTIFF gives the same cells, placement,
// no data and CRS in every layout it can be written in; maps.nc holds the
// CF structure the readers of result maps rely on, and reads back as the
// map it was written from.
#include <gtest/gtest.h>
#include <netcdf.h>

#include <cmath>
#include <limits>

#include "host/geo/crs.h"
#include "host/geo/geotiff_writer.h"
#include "host/geo/map_reader.h"
#include "host/geo/maps_netcdf_writer.h"
#include "host/geo/outline.h"
#include "host/geo/resample.h"
#include "host/geo/test_support.h"

namespace host::geo {
namespace {

namespace fs = std::filesystem;
using test::cells;
using test::raster;
using test::ScratchDir;

// 37 x 23 cells (not a multiple of the tiles or strips), two without data.
Raster sample(std::string crs = "EPSG:32631") {
    // The column term shows in both sample types. The row term reaches at most 22 * 1e-7 = 2.2e-6,
    // far below the spacing of float32 values near 1000 (about 6e-5), so only a float64 file can
    // hold it, and a float64 layout that narrowed its values on the way would fail the comparison.
    Raster r = raster(37, 23, 431000, 5812300, 100, cells(37, 23, [](int c, int row) { return 1000.0 + c * 0.1 - row * 1e-7; }),
                      std::move(crs));
    // One gap lies in the first row, the other is the very last cell: 37 * 22 + 36 = 850 of 0 to
    // 850. That one falls in the partly filled tile or strip at the end of the map.
    r.noData[5] = r.noData[37 * 22 + 36] = 1;
    return r;
}

// Compares without tolerance, so placement and values have to survive to the last bit. The CRS is
// the exception: it is compared by meaning, as the text read from a file may differ from the text
// given to the writer.
void expectSameMap(const Raster& got, const Raster& want, bool float32) {
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.top, want.top);
    EXPECT_EQ(got.cellWidth, want.cellWidth);
    EXPECT_EQ(got.cellHeight, want.cellHeight);
    EXPECT_EQ(got.noData, want.noData);
    EXPECT_TRUE(sameCrs(got.crs, want.crs)) << got.crs;
    for (std::size_t i = 0; i < want.values.size(); ++i) {
        // The flags are already compared as a whole above. What a cell without data holds as its
        // value is not part of the promise.
        if (want.noData[i]) continue;
        // A float32 file can return only the narrowed value, so the expectation takes the same way
        // to float and back before the exact comparison.
        const double expected = float32 ? static_cast<double>(static_cast<float>(want.values[i])) : want.values[i];
        // ASSERT leaves this helper at the first wrong cell, which avoids hundreds of messages for
        // one fault. The calling test goes on, with its next layout if it has one.
        ASSERT_EQ(got.values[i], expected) << "cell " << i;
    }
}

TEST(GeoTiffRoundTrip, EveryLayoutGivesTheSameMap) {
    using S = GeoTiffOptions::Sample;
    using C = GeoTiffOptions::Compression;
    struct Layout {
        const char* name;
        GeoTiffOptions options;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The first number is the tile size, 0 meaning strips, and the second the rows of a strip. The
    // sizes are chosen not to fit 37 x 23: tiles of 16 need 3 x 2 with partial ones at the right
    // and bottom, strips of 7 rows end in one of 2, and 1000 rows exceed the map and give a single
    // strip.
    const Layout layouts[] = {
        {"float64 DEFLATE strips", {S::float64, C::deflate, 0, 16, nan, {}, {}, {}}},
        {"float32 LZW tiles", {S::float32, C::lzw, 16, 16, nan, {}, {}, {}}},
        {"float64 uncompressed tiles", {S::float64, C::none, 32, 16, nan, {}, {}, {}}},
        {"float32 DEFLATE one strip", {S::float32, C::deflate, 0, 1000, nan, {}, {}, {}}},
        {"float64 LZW strips, -9999 for no data", {S::float64, C::lzw, 0, 7, -9999, {}, {}, {}}},
    };
    ScratchDir dir;
    const Raster want = sample();
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        const fs::path p = dir / "map.tif";
        writeGeoTiff(p, want, l.options);
        // The reader is not told the layout, it has to find it in the file. The last argument only
        // sets the precision to expect.
        expectSameMap(readMap(p), want, l.options.sample == S::float32);
    }
}

// A Transverse Mercator CRS without an EPSG code travels as the keys of a
// user-defined CRS.
TEST(GeoTiffRoundTrip, CrsWithoutAnEpsgCode) {
    const std::string tm =
        "+proj=tmerc +lat_0=0 +lon_0=4.25 +k=0.9996 +x_0=500000 +y_0=0 +datum=WGS84 +units=m +no_defs +type=crs";
    // Guards the test's premise: if this CRS were recognised as a coded one, the write below would
    // no longer exercise the user-defined keys.
    ASSERT_EQ(normaliseCrs(tm).epsg, 0);
    ScratchDir dir;
    writeGeoTiff(dir / "tm.tif", sample(tm));
    const Raster back = readMap(dir / "tm.tif");
    EXPECT_TRUE(sameCrs(back.crs, tm)) << back.crs;
    // The two differ in their central meridian, 4.25 against 3 degrees. This shows that the
    // comparison above can fail, and that the CRS did not come back as the nearby UTM zone.
    EXPECT_FALSE(sameCrs(back.crs, "EPSG:32631"));
    // Other projections without a code have no keys here: refused, not
    // written without their CRS.
    EXPECT_THROW(writeGeoTiff(dir / "st.tif", sample("+proj=sterea +lat_0=52 +lon_0=5 +datum=WGS84 +units=m +type=crs")),
                 WriteError);
}

// ---------------------------------------------------------------------------

struct Nc {
    // Opens read-only for the life of the object. A failed open is recorded as a test failure but
    // does not stop the test, as ASSERT cannot be used in a constructor.
    explicit Nc(const fs::path& p) { EXPECT_EQ(nc_open(p.c_str(), NC_NOWRITE, &id), NC_NOERR); }
    ~Nc() { nc_close(id); }
    // The id starts at -1, so a missing variable is reported by name here and does not pass for
    // variable 0.
    int var(const char* name) const {
        int v = -1;
        EXPECT_EQ(nc_inq_varid(id, name, &v), NC_NOERR) << name;
        return v;
    }
    // A missing attribute gives "(none)", which an expected text does not match and which differs
    // from an attribute that is present but empty. The length comes from the file because netCDF
    // text attributes need no terminating zero.
    std::string text(int v, const char* att) const {
        std::size_t n = 0;
        if (nc_inq_attlen(id, v, att, &n) != NC_NOERR) return "(none)";
        std::string s(n, '\0');
        nc_get_att_text(id, v, att, s.data());
        return s;
    }
    // Names in storage order, the slowest varying dimension first, so a test can check the order
    // as well as the set.
    std::vector<std::string> dims(int v) const {
        int n = 0, ids[NC_MAX_VAR_DIMS];
        nc_inq_varndims(id, v, &n);
        nc_inq_vardimid(id, v, ids);
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i) {
            char name[NC_MAX_NAME + 1] = {};
            nc_inq_dimname(id, ids[i], name);
            out.emplace_back(name);
        }
        return out;
    }
    // Reads the whole variable, so n has to be its full number of values: 36 for 3 times of 12
    // cells. The library converts to double, which lets the byte mask be read this way too.
    std::vector<double> values(int v, std::size_t n) const {
        std::vector<double> out(n);
        nc_get_var_double(id, v, out.data());
        return out;
    }
    int id = -1;
};

// The origin is the south-west corner, and cells are numbered from there eastwards, then
// northwards: cell 5 is column 1 of the middle row, cell 8 the north-west one. The northern edge
// is 5800000 + 3 * 100 = 5800300.
const GridFrame grid{430000, 5800000, 100, 4, 3, "EPSG:32631"};

// The value is scale * (k + 1) + c, so with a scale above the 12 cells it tells both its time and
// its cell: at scale 100, 303 can only be cell 3 at the third time.
MapField field(const char* name, const char* units, int times, double scale) {
    MapField f{name, std::string("mean of ") + name, units, "", {}};
    for (int k = 0; k < times; ++k) {
        std::vector<double> v(static_cast<std::size_t>(grid.cells()));
        for (std::size_t c = 0; c < v.size(); ++c) v[c] = scale * (k + 1) + static_cast<double>(c);
        f.values.push_back(v);
    }
    return f;
}

TEST(MapsNetcdf, CfStructure) {
    ScratchDir dir;
    const fs::path p = dir / "maps.nc";
    // Cell 5 lies in the middle row, which stays in place when the rows are turned north first.
    // Cell 1 moves from the first row to the last, so only it can reveal a mask written upside
    // down.
    std::vector<unsigned char> active(12, 1);
    active[5] = 0;
    active[1] = 0;
    writeMapsNetcdf(p, grid, TimeAxis{{1, 10, 50}, "years", "time since the start of injection"},
                    {field("brine_mean", "kg", 3, 100), field("co2_probability", "1", 3, 0.1)}, active,
                    {{"title", "leakage maps"}}, "active");
    const Nc nc(p);
    EXPECT_EQ(nc.text(NC_GLOBAL, "Conventions"), "CF-1.8");
    EXPECT_EQ(nc.text(NC_GLOBAL, "title"), "leakage maps");
    int format = 0;
    nc_inq_format(nc.id, &format);
    EXPECT_EQ(format, NC_FORMAT_NETCDF4);

    const int x = nc.var("x"), y = nc.var("y"), t = nc.var("time"), crs = nc.var("crs"), b = nc.var("brine_mean");
    // Cell centres, half a cell inside the edges: 430000 + 50 for the first column, 5800300 - 50
    // for the first row. The GeoTransform below gives the edges themselves.
    EXPECT_EQ(nc.values(x, 4), (std::vector<double>{430050, 430150, 430250, 430350}));
    EXPECT_EQ(nc.values(y, 3), (std::vector<double>{5800250, 5800150, 5800050}));
    EXPECT_EQ(nc.values(t, 3), (std::vector<double>{1, 10, 50}));
    EXPECT_EQ(nc.text(x, "standard_name"), "projection_x_coordinate");
    EXPECT_EQ(nc.text(y, "standard_name"), "projection_y_coordinate");
    EXPECT_EQ(nc.text(x, "units"), "m");
    EXPECT_EQ(nc.text(t, "units"), "years");

    EXPECT_EQ(nc.text(crs, "grid_mapping_name"), "transverse_mercator");
    EXPECT_TRUE(sameCrs(nc.text(crs, "crs_wkt"), "EPSG:32631"));
    EXPECT_TRUE(sameCrs(nc.text(crs, "spatial_ref"), "EPSG:32631"));
    EXPECT_EQ(nc.text(crs, "GeoTransform"), "430000 100 0 5800300 0 -100");
    // Starts at a value other than the expected 3, so a missing attribute fails the comparison
    // although the call's status is not looked at.
    double meridian = 0;
    nc_get_att_double(nc.id, crs, "longitude_of_central_meridian", &meridian);
    EXPECT_EQ(meridian, 3);

    EXPECT_EQ(nc.dims(b), (std::vector<std::string>{"time", "y", "x"}));
    EXPECT_EQ(nc.text(b, "units"), "kg");
    EXPECT_EQ(nc.text(b, "long_name"), "mean of brine_mean");
    EXPECT_EQ(nc.text(b, "grid_mapping"), "crs");
    // Value at time k, file row j (north first), column i.
    const std::vector<double> v = nc.values(b, 36);
    auto at = [&](int k, int j, int i) { return v[static_cast<std::size_t>(k * 12 + j * 4 + i)]; };
    EXPECT_EQ(at(0, 0, 0), 100 + 8);   // north-west: seal cell 8
    EXPECT_EQ(at(2, 2, 3), 300 + 3);   // south-east at the third time: seal cell 3
    EXPECT_TRUE(std::isnan(at(0, 1, 1)) && std::isnan(at(1, 1, 1)));  // seal cell 5, inactive

    // The mask itself over (y, x), rows north first.
    const int a = nc.var("active");
    EXPECT_EQ(nc.dims(a), (std::vector<std::string>{"y", "x"}));
    EXPECT_EQ(nc.text(a, "units"), "1");
    EXPECT_EQ(nc.text(a, "grid_mapping"), "crs");
    std::vector<double> mask(12, 1);
    mask[5] = 0;  // seal cell 5: column 1 of the middle row
    mask[9] = 0;  // seal cell 1: column 1 of the southern row, the file's last
    EXPECT_EQ(nc.values(a, 12), mask);
}

// One time of maps.nc read back as a map: same cells, placement and CRS.
TEST(MapsNetcdf, ReadsBackAsTheSameMap) {
    ScratchDir dir;
    const MapField f = field("co2_mean", "kg", 1, 7);
    std::vector<unsigned char> active(12, 1);
    active[0] = 0;
    writeMapsNetcdf(dir / "maps.nc", grid, TimeAxis{{30}}, {f}, active);
    // Cell 0 is the south-west one, so its gap has to turn up in the last row of the map read. The
    // fields are stored as doubles with lossless compression, hence the exact comparison.
    expectSameMap(readMap(dir / "maps.nc"), gridRaster(grid, f.values[0], active), false);
}

TEST(MapsNetcdf, RefusesFieldsOfTheWrongShape) {
    ScratchDir dir;
    MapField f = field("brine_mean", "kg", 2, 1);
    // Only the second time loses a cell, so a check of the first time alone would let the field
    // through.
    f.values[1].pop_back();
    // Caught by hand and not with EXPECT_THROW, because the message has to name the field and both
    // cell counts.
    try {
        writeMapsNetcdf(dir / "maps.nc", grid, TimeAxis{{1, 2}}, {f});
        FAIL() << "accepted";
    } catch (const WriteError& e) {
        EXPECT_NE(std::string(e.what()).find("field brine_mean has 11 cells, not 12"), std::string::npos) << e.what();
    }
    // The shapes are right here, so the error has to come from creating the file.
    EXPECT_THROW(writeMapsNetcdf(dir / "no-such-folder" / "maps.nc", grid, TimeAxis{{1}}, {field("a", "kg", 1, 1)}),
                 WriteError);
}

}  // namespace
}  // namespace host::geo

namespace host::geo {
namespace {

// Outlines of cell sets: the union of the cells, its area theirs exactly,
// exteriors counter-clockwise and holes clockwise (GeoJSON's order).
TEST(Outlines, PolygonsRingsAndAreasOfCellSets) {
    // Cells of 10 by 10 in 5 columns: each has an area of 100, and cell 12 is the middle one.
    const GridFrame small{1000, 2000, 10, 5, 5, "EPSG:32631"};
    auto cells = [](std::initializer_list<int> inside) {
        std::vector<unsigned char> v(25, 0);
        for (int c : inside) v[static_cast<std::size_t>(c)] = 1;
        return v;
    };
    // The shoelace sum, positive for a counter-clockwise ring. It relies on the last point
    // repeating the first, which makes the pairs i, i + 1 cover the closing edge as well.
    auto signedArea = [](const Ring& r) {
        double a = 0;
        for (std::size_t i = 0; i + 1 < r.size(); ++i) a += r[i][0] * r[i + 1][1] - r[i + 1][0] * r[i][1];
        return a / 2;
    };
    // Cells 0 and 6 touch at a corner only and have to stay two polygons. The eight cells around
    // cell 12 make one polygon of two rings, with the hole left out of the area: 800, not 900.
    const struct {
        const char* name;
        std::vector<unsigned char> inside;
        std::size_t polygons, rings;
        double area;
    } cases[] = {
        {"none", cells({}), 0, 0, 0},
        {"one cell", cells({12}), 1, 1, 100},
        {"an L of three", cells({0, 1, 5}), 1, 1, 300},
        {"two cells at a corner", cells({0, 6}), 2, 2, 200},
        {"a ring around a hole", cells({6, 7, 8, 11, 13, 16, 17, 18}), 1, 2, 800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<OutlinePolygon> polygons = outlineCells(small, c.inside);
        ASSERT_EQ(polygons.size(), c.polygons);
        std::size_t rings = 0;
        double area = 0;
        for (const OutlinePolygon& p : polygons) {
            rings += p.rings.size();
            area += p.area;
            for (std::size_t r = 0; r < p.rings.size(); ++r) {
                EXPECT_EQ(p.rings[r].front(), p.rings[r].back());
                // The first ring is the exterior and must be counter-clockwise, those after it are
                // holes and must be clockwise.
                EXPECT_EQ(signedArea(p.rings[r]) > 0, r == 0) << "ring " << r;
            }
        }
        EXPECT_EQ(rings, c.rings);
        EXPECT_EQ(area, c.area);
    }
}

}  // namespace
}  // namespace host::geo
