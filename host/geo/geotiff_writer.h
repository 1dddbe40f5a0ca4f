// Writing a Raster as a one-band GeoTIFF: its CRS as an EPSG code in the
// GeoKeys, or, for a CRS without one, a user-defined CRS whose citation
// carries the WKT ("ESRI PE String = ", as GDAL reads and writes it); no-data
// cells as the no-data value, named by the GDAL_NODATA tag.  The ESRI
// dialect keeps well-known datums (WGS 84, ETRS89...) but not the name of a
// datum it does not know, so such a CRS may read back as a different one.
#pragma once

#include <filesystem>
#include <limits>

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
};

// Writes `raster` to `path`.  Throws WriteError naming the file; CrsError
// when the raster's CRS cannot be read.
void writeGeoTiff(const std::filesystem::path& path, const Raster& raster, const GeoTiffOptions& options = {});

}  // namespace host::geo
