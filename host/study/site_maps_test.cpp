// Maps as the values of scenario keys: refusals of bad maps and placements,
// each naming the key, the file and the fault; a map in, the same values in
// the realization's cells.
#include "host/study/site_maps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "host/geo/geotiff_writer.h"
#include "host/geo/test_support.h"
#include "host/study/plugin_inputs.h"

namespace host {
namespace {

using geo::test::ScratchDir;

constexpr double x0 = 430000, y0 = 5800000;  // the grid's lower-left corner

// A map of 1 km cells reaching 1 km beyond the 10 km grid on every side,
// every cell `value`.
geo::Raster siteMap(double value, const std::string& crs = "EPSG:32631") {
    return geo::test::raster(12, 12, x0 - 1000, y0 + 11000, 1000, std::vector<double>(144, value), crs);
}

std::string placedSite(const std::string& extra) {
    return "[site]\ncrs = \"EPSG:32631\"\norigin = [430000, 5800000]\n" + extra +
           "[injector]\nx = 435000\ny = 5805000\n";
}

// The scenario file `text` in `dir`, read and its maps loaded.
SiteMaps load(const ScratchDir& dir, const std::string& text) {
    geo::test::writeText(dir / "scenario.toml", text);
    return loadSiteMaps(loadScenario(dir / "scenario.toml"));
}

TEST(SiteMaps, RefusalsNameTheKeyTheFileAndTheFault) {
    ScratchDir dir;
    geo::writeGeoTiff(dir / "thick.tif", siteMap(40));
    geo::writeGeoTiff(dir / "utm32.tif", siteMap(40, "EPSG:32632"));
    geo::writeGeoTiff(dir / "small.tif", geo::test::raster(5, 5, x0, y0 + 5000, 1000, std::vector<double>(25, 40)));
    geo::Raster withNan = siteMap(40);
    withNan.values[5 * 12 + 5] = std::numeric_limits<double>::quiet_NaN();
    geo::GeoTiffOptions numberedNoData;
    numberedNoData.nodata = -9999;  // NaN is then a value, not "no data"
    geo::writeGeoTiff(dir / "nan.tif", withNan, numberedNoData);
    geo::writeGeoTiff(dir / "negative.tif", siteMap(-3));
    geo::writeGeoTiff(dir / "zero.tif", siteMap(0));
    geo::writeGeoTiff(dir / "porous.tif", siteMap(1.5));
    geo::writeGeoTiff(dir / "shallow.tif", siteMap(-200));
    geo::writeGeoTiff(dir / "half.tif", siteMap(0.6));
    geo::writeGeoTiff(dir / "deep.tif", siteMap(5000));
    geo::writeGeoTiff(dir / "shallowseal.tif", siteMap(50));  // within the range, above thickness.maximum's 80 m
    {
        geo::GeoTiffOptions o;
        o.nodata = -9999;
        geo::writeGeoTiff(dir / "empty.tif", siteMap(-9999), o);
    }
    geo::test::writeText(dir / "corrupt.tif", "II*\0this is no TIFF at all");
    {
        // The first half of a good file.
        geo::writeGeoTiff(dir / "whole.tif", siteMap(40));
        std::ifstream in(dir / "whole.tif", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        geo::test::writeText(dir / "truncated.tif", bytes.substr(0, bytes.size() / 2));
    }
    // A header that asks for 10^10 cells: refused before any is read.
    geo::test::writeText(dir / "huge.asc", "ncols 100000\nnrows 100000\nxllcorner 429000\nyllcorner 5799000\n"
                                           "cellsize 1\nNODATA_value -9999\n1 2 3\n");
    geo::test::writeText(dir / "huge.prj", "PROJCS[\"WGS 84 / UTM zone 31N\"]");

    struct Case {
        const char* name;
        std::string scenario;
        std::vector<std::string> says;  // the message holds each of these
    };
    const std::vector<Case> cases = {
        {"map without a placed grid", "[thickness]\nmean = { map = \"thick.tif\" }\n",
         {"thickness.mean", "site.crs and site.origin"}},
        {"origin without crs", "[site]\norigin = [430000, 5800000]\n", {"site.origin", "needs site.crs"}},
        {"crs without origin", "[site]\ncrs = \"EPSG:32631\"\n", {"site.crs", "needs site.origin"}},
        {"unreadable crs", "[site]\ncrs = \"EPSG:999999\"\norigin = [0, 0]\n", {"site.crs", "EPSG:999999"}},
        {"geographic crs", "[site]\ncrs = \"EPSG:4326\"\norigin = [0, 0]\n", {"site.crs", "projected"}},
        {"key that cannot be a map", placedSite("[two_phase]\nentry_pressure = { map = \"thick.tif\" }\n"),
         {"two_phase.entry_pressure", "cannot be a map"}},
        {"missing file", placedSite("[thickness]\nmean = { map = \"none.tif\" }\n"),
         {"thickness.mean", "none.tif", "does not exist"}},
        {"unknown key of a map value", placedSite("[thickness]\nmean = { map = \"thick.tif\", offset = 2 }\n"),
         {"thickness.mean", "offset"}},
        {"another CRS", placedSite("[thickness]\nmean = { map = \"utm32.tif\" }\n"),
         {"thickness.mean", "utm32.tif", "EPSG:32632", "gdalwarp"}},
        {"not covering the grid", placedSite("[thickness]\nmean = { map = \"small.tif\" }\n"),
         {"thickness.mean", "small.tif", "does not cover"}},
        {"NaN inside the grid", placedSite("[thickness]\nmean = { map = \"nan.tif\" }\n"),
         {"thickness.mean", "nan.tif", "nan at x 434500"}},
        {"negative thickness", placedSite("[thickness]\nmean = { map = \"negative.tif\" }\n"),
         {"thickness.mean", "negative.tif", "-3"}},
        {"permeability 0", placedSite("[permeability]\nmean = { map = \"zero.tif\" }\n"),
         {"permeability.mean", "zero.tif", "permeability"}},
        {"porosity above 1", placedSite("[permeability]\nporosity = { map = \"porous.tif\" }\n"),
         {"permeability.porosity", "porous.tif", "1.5"}},
        {"depth above the surface", placedSite("seal_base_depth = { map = \"shallow.tif\" }\n"),
         {"site.seal_base_depth", "shallow.tif", "-200"}},
        {"scale beyond the range", placedSite("[permeability]\nporosity = { map = \"half.tif\", scale = { uniform = [1, 2] } }\n"),
         {"permeability.porosity", "half.tif", "outside the range"}},
        {"scale of its own range", placedSite("[thickness]\nmean = { map = \"thick.tif\", scale = -1 }\n"),
         {"thickness.mean.scale", "outside its range"}},
        {"corrupt file", placedSite("[thickness]\nmean = { map = \"corrupt.tif\" }\n"), {"thickness.mean", "corrupt.tif"}},
        {"truncated file", placedSite("[thickness]\nmean = { map = \"truncated.tif\" }\n"),
         {"thickness.mean", "truncated.tif"}},
        {"larger than memory allows", placedSite("[thickness]\nmean = { map = \"huge.asc\" }\n"),
         {"thickness.mean", "huge.asc", "bytes"}},
        {"seal reaching the surface", placedSite("seal_base_depth = { map = \"shallowseal.tif\" }\n"),
         {"site.seal_base_depth", "shallowseal.tif", "cell (column 0, row 0)", "x 430050, y 5800050", "50 m deep",
          "thickness.maximum"}},
        {"no data over the grid", placedSite("[permeability]\nmean = { map = \"empty.tif\" }\n"),
         {"permeability.mean", "empty.tif", "no data over any cell"}},
        {"variable of a GeoTIFF", placedSite("[thickness]\nmean = { map = \"thick.tif\", variable = \"t\" }\n"),
         {"thickness.mean", "thick.tif", "variable", "NetCDF"}},
        {"depth map too deep for the tables",
         placedSite("seal_base_depth = { map = \"deep.tif\", scale = 1.19 }\n"),
         {"site.seal_base_depth", "60 MPa"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            load(dir, c.scenario);
            ADD_FAILURE() << "accepted";
        } catch (const ScenarioError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("scenario.toml:"), std::string::npos) << message;
            for (const std::string& part : c.says) EXPECT_NE(message.find(part), std::string::npos) << message;
        }
    }
}

// The injector in a cell a map has no data for is warned of, naming the
// cell; in an active cell it is not.
TEST(SiteMaps, InjectorInAnInactiveCellIsWarnedOf) {
    ScratchDir dir;
    geo::Raster holed = siteMap(40);
    holed.values[6 * 12 + 6] = -9999;  // the map cell over x 435-436 km, y 5804-5805 km
    geo::GeoTiffOptions o;
    o.nodata = -9999;
    geo::writeGeoTiff(dir / "holed.tif", holed, o);
    const struct {
        double x, y;
        std::string says;
    } cases[] = {{435500, 5804500, "cell (column 55, row 45)"}, {433000, 5803000, ""}};
    for (const auto& c : cases) {
        geo::test::writeText(dir / "scenario.toml",
                             "[site]\ncrs = \"EPSG:32631\"\norigin = [430000, 5800000]\n[thickness]\n"
                             "mean = { map = \"holed.tif\" }\n[injector]\nx = " + std::to_string(c.x) +
                                 "\ny = " + std::to_string(c.y) + "\n");
        const Scenario s = loadScenario(dir / "scenario.toml");
        const std::string warning = injectorCellWarning(s, loadSiteMaps(s));
        if (c.says.empty()) {
            EXPECT_EQ(warning, "");
        } else {
            EXPECT_NE(warning.find(c.says), std::string::npos) << warning;
            EXPECT_NE(warning.find("inactive"), std::string::npos) << warning;
        }
    }
}

// A thickness map with no spread and a seal base depth map: each cell of a
// realization holds the map's value (scaled), its hydrostatic pressure at the
// top of the seal and its temperature from its own depth; a cell with no
// data is inactive.
TEST(SiteMaps, RealizationCellsHoldTheMapValues) {
    ScratchDir dir;
    // 100 m cells coinciding with the seal cells.
    auto thickness = [](int col, int row) { return 20.0 + 0.3 * col + 0.1 * row; };
    auto depth = [](int col, int row) { return 1000.0 + 2.0 * col + 1.5 * row; };
    geo::Raster t = geo::test::raster(100, 100, x0, y0 + 10000, 100, geo::test::cells(100, 100, thickness));
    geo::Raster d = geo::test::raster(100, 100, x0, y0 + 10000, 100, geo::test::cells(100, 100, depth));
    d.noData[d.index(7, 99 - 3)] = 1;  // seal cell column 7, row 3 (rows of the grid run south to north)
    geo::writeGeoTiff(dir / "thickness.tif", t);
    geo::writeGeoTiff(dir / "depth.tif", d);
    const std::string text = "[run]\nrealizations = 3\n" +
                             placedSite("cell_size = 100\nseal_base_depth = { map = \"depth.tif\" }\n"
                                        "[thickness]\nmean = { map = \"thickness.tif\", scale = 0.5 }\nsd = 0\n"
                                        "minimum = 1\nmaximum = 100\n");
    geo::test::writeText(dir / "scenario.toml", text);
    const Scenario s = loadScenario(dir / "scenario.toml");
    const SiteMaps maps = loadSiteMaps(s);
    EXPECT_EQ(maps.activeCells, cellCount - 1);
    const StudyDesign design(s);
    const Realization r = sampleRealization(s, design, 2, &maps);
    const int hole = 3 * gridSide + 7;
    EXPECT_FALSE(r.isActive(hole));
    for (int c : {0, 1, 99, 250, 5050, 9999}) {
        SCOPED_TRACE(c);
        const int col = c % gridSide, row = gridSide - 1 - c / gridSide;  // the map's rows run north first
        EXPECT_TRUE(r.isActive(c));
        EXPECT_NEAR(r.thickness[c], 0.5 * thickness(col, row), 1e-9);
        EXPECT_NEAR(r.sealBaseDepth(c), depth(col, row), 1e-9);
        const double base = atmosphericPressure + r[P::brineDensity] * standardGravity * depth(col, row) * 1e-6;
        EXPECT_NEAR(r.topPressure(c), base - r[P::brineDensity] * standardGravity * r.thickness[c] * 1e-6, 1e-12);
        EXPECT_NEAR(r.sealTemperature(c),
                    r[P::surfaceTemperature] + r[P::geothermalGradient] * (depth(col, row) - 0.5 * r.thickness[c]), 1e-9);
    }
    std::vector<double> barrier(layout::barrierflux::inputs), plume(layout::plumefield::inputs);
    std::vector<double> k(cellCount, 1e-3);
    fillBarrierFluxInputs(r, s, k.data(), barrier.data());
    fillPlumeFieldInputs(r, s, 0, plume.data());
    EXPECT_EQ(barrier[layout::barrierflux::cellActivity + hole], 0.0);
    EXPECT_EQ(plume[layout::plumefield::cellActivity + hole], 0.0);
    EXPECT_EQ(barrier[layout::barrierflux::cellActivity + hole + 1], 1.0);
    // plumefield's pressure away from the injector is the site's hydrostatic
    // one; each cell then takes its own depth's.
    std::vector<double> base(cellCount, r.reservoirPressure() + 0.5);
    addBaseDepthHeads(r, base.data());
    for (int c : {0, 5050, 9999}) {
        const int col = c % gridSide, row = gridSide - 1 - c / gridSide;
        EXPECT_NEAR(base[c], atmosphericPressure + r[P::brineDensity] * standardGravity * depth(col, row) * 1e-6 + 0.5,
                    1e-12);
    }
    // The injector, given in the CRS, from the grid's corner.
    EXPECT_EQ(plume[layout::plumefield::scalars + 0], 5000.0);
    EXPECT_EQ(plume[layout::plumefield::scalars + 1], 5000.0);
}

// The scenario as run names its maps, placement and scales, and reads back
// to the same scenario.
TEST(SiteMaps, FormattedScenarioReadsBackTheSame) {
    ScratchDir dir;
    geo::writeGeoTiff(dir / "thick.tif", siteMap(40));
    geo::writeGeoTiff(dir / "mask.tif", siteMap(1));
    geo::test::writeText(dir / "scenario.toml",
                         placedSite("active = { map = \"mask.tif\" }\n[thickness]\n"
                                    "mean = { map = \"thick.tif\", scale = { uniform = [0.8, 1.2] } }\n"));
    const Scenario s = loadScenario(dir / "scenario.toml");
    const std::string text = formatScenario(s);
    const Scenario again = parseScenario(text, (dir / "again.toml").string());
    EXPECT_EQ(formatScenario(again), text);
    EXPECT_EQ(again.maps[static_cast<int>(P::thicknessMean)], dir / "thick.tif");
    EXPECT_EQ(again.activeMap, dir / "mask.tif");
    EXPECT_EQ(again.crs, "EPSG:32631");
    bool named = false;
    for (const SampleColumn& c : sampleColumns(s)) named = named || c.name == "thickness.mean.scale";
    EXPECT_TRUE(named);
}

}  // namespace
}  // namespace host
