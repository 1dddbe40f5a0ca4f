// What the readers refuse, and what they read from files written here:
// integer and float GeoTIFFs, ASCII grids and NetCDF maps with rows in
// either order.
#include "host/geo/map_reader.h"
#include "host/geo/units.h"

#include <geotiffio.h>
#include <gtest/gtest.h>
#include <netcdf.h>
#include <tiffio.h>
#include <xtiffio.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>

#include "host/geo/crs.h"
#include "host/geo/geotiff_tags.h"
#include "host/geo/geotiff_writer.h"
#include "host/geo/maps_netcdf_writer.h"
#include "host/geo/resample.h"
#include "host/geo/test_support.h"

namespace host::geo {
namespace {

namespace fs = std::filesystem;
using test::cells;
using test::raster;
using test::ScratchDir;
using test::writeText;

// The frame that the refusal cases resample onto, x and y from 0 to 1000. Maps of 12 x 12 cells
// starting at -100 leave a margin of one cell on each side.
const GridFrame site{0, 0, 100, 10, 10, "EPSG:32631"};  // 1 km square

// A 12 x 12 map of 100 m cells reaching 100 m beyond the site.
Raster siteMap(std::vector<double> values = {}, std::string crs = "EPSG:32631") {
    // An empty vector asks for the default surface, which rises from 50 in the north-west corner
    // to 72 in the south-east and so lies within the thickness range used below.
    if (values.empty()) values = cells(12, 12, [](int c, int r) { return 50.0 + c + r; });
    return raster(12, 12, -100, 1100, 100, std::move(values), std::move(crs));
}

// A TIFF of `type` samples, written with libtiff; `tags` sets the
// georeferencing (or leaves it out).
template <class T>
void writeRawTiff(const fs::path& p, int width, int height, std::uint16_t format, const std::vector<T>& values,
                  const std::function<void(TIFF*)>& tags) {
    // Makes the GeoTIFF tags known to libtiff before the callback sets them.
    XTIFFInitialize();
    TIFF* t = XTIFFOpen(p.c_str(), "w");
    // A failed ASSERT returns from this helper alone; the calling test goes on and is marked
    // failed.
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t{1});
    // The sample size follows from T, so the caller's format must fit it: SAMPLEFORMAT_INT for
    // signed integers, for example.
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(8 * sizeof(T)));
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, format);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, std::uint16_t{PHOTOMETRIC_MINISBLACK});
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(height));
    // Runs before the first row, because libtiff fixes the layout once data is written; a callback
    // may still add or override tags here.
    tags(t);
    for (int row = 0; row < height; ++row) {
        // Copies one row out: at width 3, row 1 takes values 3 to 5.
        std::vector<T> line(values.begin() + row * width, values.begin() + (row + 1) * width);
        ASSERT_GE(TIFFWriteScanline(t, line.data(), static_cast<std::uint32_t>(row), 0), 0);
    }
    XTIFFClose(t);
}

// Pixel scale and tie point of a north-up grid, and an EPSG code.
std::function<void(TIFF*)> northUp(double left, double top, double cell, int epsg = 32631) {
    // Captures by value, since the function returned is called after the arguments are gone.
    return [=](TIFF* t) {
        const double scale[3] = {cell, cell, 0}, tie[6] = {0, 0, 0, left, top, 0};
        TIFFSetField(t, TIFFTAG_GEOPIXELSCALE, std::uint16_t{3}, scale);
        TIFFSetField(t, TIFFTAG_GEOTIEPOINTS, std::uint16_t{6}, tie);
        GTIF* g = GTIFNew(t);
        GTIFKeySet(g, GTModelTypeGeoKey, TYPE_SHORT, 1, ModelTypeProjected);
        GTIFKeySet(g, GTRasterTypeGeoKey, TYPE_SHORT, 1, RasterPixelIsArea);
        // Passing KvUserDefined as the code leaves the CRS to further keys, which utmByConversion
        // adds.
        GTIFKeySet(g, ProjectedCSTypeGeoKey, TYPE_SHORT, 1, epsg);
        GTIFWriteKeys(g);
        GTIFFree(g);
    };
}

// A NetCDF map over (y, x) written with the C library; `extra` adds to the
// definitions.
void writeNetcdfMap(const fs::path& p, const std::vector<double>& x, const std::vector<double>& y,
                    const std::vector<double>& values, const std::function<void(int ncid, int var)>& extra = {}) {
    int id = 0, dx = 0, dy = 0, vx = 0, vy = 0, v = 0, crs = 0;
    ASSERT_EQ(nc_create(p.c_str(), NC_CLOBBER | NC_NETCDF4, &id), NC_NOERR);
    nc_def_dim(id, "y", y.size(), &dy);
    nc_def_dim(id, "x", x.size(), &dx);
    nc_def_var(id, "y", NC_DOUBLE, 1, &dy, &vy);
    nc_def_var(id, "x", NC_DOUBLE, 1, &dx, &vx);
    // The last dimension varies fastest, so the values are listed row by row in the order of y.
    const int dims[2] = {dy, dx};
    nc_def_var(id, "thickness", NC_FLOAT, 2, dims, &v);
    // A scalar whose value is not set: it exists to carry the CRS attributes that grid_mapping
    // points to.
    nc_def_var(id, "crs", NC_INT, 0, nullptr, &crs);
    const std::string wkt = normaliseCrs("EPSG:32631").wkt2;
    nc_put_att_text(id, crs, "crs_wkt", wkt.size(), wkt.c_str());
    nc_put_att_text(id, v, "grid_mapping", 3, "crs");
    // Called last in define mode, so a case can replace or delete the attributes set above as well
    // as add variables.
    if (extra) extra(id, v);
    ASSERT_EQ(nc_enddef(id), NC_NOERR);
    nc_put_var_double(id, vx, x.data());
    nc_put_var_double(id, vy, y.data());
    // The library narrows the doubles to the variable's float type.
    nc_put_var_double(id, v, values.data());
    ASSERT_EQ(nc_close(id), NC_NOERR);
}

// Centres, not edges: first -50, step 100 and 12 cells give -50 to 1050, a map with edges at -100
// and 1100.
std::vector<double> centres(double first, double step, int n) {
    std::vector<double> c;
    for (int i = 0; i < n; ++i) c.push_back(first + i * step);
    return c;
}

// ---------------------------------------------------------------------------

struct Refusal {
    const char* name;
    const char* file;
    // Creates the faulty file at the path given; it runs outside the try block, so an error while
    // writing is not mistaken for the refusal.
    std::function<void(const fs::path&)> write;
    std::vector<std::string> message;  // all in the message, besides the file's name
    // Lowered in some cases so that tiny files exceed it: 12 x 12 doubles take 1152 bytes against
    // a bound of 1000.
    MapLimits limits = {};
    // Gives the unit to convert to and the bounds for resampling; cases that fail in the reader
    // leave it at its default.
    ValueRange range = {};
};

// One faulty file per case, with the parts its message must contain. The faults surface at
// different stages, some while reading, others while converting units or resampling onto the site.
std::vector<Refusal> refusals() {
    // Captures the raster and options by value, as the writer it returns runs after this function
    // has ended.
    const auto tif = [](Raster r, GeoTiffOptions o = {}) {
        return [=](const fs::path& p) { writeGeoTiff(p, r, o); };
    };
    const std::vector<double> nanInside = [] {
        auto v = siteMap().values;
        // Row 5, column 6, whose centre is x = -100 + 6.5 * 100 = 550 and y = 1100 - 5.5 * 100 =
        // 550, the point the message must name.
        v[5 * 12 + 6] = std::numeric_limits<double>::quiet_NaN();
        return v;
    }();
    const std::vector<double> negative = [] {
        auto v = siteMap().values;
        // Row 3, column 4, centred at x = -100 + 4.5 * 100 = 350 and y = 1100 - 3.5 * 100 = 750.
        v[3 * 12 + 4] = -5;
        return v;
    }();
    // In the first case 10 columns of 100 from x = -100 end at 900, which is 100 short of the
    // site's east edge at 1000.
    return {
        {"short of the grid", "short.tif", tif(raster(10, 12, -100, 1100, 100, cells(10, 12, [](int, int) { return 1.0; }))),
         {"does not cover the grid", "falls short by 100 on the east"}},
        {"another CRS", "utm32.tif", tif(siteMap({}, "EPSG:32632")),
         {"EPSG:32632", "is not the site's EPSG:32631", "gdalwarp -t_srs EPSG:32631"}},
        {"no CRS", "bare.asc",
         [](const fs::path& p) {
             // Header and all 144 values are in order, so the missing .prj is the one thing to
             // refuse.
             writeText(p, "ncols 12\nnrows 12\nxllcorner -100\nyllcorner -100\ncellsize 100\n" + [] {
                 std::string v;
                 for (int i = 0; i < 144; ++i) v += "1 ";
                 return v;
             }());
         },
         {"has no CRS", ".prj"}},
        {"rotated", "rotated.tif",
         [](const fs::path& p) {
             writeRawTiff<float>(p, 12, 12, SAMPLEFORMAT_IEEEFP, std::vector<float>(144, 1.0f), [](TIFF* t) {
                 // Row by row this reads x = 100 col + 10 row - 100 and y = 10 col - 100 row +
                 // 1100; the two 10s are the shear that place() refuses.
                 const double m[16] = {100, 10, 0, -100, 10, -100, 0, 1100, 0, 0, 0, 0, 0, 0, 0, 1};
                 TIFFSetField(t, TIFFTAG_GEOTRANSMATRIX, std::uint16_t{16}, m);
             });
         },
         {"rotated or sheared", "gdalwarp"}},
        {"control points", "gcps.tif",
         [](const fs::path& p) {
             writeRawTiff<float>(p, 12, 12, SAMPLEFORMAT_IEEEFP, std::vector<float>(144, 1.0f), [](TIFF* t) {
                 // Six numbers a point: the grid's corners (0, 0) and (12, 12). They would fit a
                 // north-up grid, but without a pixel scale they count as control points.
                 const double ties[12] = {0, 0, 0, -100, 1100, 0, 12, 12, 0, 1100, -100, 0};
                 TIFFSetField(t, TIFFTAG_GEOTIEPOINTS, std::uint16_t{12}, ties);
             });
         },
         {"2 control points", "gdalwarp"}},
        {"no georeferencing", "plain.tif",
         [](const fs::path& p) { writeRawTiff<float>(p, 12, 12, SAMPLEFORMAT_IEEEFP, std::vector<float>(144, 1.0f), [](TIFF*) {}); },
         {"no georeferencing"}},
        {"truncated GeoTIFF", "cut.tif",
         [&](const fs::path& p) {
             writeGeoTiff(p, siteMap());
             // The first bytes survive, so the file is still recognised as a TIFF and the reader
             // has to find the damage.
             fs::resize_file(p, fs::file_size(p) / 2);
         },
         {"truncated or corrupt"}},
        {"corrupt compressed strip", "garbled.tif",
         [&](const fs::path& p) {
             GeoTiffOptions o;
             // Twelve rows a strip put the whole map into strip 0, the one the message names.
             o.rowsPerStrip = 12;
             writeGeoTiff(p, siteMap(), o);
             // Overwrite the middle of the strip's compressed bytes.
             TIFF* t = XTIFFOpen(p.c_str(), "r");
             std::uint64_t* offsets = nullptr;
             std::uint64_t* counts = nullptr;
             TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets);
             TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts);
             // Worked out before the close, since the arrays belong to the handle. From a strip of
             // 400 bytes it picks bytes 100 to 299, so the tags and the strip's size stay valid
             // and only decoding can fail.
             const std::uint64_t at = offsets[0] + counts[0] / 4, length = counts[0] / 2;
             XTIFFClose(t);
             // Opening for input as well as output keeps the rest of the file; output alone would
             // truncate it.
             std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(static_cast<std::streamoff>(at));
             const std::string junk(length, '\x5a');
             f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
         },
         {"truncated or corrupt", "strip 0"}},
        {"not a map at all", "notes.tif", [](const fs::path& p) { writeText(p, "these are not cells\n"); },
         {"is not a TIFF file"}},
        {"truncated ASCII grid", "cut.asc",
         [](const fs::path& p) { writeText(p, "ncols 12\nnrows 12\nxllcorner -100\nyllcorner -100\ncellsize 100\n1 2 3\n"); },
         {"is truncated: 3 values of the 144"}},
        {"ASCII grid with a word among the values", "word.asc",
         [](const fs::path& p) {
             // Rows and columns in the message count from 1, so the second value of the first row
             // is column 2.
             writeText(p, "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 100\n1 x2\n");
         },
         {"not a number at row 1, column 2: \"x2\""}},
        {"ASCII grid whose first value is a word", "abc.asc",
         [](const fs::path& p) {
             // The first row looks like a header line, a word followed by a number, and must still
             // be reported as a bad value.
             writeText(p, "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 100\nabc 2\n3 4\n");
         },
         {"not a number at row 1, column 1: \"abc\""}},
        {"ASCII grid with decimal commas", "comma.asc",
         [](const fs::path& p) {
             writeText(p, "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 100\n1,5 2,5\n3,5 4,5\n");
         },
         {"not a number at row 1, column 1: \"1,5\"", "decimal comma"}},
        {"GeoTIFF whose scale is not a number", "scale.tif",
         tif(siteMap(), [] {
             GeoTiffOptions o;
             // One band with one item. The writer passes the text through unchanged and gives
             // SCALE its role, so the reader meets a scale that it cannot parse.
             o.bandItems = {{{"SCALE", "a quarter"}}};
             return o;
         }()),
         {"gives the scale \"a quarter\""}},
        {"NetCDF in a unit of another dimension", "seconds.nc",
         [](const fs::path& p) {
             // The file itself is sound. The quantity and the metres in the message come from the
             // case's range, which readMap is not given.
             writeNetcdfMap(p, centres(-50, 100, 12), centres(-50, 100, 12), std::vector<double>(144, 1),
                            [](int id, int v) { nc_put_att_text(id, v, "units", 1, "s"); });
         },
         {"its unit \"s\" is not a unit of the thickness, which is read in m"}, {}, ValueRange{"thickness", "m", 0, 1e4, true}},
        {"NetCDF in a unit UDUNITS does not read", "furlongs.nc",
         [](const fs::path& p) {
             // A made-up unit name, so the refusal differs from the one for a real unit of the
             // wrong dimension.
             writeNetcdfMap(p, centres(-50, 100, 12), centres(-50, 100, 12), std::vector<double>(144, 1),
                            [](int id, int v) { nc_put_att_text(id, v, "units", 6, "zorkms"); });
         },
         {"its unit \"zorkms\" is not one UDUNITS-2 reads"}, {}, ValueRange{"thickness", "m", 0, 1e4, true}},
        {"NetCDF grid mapping of parameters without an ellipsoid", "noellipsoid.nc",
         [](const fs::path& p) {
             writeNetcdfMap(p, centres(-50, 100, 12), centres(-50, 100, 12), std::vector<double>(144, 1), [](int id, int) {
                 int crs;
                 // The callback receives the id of the thickness variable, so the CRS variable is
                 // looked up by name.
                 nc_inq_varid(id, "crs", &crs);
                 // Without the WKT the reader must fall back on the CF parameters, and here those
                 // consist of a method name alone.
                 nc_del_att(id, crs, "crs_wkt");
                 nc_put_att_text(id, crs, "grid_mapping_name", 19, "transverse_mercator");
             });
         },
         {"gives no ellipsoid"}},
        {"ASCII grid with a negative size", "negative.asc",
         [](const fs::path& p) { writeText(p, "ncols -6e46\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 100\n1 2\n"); },
         {"ncols and nrows must be whole numbers from 1 to 1e9"}},
        // A classic header of a few bytes announcing 2^31 - 1 dimensions.
        {"NetCDF header announcing more than the file holds", "huge.nc",
         [](const fs::path& p) { writeText(p, std::string("CDF\x01\0\0\0\0\0\0\0\x0a\x7f\xff\xff\xff", 16) + "y"); },
         {"truncated or corrupt", "announces 2147483647 entries that the file cannot hold"}},
        {"tiles beyond the bound", "bigtiles.tif",
         [](const fs::path& p) {
             XTIFFInitialize();
             TIFF* t = XTIFFOpen(p.c_str(), "w");
             // The image is 2 x 2 cells, 32 bytes as doubles, and passes the size check; one tile
             // of 16384 x 16384 doubles would take about 2.1e9 bytes, so the tiles need a check of
             // their own.
             TIFFSetField(t, TIFFTAG_IMAGEWIDTH, std::uint32_t{2});
             TIFFSetField(t, TIFFTAG_IMAGELENGTH, std::uint32_t{2});
             TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, std::uint16_t{64});
             TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, std::uint16_t{SAMPLEFORMAT_IEEEFP});
             TIFFSetField(t, TIFFTAG_TILEWIDTH, std::uint32_t{1 << 14});
             TIFFSetField(t, TIFFTAG_TILELENGTH, std::uint32_t{1 << 14});
             TIFFSetField(t, TIFFTAG_COMPRESSION, std::uint16_t{COMPRESSION_ADOBE_DEFLATE});
             northUp(-100, 1100, 600)(t);
             char bytes[16] = {};
             // Writing raw bytes bypasses the encoder, which would want a full tile in memory.
             TIFFWriteRawTile(t, 0, bytes, sizeof bytes);  // never decoded
             XTIFFClose(t);
         },
         {"tiles of 16384 x 16384 cells are larger than the bound"}, MapLimits{1'000'000}},
        {"ASCII grid file beyond the bound", "long.asc",
         [](const fs::path& p) { writeText(p, "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 100\n" + std::string(5000, ' ') + "1 2\n"); },
         {"bytes are more than an ASCII grid within the bound"}, MapLimits{1000}},
        {"too large for the bound", "big.tif", tif(siteMap()),
         {"12 x 12 cells would take 1.15e+03 bytes", "more than the 1e+03 bytes"}, MapLimits{1000}},
        // NaN where the file names another no-data value (a NaN no-data value
        // makes it no data).
        {"NaN inside the grid", "nan.tif", tif(siteMap(nanInside), [] {
             GeoTiffOptions o;
             o.nodata = -9999;
             return o;
         }()),
         {"is nan at x 550, y 550", "inside the grid"}},
        {"negative thickness", "thin.tif", tif(siteMap(negative)),
         {"thickness -5 m at x 350, y 750", "outside (0, 10000]"}, {}, ValueRange{"thickness", "m", 0, 1e4, true}},
        {"NetCDF with two maps, none named", "two.nc",
         [](const fs::path& p) {
             writeNetcdfMap(p, centres(-50, 100, 12), centres(-50, 100, 12), std::vector<double>(144, 1), [](int id, int) {
                 int dims[2], v;
                 // Looks up the dimensions already defined, so both variables lie on the same grid
                 // and both qualify as the map to read.
                 nc_inq_dimid(id, "y", &dims[0]);
                 nc_inq_dimid(id, "x", &dims[1]);
                 nc_def_var(id, "porosity", NC_DOUBLE, 2, dims, &v);
             });
         },
         {"several maps (thickness, porosity)"}},
        {"NetCDF unevenly spaced", "uneven.nc",
         [](const fs::path& p) {
             std::vector<double> x = centres(-50, 100, 12);
             // Moves 550 to 580, which leaves gaps of 130 and 70 among steps of 100.
             x[6] += 30;
             writeNetcdfMap(p, x, centres(-50, 100, 12), std::vector<double>(144, 1));
         },
         {"x is not evenly spaced"}},
        {"NetCDF rotated", "turned.nc",
         [](const fs::path& p) {
             writeNetcdfMap(p, centres(-50, 100, 12), centres(-50, 100, 12), std::vector<double>(144, 1), [](int id, int) {
                 int crs;
                 nc_inq_varid(id, "crs", &crs);
                 // In the order place() takes its terms: the two 5s are the row term of x and the
                 // column term of y. The coordinate variables stay evenly spaced, so this
                 // attribute alone shows the rotation.
                 const std::string gt = "-100 100 5 1100 5 -100";
                 nc_put_att_text(id, crs, "GeoTransform", gt.size(), gt.c_str());
             });
         },
         {"rotated or sheared"}},
        {"NetCDF naming a missing grid mapping", "lost.nc",
         [](const fs::path& p) {
             // Replaces the name "crs" set by the helper with that of a variable which does not
             // exist.
             writeNetcdfMap(p, centres(-50, 100, 12), centres(-50, 100, 12), std::vector<double>(144, 1),
                            [](int id, int v) { nc_put_att_text(id, v, "grid_mapping", 5, "utm31"); });
         },
         {"grid_mapping \"utm31\", which the file lacks"}},
    };
}

// Takes every case through reading, unit conversion and resampling and expects a MapError from one
// of them. An exception of another type is not caught here and fails the test.
TEST(MapRefusals, EachNamesTheFileAndTheFault) {
    ScratchDir dir;
    for (const Refusal& c : refusals()) {
        SCOPED_TRACE(c.name);
        const fs::path p = dir / c.file;
        c.write(p);
        try {
            Raster r = readMap(p, c.limits);
            convertUnits(r, c.range.unit, c.range.quantity);
            resample(r, site, c.range);
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const MapError& e) {
            const std::string m = e.what();
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test.
            EXPECT_EQ(m.rfind(p.string() + ": ", 0), 0u) << m;
            for (const std::string& part : c.message) EXPECT_NE(m.find(part), std::string::npos) << m << "\nlacks: " << part;
        }
    }
}

// ---------------------------------------------------------------------------

// Every integer and float sample format reads as the same doubles.
TEST(GeoTiffReader, ReadsIntegerAndFloatSamples) {
    ScratchDir dir;
    // The largest value is 100, so each one fits even int8 exactly and the formats can be compared
    // without a tolerance.
    const std::vector<double> v = {0, 1, 7, 100, 42, 3};
    // The argument's value is unused; its type picks the sample type of the vector returned.
    const auto as = [&](auto zero) {
        std::vector<decltype(zero)> out;
        for (double d : v) out.push_back(static_cast<decltype(zero)>(d));
        return out;
    };
    const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> formats = {
        {"uint8", [&](const fs::path& p) { writeRawTiff(p, 3, 2, SAMPLEFORMAT_UINT, as(std::uint8_t{}), northUp(0, 200, 100)); }},
        {"int8", [&](const fs::path& p) { writeRawTiff(p, 3, 2, SAMPLEFORMAT_INT, as(std::int8_t{}), northUp(0, 200, 100)); }},
        {"uint16", [&](const fs::path& p) { writeRawTiff(p, 3, 2, SAMPLEFORMAT_UINT, as(std::uint16_t{}), northUp(0, 200, 100)); }},
        {"int16", [&](const fs::path& p) { writeRawTiff(p, 3, 2, SAMPLEFORMAT_INT, as(std::int16_t{}), northUp(0, 200, 100)); }},
        {"uint32", [&](const fs::path& p) { writeRawTiff(p, 3, 2, SAMPLEFORMAT_UINT, as(std::uint32_t{}), northUp(0, 200, 100)); }},
        {"int32", [&](const fs::path& p) { writeRawTiff(p, 3, 2, SAMPLEFORMAT_INT, as(std::int32_t{}), northUp(0, 200, 100)); }},
        {"int64", [&](const fs::path& p) { writeRawTiff(p, 3, 2, SAMPLEFORMAT_INT, as(std::int64_t{}), northUp(0, 200, 100)); }},
        {"uint64", [&](const fs::path& p) { writeRawTiff(p, 3, 2, SAMPLEFORMAT_UINT, as(std::uint64_t{}), northUp(0, 200, 100)); }},
        {"float32", [&](const fs::path& p) { writeRawTiff(p, 3, 2, SAMPLEFORMAT_IEEEFP, as(float{}), northUp(0, 200, 100)); }},
        {"float64", [&](const fs::path& p) { writeRawTiff(p, 3, 2, SAMPLEFORMAT_IEEEFP, v, northUp(0, 200, 100)); }},
    };
    for (const auto& [name, write] : formats) {
        SCOPED_TRACE(name);
        const fs::path p = dir / (std::string(name) + ".tif");
        write(p);
        const Raster r = readMap(p);
        EXPECT_EQ(r.values, v);
        EXPECT_EQ(r.width, 3);
        EXPECT_EQ(r.height, 2);
        EXPECT_EQ(r.left, 0);
        EXPECT_EQ(r.top, 200);
        EXPECT_EQ(r.crs, "EPSG:32631");
    }
    // Unsigned as stored, above the largest signed 64-bit value too.
    const std::uint64_t big = (std::uint64_t{1} << 63) + 4096;
    // Doubles of this size are 2048 apart, so 2^63 + 4096 converts exactly; read as a signed
    // integer it would come out negative.
    writeRawTiff(dir / "big.tif", 1, 1, SAMPLEFORMAT_UINT, std::vector<std::uint64_t>{big}, northUp(0, 100, 100));
    EXPECT_EQ(readMap(dir / "big.tif").values, std::vector<double>{static_cast<double>(big)});
}

// A tie point on the corner cell's centre (PixelIsPoint) places the grid
// half a cell further out.
TEST(GeoTiffReader, PixelIsPointShiftsHalfACell) {
    ScratchDir dir;
    writeRawTiff<float>(dir / "point.tif", 2, 2, SAMPLEFORMAT_IEEEFP, {1, 2, 3, 4}, [](TIFF* t) {
        northUp(50, 150, 100)(t);
        // Picks up the keys that northUp has just written, so this second write changes the raster
        // type and keeps the CRS.
        GTIF* g = GTIFNew(t);
        GTIFKeySet(g, GTRasterTypeGeoKey, TYPE_SHORT, 1, RasterPixelIsPoint);
        GTIFWriteKeys(g);
        GTIFFree(g);
    });
    const Raster r = readMap(dir / "point.tif");
    // The tie point (50, 150) is a cell centre here, and half of 100 takes it to the corner (0,
    // 200).
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 200);
}

// Both files describe the same grid: the centre 1025 less half a cell of 50 is the corner 1000,
// and two rows above 2000 put the top at 2100. Upper and lower case headers are covered on the
// way.
TEST(AsciiGridReader, ReadsCornerOrCentreHeadersAndThePrj) {
    ScratchDir dir;
    const std::string values = "1 2 3\n4 -9999 6\n";
    writeText(dir / "corner.asc", "NCOLS 3\nNROWS 2\nXLLCORNER 1000\nYLLCORNER 2000\nCELLSIZE 50\nNODATA_VALUE -9999\n" + values);
    writeText(dir / "centre.asc", "ncols 3\nnrows 2\nxllcenter 1025\nyllcenter 2025\ncellsize 50\nnodata_value -9999\n" + values);
    // Shares its stem with centre.asc alone, so corner.asc must come back without a CRS.
    writeText(dir / "centre.prj", normaliseCrs("EPSG:32631").esriWkt);
    for (const char* name : {"corner.asc", "centre.asc"}) {
        SCOPED_TRACE(name);
        const Raster r = readMap(dir / name);
        EXPECT_EQ(r.left, 1000);
        EXPECT_EQ(r.top, 2100);
        EXPECT_EQ(r.cellWidth, 50);
        EXPECT_EQ(r.values[5], 6);
        // Row 1, column 1 holds -9999, which is index 1 * 3 + 1 = 4.
        EXPECT_EQ(r.noData, (std::vector<unsigned char>{0, 0, 0, 0, 1, 0}));
    }
    EXPECT_TRUE(readMap(dir / "corner.asc").crs.empty());
    EXPECT_TRUE(sameCrs(readMap(dir / "centre.asc").crs, "EPSG:32631"));
}

// y ascending or descending, the same map; packed values unpacked and the
// fill value no data.
TEST(NetcdfMapReader, RowsInEitherOrder) {
    ScratchDir dir;
    // The two lists are the same map with its rows swapped, to match y given as 150, 50 or as 50,
    // 150.
    const std::vector<double> northFirst = {1, 2, 3, 4, 5, -1};
    const std::vector<double> southFirst = {4, 5, -1, 1, 2, 3};
    const auto packing = [](int id, int v) {
        const double fill = -1, scale = 2, offset = 10;
        // NetCDF wants the fill value in the variable's own type, hence NC_FLOAT. It is compared
        // with the packed values, so the stored -1 is no data and not 2 * -1 + 10 = 8.
        nc_put_att_double(id, v, "_FillValue", NC_FLOAT, 1, &fill);
        nc_put_att_double(id, v, "scale_factor", NC_DOUBLE, 1, &scale);
        nc_put_att_double(id, v, "add_offset", NC_DOUBLE, 1, &offset);
    };
    writeNetcdfMap(dir / "down.nc", {50, 150, 250}, {150, 50}, northFirst, packing);
    writeNetcdfMap(dir / "up.nc", {50, 150, 250}, {50, 150}, southFirst, packing);
    for (const char* name : {"down.nc", "up.nc"}) {
        SCOPED_TRACE(name);
        const Raster r = readMap(dir / name);
        EXPECT_EQ(r.left, 0);
        EXPECT_EQ(r.top, 200);
        EXPECT_EQ(r.cellHeight, 100);
        // Unpacked as 2 v + 10, so 1 becomes 12 and 5 becomes 20. The sixth cell is no data, and
        // its value is left out of the comparison.
        EXPECT_EQ(std::vector<double>(r.values.begin(), r.values.begin() + 5), (std::vector<double>{12, 14, 16, 18, 20}));
        EXPECT_EQ(r.noData, (std::vector<unsigned char>{0, 0, 0, 0, 0, 1}));
        EXPECT_TRUE(sameCrs(r.crs, "EPSG:32631"));
    }
}

// What a file states about its values and its CRS, as GIS tools write it:
// GDAL's scale, offset and unit of a GeoTIFF band, a CF unit, a CRS by CF
// parameters alone, a UTM zone by its conversion code on WGS 84.  Each
// reads as the same map in the key's unit on the same CRS.
TEST(MapReaders, StatedUnitsScalesAndCrs) {
    ScratchDir dir;
    const std::vector<double> metres = {100, 200, 300, 400, 500, 600};
    // Builds a writer that stores the metres in another unit: with the factor 0.3048, 100 m is
    // stored as about 328.08 ft. Optionally the WKT gives way to CF parameters.
    const auto netcdfIn = [&](const char* units, double factor, bool cfParameters) {
        return [=](const fs::path& p) {
            std::vector<double> v;
            for (double m : metres) v.push_back(m / factor);
            writeNetcdfMap(p, {50, 150, 250}, {150, 50}, v, [=](int id, int var) {
                nc_put_att_text(id, var, "units", std::strlen(units), units);
                if (!cfParameters) return;
                int crs;
                nc_inq_varid(id, "crs", &crs);
                // Removed so that the CRS can come from the parameters alone; they describe UTM
                // zone 31N on WGS 84, which is EPSG:32631.
                nc_del_att(id, crs, "crs_wkt");
                const std::string name = "transverse_mercator";
                nc_put_att_text(id, crs, "grid_mapping_name", name.size(), name.c_str());
                const std::pair<const char*, double> params[] = {
                    {"longitude_of_central_meridian", 3}, {"latitude_of_projection_origin", 0},
                    {"scale_factor_at_central_meridian", 0.9996}, {"false_easting", 500000},
                    {"false_northing", 0}, {"semi_major_axis", 6378137}, {"inverse_flattening", 298.257223563}};
                for (const auto& [n, value] : params) nc_put_att_double(id, crs, n, NC_DOUBLE, 1, &value);
            });
        };
    };
    const auto int16Scaled = [&](const fs::path& p) {
        // Stored s stands for 0.25 s + 10 ft.
        std::vector<std::int16_t> stored;
        // 100 m is 328.084 ft, stored as (328.084 - 10) / 0.25 = 1272 after truncation. It reads
        // back as 328 ft or 99.974 m, an error of 2.6e-4 that explains this case's tolerance of
        // 1e-3.
        for (double m : metres) stored.push_back(static_cast<std::int16_t>((m / 0.3048 - 10) / 0.25));
        // Must come before the file is opened, or libtiff would not know the tag set below.
        detail::registerGeoTiffTags();  // GDAL's metadata tag
        writeRawTiff(p, 3, 2, SAMPLEFORMAT_INT, stored, [&](TIFF* t) {
            northUp(0, 200, 100)(t);
            const std::string xml = "<GDALMetadata><Item name=\"OFFSET\" sample=\"0\" role=\"offset\">10</Item>"
                                    "<Item name=\"SCALE\" sample=\"0\" role=\"scale\">0.25</Item>"
                                    "<Item name=\"UNITTYPE\" sample=\"0\" role=\"unittype\">ft</Item></GDALMetadata>";
            TIFFSetField(t, 42112, xml.c_str());
        });
    };
    const auto utmByConversion = [&](const fs::path& p) {
        writeRawTiff(p, 3, 2, SAMPLEFORMAT_IEEEFP, metres, [&](TIFF* t) {
            // Marks the projected CRS as user-defined, so the reader cannot take a code from that
            // key and has to combine the conversion with the geographic CRS.
            northUp(0, 200, 100, KvUserDefined)(t);
            // Starts from the keys northUp wrote and adds to them; zone 31N on 4326 amounts to
            // EPSG:32631.
            GTIF* g = GTIFNew(t);
            GTIFKeySet(g, ProjectionGeoKey, TYPE_SHORT, 1, 16031);  // UTM zone 31N
            GTIFKeySet(g, GeographicTypeGeoKey, TYPE_SHORT, 1, 4326);
            GTIFKeySet(g, ProjLinearUnitsGeoKey, TYPE_SHORT, 1, Linear_Meter);
            GTIFWriteKeys(g);
            GTIFFree(g);
        });
    };
    struct Case {
        const char* name;
        const char* file;
        std::function<void(const fs::path&)> write;
        // Rounding to float32 costs at most about 6e-8, hence 1e-7 for the NetCDF cases. The 0
        // demands exact doubles from the float64 file.
        double tolerance;  // relative, against `metres`
    } cases[] = {
        // The test's NetCDF variable is float32.
        {"NetCDF in metres", "m.nc", netcdfIn("m", 1, false), 1e-7},
        {"NetCDF in feet", "ft.nc", netcdfIn("ft", 0.3048, false), 1e-7},
        {"NetCDF in km, CRS by CF parameters", "km.nc", netcdfIn("km", 1000, true), 1e-7},
        {"Int16 GeoTIFF with scale, offset, feet", "int16.tif", int16Scaled, 1e-3},
        {"GeoTIFF by UTM conversion code", "16031.tif", utmByConversion, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.write(dir / c.file);
        Raster r = readMap(dir / c.file);
        // Changes the raster in place, so the comparison below is in metres whatever unit the file
        // used.
        convertUnits(r, "m", "thickness");
        EXPECT_TRUE(sameCrs(r.crs, "EPSG:32631")) << r.crs;
        // Fatal on purpose, as the loop below indexes both vectors.
        ASSERT_EQ(r.values.size(), metres.size());
        for (std::size_t i = 0; i < metres.size(); ++i)
            EXPECT_NEAR(r.values[i], metres[i], c.tolerance * metres[i]) << i;
    }
}

// Permeability and porosity in the units files give them.
TEST(Units, PermeabilityAndFractions) {
    // A darcy is 9.869233e-13 m2, so a thousandth of it must come out as 1 mD. The empty target
    // unit stands for a plain fraction: 12 % becomes 0.12.
    struct Case {
        const char* from;
        const char* to;
        double value, expected;
    } cases[] = {{"D", "mD", 2, 2000}, {"m2", "mD", 9.869233e-16, 1}, {"mD", "mD", 0.3, 0.3},
                 {"%", "", 12, 0.12}, {"1", "", 0.12, 0.12}};
    for (const Case& c : cases) {
        Raster r = test::raster(1, 1, 0, 100, 100, {c.value});
        // Set by hand, in place of the unit a reader would take from a file.
        r.units = c.from;
        convertUnits(r, c.to, "quantity");
        EXPECT_NEAR(r.values[0], c.expected, 1e-12 * c.expected) << c.from << " to " << c.to;
    }
}

// The TIFF signature decides for map.dat despite its extension. An ASCII grid has no signature, so
// the same text passes as .asc and is refused as .txt, while the missing file already fails on
// opening.
TEST(MapFormat, FromFirstBytesThenExtension) {
    ScratchDir dir;
    writeGeoTiff(dir / "map.dat", siteMap());
    writeText(dir / "grid.asc", "ncols 1\n");
    writeText(dir / "grid.txt", "ncols 1\n");
    EXPECT_EQ(mapFormat(dir / "map.dat"), MapFormat::geotiff);
    EXPECT_EQ(mapFormat(dir / "grid.asc"), MapFormat::asciiGrid);
    EXPECT_THROW(mapFormat(dir / "grid.txt"), MapError);
    EXPECT_THROW(mapFormat(dir / "missing.tif"), MapError);
}

}  // namespace
}  // namespace host::geo
