// Writing Rasters as a GeoTIFF of one band each: its CRS as an EPSG code in the
// GeoKeys, or, for a Transverse Mercator CRS without one, as the keys of a
// user-defined CRS (method, parameters, and the geodetic CRS's EPSG code or
// its ellipsoid), as GDAL writes them; no-data cells as the no-data value,
// which the GDAL_NODATA tag names.
#pragma once

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "host/geo/raster.h"
#include "host/geo/write_error.h"

namespace host::geo {

struct GeoTiffOptions {
    enum class Sample { float32, float64 };
    enum class Compression { none, deflate, lzw };
    Sample sample = Sample::float64;
    Compression compression = Compression::deflate;
    int tileSize = 0;  // 0: strips of rowsPerStrip rows; else square tiles, a multiple of 16
    int rowsPerStrip = 16;
    double nodata = std::numeric_limits<double>::quiet_NaN();
    // Per band (empty, or one entry per band): the description and unit GIS
    // tools show (GDAL's metadata tag), and further items of the band's
    // metadata as name and value.
    std::vector<std::string> descriptions, units;
    std::vector<std::vector<std::pair<std::string, std::string>>> bandItems;
};

// Writes `raster` to `path`.  Throws WriteError naming the file (also for a
// CRS the keys cannot carry); CrsError when the raster's CRS cannot be read.
void writeGeoTiff(const std::filesystem::path& path, const Raster& raster, const GeoTiffOptions& options = {});

// The same with one band per raster, all of one size and placement (those
// of the first), in separate planes.
void writeGeoTiff(const std::filesystem::path& path, const std::vector<Raster>& bands, const GeoTiffOptions& options = {});

}  // namespace host::geo
