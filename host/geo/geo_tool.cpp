// Test tool: resamples a map onto a grid and writes the result as GeoTIFF
// and NetCDF, so that the Python tests can hold them against GDAL's tools.
//   geo_tool MAP --crs CRS --origin X0 Y0 --cell SIZE --nx NX --ny NY
//            [--variable NAME] [--tif OUT.tif] [--nc OUT.nc] [--float32]
// Prints the active cell count and the mapping; exit status 1 with the
// message on a refusal.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "host/geo/geotiff_writer.h"
#include "host/geo/map_reader.h"
#include "host/geo/maps_netcdf_writer.h"
#include "host/geo/resample.h"

int main(int argc, char** argv) {
    using namespace host::geo;
    if (argc < 2) {
        std::cerr << "usage: geo_tool MAP --crs CRS --origin X0 Y0 --cell SIZE --nx NX --ny NY [--variable NAME] "
                     "[--tif OUT] [--nc OUT] [--float32]\n";
        return 2;
    }
    GridFrame grid;
    std::string tif, nc, variable;
    GeoTiffOptions tiff;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << a << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--crs") grid.crs = next();
        else if (a == "--origin") { grid.x0 = std::stod(next()); grid.y0 = std::stod(next()); }
        else if (a == "--cell") grid.cellSize = std::stod(next());
        else if (a == "--nx") grid.nx = std::stoi(next());
        else if (a == "--ny") grid.ny = std::stoi(next());
        else if (a == "--variable") variable = next();
        else if (a == "--tif") tif = next();
        else if (a == "--nc") nc = next();
        else if (a == "--float32") tiff.sample = GeoTiffOptions::Sample::float32;
        else {
            std::cerr << "unknown option " << a << "\n";
            return 2;
        }
    }
    try {
        const Raster map = readMap(argv[1], {}, variable);
        const ResampledMap m = resample(map, grid);
        if (!tif.empty()) writeGeoTiff(tif, gridRaster(grid, m.values, m.active), tiff);
        if (!nc.empty()) {
            MapField f{"value", "the map on the grid", "1", "", {m.values}};
            writeMapsNetcdf(nc, grid, TimeAxis{{0.0}}, {f}, m.active);
        }
        std::cout << m.activeCells() << " active cells, " << m.mapping() << "\n";
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
