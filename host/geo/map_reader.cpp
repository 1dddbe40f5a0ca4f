/*
 * Decides which reader a map file goes to. The first bytes win over the extension, so a TIFF under
 * another name is still read as one, and readMap passes the path on to the reader for the format
 * found.
 */
#include "host/geo/map_reader.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>

namespace host::geo {

namespace {

// The dispatch's own refusals; the checks the readers share (map_checks.h)
// build on this header, so it does not include them.
[[noreturn]] void refuse(const std::string& file, const std::string& message) {
    throw MapError(file + ": " + message);
}

}  // namespace

MapFormat mapFormat(const std::filesystem::path& path) {
    const std::string file = path.string();
    std::ifstream in(path, std::ios::binary);
    if (!in) refuse(file, "cannot open it");
    char head[8] = {};
    in.read(head, sizeof head);
    const auto got = static_cast<std::size_t>(in.gcount());
    // The count keeps a short file from matching on the buffer's zero filling; memcmp is needed
    // because some signatures contain zero bytes.
    auto starts = [&](const char* magic, std::size_t n) { return got >= n && std::memcmp(head, magic, n) == 0; };
    // Little- and big-endian order, for classic TIFF (42, "*") and BigTIFF (43, "+").
    if (starts("II*\0", 4) || starts("MM\0*", 4) || starts("II+\0", 4) || starts("MM\0+", 4)) return MapFormat::geotiff;
    if (starts("CDF\x01", 4) || starts("CDF\x02", 4) || starts("CDF\x05", 4) || starts("\x89HDF\r\n\x1a\n", 8))
        return MapFormat::netcdf;
    std::string ext = path.extension().string();
    // Through unsigned char, as tolower is undefined for negative values.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".asc") return MapFormat::asciiGrid;
    // A known extension with the wrong content gets its own message.
    if (ext == ".tif" || ext == ".tiff") refuse(file, "is not a TIFF file (its first bytes are not a TIFF header)");
    if (ext == ".nc") refuse(file, "is not a NetCDF file (its first bytes are neither NetCDF nor HDF5)");
    refuse(file, "is neither GeoTIFF, NetCDF nor an ESRI ASCII grid (.asc)");
}

Raster readMap(const std::filesystem::path& path, const MapLimits& limits, const std::string& variable) {
    switch (mapFormat(path)) {
        case MapFormat::geotiff: return readGeoTiff(path, limits);
        case MapFormat::asciiGrid: return readAsciiGrid(path, limits);
        case MapFormat::netcdf: return readNetcdfMap(path, limits, variable);
    }
    // Reached only by a value outside the enumeration.
    refuse(path.string(), "has no reader");
}

}  // namespace host::geo
