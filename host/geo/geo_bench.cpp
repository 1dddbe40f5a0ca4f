// Loading and resampling a large map, and writing the result maps:
//   LoadAndResample/0: a 2000 x 2000 float32 DEFLATE GeoTIFF in strips of
//   16 rows (5 m cells) onto the 100 x 100 seal grid; /1 the same in
//   256 x 256 tiles.
//   WriteMapsNetcdf: maps.nc with 10 report times of 10 fields on 100 x 100
//   cells.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "host/geo/geotiff_writer.h"
#include "host/geo/map_reader.h"
#include "host/geo/maps_netcdf_writer.h"
#include "host/geo/resample.h"

namespace {

using namespace host::geo;
namespace fs = std::filesystem;

// 100 cells of 100 m each way, so the grid spans 430000 to 440000 east and 5800000 to 5810000
// north.
const GridFrame site{430000, 5800000, 100, 100, 100, "EPSG:32631"};

// A folder for the files, removed at exit.
struct Scratch {
    // The process id in the name keeps two runs at the same time out of each other's files.
    Scratch() : dir(fs::temp_directory_path() / ("hostgeo-bench-" + std::to_string(::getpid()))) {
        fs::create_directories(dir);
    }
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

// The folder is made on the first call and removed when the static is destroyed at exit; later
// calls return the same path.
fs::path scratch() {
    static const Scratch s;
    return s.dir;
}

// Writes the map once per layout and reuses the file, since the benchmark function may be entered
// several times.
fs::path largeMap(bool tiled) {
    const fs::path p = scratch() / (tiled ? "tiled.tif" : "strips.tif");
    if (fs::exists(p)) return p;
    Raster r;
    r.width = r.height = 2000;
    r.left = site.x0;
    // 2000 rows of 5 m make 10000 m, so the map covers the grid exactly and 20 x 20 map cells fall
    // in each grid cell.
    r.top = site.y0 + 10000;
    r.cellWidth = r.cellHeight = 5;
    r.crs = site.crs;
    r.values.resize(2000u * 2000u);
    r.noData.assign(r.values.size(), 0);
    // i % 2000 is the column and i / 2000 the row, which gives a smooth surface between 1100 and
    // 1300.
    for (std::size_t i = 0; i < r.values.size(); ++i)
        r.values[i] = 1200 + 100 * std::sin(0.001 * static_cast<double>(i % 2000)) * std::cos(0.002 * static_cast<double>(i / 2000));
    GeoTiffOptions o;
    o.sample = GeoTiffOptions::Sample::float32;
    o.tileSize = tiled ? 256 : 0;
    writeGeoTiff(p, r, o);
    return p;
}

void LoadAndResample(benchmark::State& state) {
    // The map is made before the loop, so writing it is not timed; reading it is.
    const fs::path p = largeMap(state.range(0) != 0);
    for (auto _ : state) {
        const ResampledMap m = resample(readMap(p), site);
        benchmark::DoNotOptimize(m.values.data());
    }
    state.counters["MB"] = static_cast<double>(fs::file_size(p)) / 1e6;
}
BENCHMARK(LoadAndResample)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void WriteMapsNetcdf(benchmark::State& state) {
    TimeAxis times;
    for (int k = 1; k <= 10; ++k) times.values.push_back(5.0 * k);
    std::vector<MapField> fields;
    for (int f = 0; f < 10; ++f) {
        MapField m{"field" + std::to_string(f), "a result map", "kg", "", {}};
        for (int k = 0; k < 10; ++k) {
            std::vector<double> v(10000);
            // Each field and time scales the same decay, from 1 up to 10 * 10 = 100 in the first
            // cell.
            for (std::size_t c = 0; c < v.size(); ++c) v[c] = std::exp(-0.0003 * static_cast<double>(c)) * (k + 1) * (f + 1);
            m.values.push_back(std::move(v));
        }
        fields.push_back(std::move(m));
    }
    const fs::path p = scratch() / "maps.nc";
    for (auto _ : state) writeMapsNetcdf(p, site, times, fields);
    state.counters["MB"] = static_cast<double>(fs::file_size(p)) / 1e6;
}
BENCHMARK(WriteMapsNetcdf)->Unit(benchmark::kMillisecond);

}  // namespace
