// The TIFF tags the GeoTIFF reader and writer use beyond libtiff's own: the
// GeoTIFF tags (libgeotiff) and GDAL's metadata and no-data tags (not part of the
// library's interface).
#pragma once

#include <tiffio.h>
#include <xtiffio.h>

#include <string>

namespace host::geo::detail {

inline constexpr ttag_t gdalMetadataTag = 42112;  // XML: per-band scale, offset, unit, description
inline constexpr ttag_t gdalNodataTag = 42113;

// Registers the tags with libtiff, once per process; call before opening.
void registerGeoTiffTags();

// A TIFF handle opened with errors collected into `errors` rather than
// printed; null when the open fails.
TIFF* openTiff(const std::string& file, const char* mode, std::string& errors);

}  // namespace host::geo::detail
