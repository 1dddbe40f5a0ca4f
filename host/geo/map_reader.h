// Reading a map file into a Raster: GeoTIFF (libtiff and libgeotiff),
// ESRI ASCII grid (.asc, its CRS from the .prj beside it) and CF NetCDF.
// Every refusal is a MapError whose message starts with the file's name and
// says what is wrong with it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "host/geo/raster.h"

namespace host::geo {

class MapError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct MapLimits {
    // A map whose values as doubles would take more bytes than this is
    // refused before any of it is read.
    std::size_t maxBytes = 250'000'000;
};

enum class MapFormat { geotiff, asciiGrid, netcdf };

// The format of `path` from its first bytes (TIFF, NetCDF/HDF5 signatures),
// else from its extension (.asc is an ASCII grid).  Throws MapError when it
// is none of the three.
MapFormat mapFormat(const std::filesystem::path& path);

// Reads `path` in the format mapFormat finds.  For NetCDF, `variable` names
// the variable to read; empty takes the file's one two-dimensional data
// variable.
Raster readMap(const std::filesystem::path& path, const MapLimits& limits = {}, const std::string& variable = "");

// Sample formats: 8 to 64-bit integers, signed or not, and 32 or 64-bit
// floats; one band; stripped or tiled; any compression libtiff was built
// with.  No data from the GDAL_NODATA tag; the CRS from the EPSG code in the
// GeoKeys, or the WKT of an "ESRI PE String" citation.
Raster readGeoTiff(const std::filesystem::path& path, const MapLimits& limits = {});

// ncols, nrows, xllcorner/xllcenter, yllcorner/yllcenter, cellsize (or dx,
// dy) and NODATA_value, then the rows from north to south.  No .prj: no CRS.
Raster readAsciiGrid(const std::filesystem::path& path, const MapLimits& limits = {});

// A variable over (..., y, x) with leading dimensions of length 1, its
// coordinate variables evenly spaced (either order), no data from
// _FillValue or missing_value, packed values unpacked, the CRS from the
// crs_wkt or spatial_ref of its grid_mapping variable.
Raster readNetcdfMap(const std::filesystem::path& path, const MapLimits& limits = {}, const std::string& variable = "");

}  // namespace host::geo
