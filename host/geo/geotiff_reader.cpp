/*
 * Reads a one-band GeoTIFF into a Raster of doubles with its CRS, unit and no-data flags.
 * readGeoTiff first checks the size and sample type, then takes the transform, the CRS and the
 * no-data value from the tags, and only then decodes the tiles or strips. Cells are decoded as
 * stored values; a last pass flags no data and applies GDAL's scale and offset. A file that cannot
 * be read faithfully is refused with a message that names it and often the GDAL command that
 * helps. The helpers share no state beyond the TIFF handle, the Raster being filled and the string
 * that collects libtiff's errors.
 */
#include <geo_normalize.h>
#include <geotiffio.h>
#include <tiffio.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "host/geo/crs.h"
#include "host/geo/gdal_metadata.h"
#include "host/geo/geotiff_tags.h"
#include "host/geo/map_checks.h"
#include "host/geo/map_reader.h"

namespace host::geo {

namespace {

using detail::refuse;

// What follows this prefix in a citation key is the CRS itself, as text.
constexpr std::string_view esriCitation = "ESRI PE String = ";

// The two deleters let unique_ptr release the handles when a refusal leaves a function early, too.
struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
struct GtifFreer {
    void operator()(GTIF* g) const { GTIFFree(g); }
};

// How one sample is stored.
enum class Sample { u8, i8, u16, i16, u32, i32, u64, i64, f32, f64 };

// A pair not listed, such as 16-bit floats or 12-bit integers, falls through to the refusal, which
// does not return.
Sample sampleOf(const std::string& file, int format, int bits) {
    if (format == SAMPLEFORMAT_UINT) {
        if (bits == 8) return Sample::u8;
        if (bits == 16) return Sample::u16;
        if (bits == 32) return Sample::u32;
        if (bits == 64) return Sample::u64;
    } else if (format == SAMPLEFORMAT_INT) {
        if (bits == 8) return Sample::i8;
        if (bits == 16) return Sample::i16;
        if (bits == 32) return Sample::i32;
        if (bits == 64) return Sample::i64;
    } else if (format == SAMPLEFORMAT_IEEEFP) {
        if (bits == 32) return Sample::f32;
        if (bits == 64) return Sample::f64;
    }
    refuse(file, "holds " + std::to_string(bits) + "-bit samples of sample format " + std::to_string(format) +
                     ", not 8 to 64-bit integers or 32 or 64-bit floats");
}

// Copies the bytes out, as the buffer is plain bytes and need not be read as a T in place. The
// index i counts samples, not bytes; libtiff has already put them in the host's byte order.
template <class T>
double get(const unsigned char* p, std::size_t i) {
    T v;
    std::memcpy(&v, p + i * sizeof(T), sizeof(T));
    return static_cast<double>(v);
}

double sampleAt(Sample s, const unsigned char* p, std::size_t i) {
    switch (s) {
        case Sample::u8: return get<std::uint8_t>(p, i);
        case Sample::i8: return get<std::int8_t>(p, i);
        case Sample::u16: return get<std::uint16_t>(p, i);
        case Sample::i16: return get<std::int16_t>(p, i);
        case Sample::u32: return get<std::uint32_t>(p, i);
        case Sample::i32: return get<std::int32_t>(p, i);
        case Sample::u64: return get<std::uint64_t>(p, i);
        case Sample::i64: return get<std::int64_t>(p, i);
        case Sample::f32: return get<float>(p, i);
        case Sample::f64: return get<double>(p, i);
    }
    return 0;
}

// libgeotiff's complaints about a damaged key directory: the keys it
// leaves out then show up as a missing or refused CRS.
void quiet(GTIF*, int, const char*, ...) {}

std::unique_ptr<GTIF, GtifFreer> geoKeys(TIFF* tif) { return std::unique_ptr<GTIF, GtifFreer>(GTIFNewEx(tif, quiet, nullptr)); }

// A key of one value of `type`, read only when the file gives it that
// type: a key of another type would be copied past the variable.
template <class T>
bool keyValue(GTIF* gt, geokey_t key, tagtype_t type, T& value) {
    int size = 0;
    tagtype_t actual = TYPE_UNKNOWN;
    // GTIFKeyInfo returns the number of values, 0 for an absent key. The size test keeps
    // GTIFKeyGet from writing more than value can hold.
    if (GTIFKeyInfo(gt, key, &size, &actual) != 1 || actual != type || size != static_cast<int>(sizeof(T))) return false;
    return GTIFKeyGet(gt, key, &value, 0, 1) == 1;
}

// A projected CRS the keys define rather than name: libgeotiff's own
// reading of them (projection or conversion codes such as 16031 for UTM
// zone 31N, or the method and its parameters, on a geodetic CRS by code or
// by its datum and ellipsoid), built as a CRS through PROJ.  Transverse
// Mercator on a geodetic CRS with a code keeps that code; any other
// definition goes through libgeotiff's PROJ string.
std::string userDefinedProjection(GTIF* gt, const std::string& file, const std::string& citation,
                                  double inverseFlattening) {
    GTIFDefn defn{};
    if (!GTIFGetDefn(gt, &defn) || !defn.DefnSet)
        refuse(file, "its projected CRS keys do not define a CRS (neither an EPSG code nor a projection libgeotiff "
                     "knows): give it its code (e.g. gdal_translate -a_srs EPSG:32631)");
    // transverseMercatorCrs builds its CRS in metres, so a Transverse Mercator in another length
    // unit takes the PROJ string path below.
    if (defn.CTProjection == CT_TransverseMercator && defn.UOMLengthInMeters == 1) {
        const bool knownDatum = defn.GCS > 0 && defn.GCS != KvUserDefined;
        if (!knownDatum && !(defn.SemiMajor > 0))
            refuse(file, "its Transverse Mercator CRS has neither a geographic CRS code nor an ellipsoid");
        // Latitude and longitude of origin, scale, false easting and false northing, in the order
        // of ids and of the call below. A parameter the file leaves out keeps its default: 0, or 1
        // for the scale. UTM zone 31N fills in 0, 3, 0.9996, 500000, 0.
        double parameter[5] = {0, 0, 1, 0, 0};
        const int ids[5] = {ProjNatOriginLatGeoKey, ProjNatOriginLongGeoKey, ProjScaleAtNatOriginGeoKey,
                            ProjFalseEastingGeoKey, ProjFalseNorthingGeoKey};
        // Without the key, the value comes from the axes, a / (a - b): 6378137 and 6356752.314
        // give about 298.257. Equal axes, a sphere, are left out, as they would divide by zero;
        // the value then stays 0.
        if (inverseFlattening == 0 && defn.SemiMinor > 0 && defn.SemiMinor < defn.SemiMajor)
            inverseFlattening = defn.SemiMajor / (defn.SemiMajor - defn.SemiMinor);
        // Parameters are matched by their key, as their position in defn depends on the projection
        // method.
        for (int i = 0; i < defn.nParms; ++i)
            for (int k = 0; k < 5; ++k)
                if (defn.ProjParmId[i] == ids[k]) parameter[k] = defn.ProjParm[i];
        try {
            return transverseMercatorCrs(citation.empty() ? "unknown" : citation, knownDatum ? defn.GCS : 0,
                                         defn.SemiMajor, inverseFlattening, parameter[0],
                                         parameter[1], parameter[2], parameter[3], parameter[4]);
        } catch (const CrsError& e) {
            refuse(file, e.what());
        }
    }
    // The string belongs to the caller and may be null: it is copied, then given back through
    // libgeotiff's own free function.
    char* proj4 = GTIFGetProj4Defn(&defn);
    std::string text = proj4 ? proj4 : "";
    if (proj4) GTIFFreeMemory(proj4);
    if (text.find("+proj=") == std::string::npos)
        refuse(file, "its projected CRS is written as keys that libgeotiff cannot turn into a projection: give it its "
                     "EPSG code (e.g. gdal_translate -a_srs EPSG:32631) or reproject it with gdalwarp");
    // Without this PROJ reads such a string as a coordinate operation, not as a CRS.
    text += " +type=crs";
    try {
        return normaliseCrs(text).wkt2;
    } catch (const CrsError& e) {
        refuse(file, e.what());
    }
}

// The GeoTIFF's CRS as PROJ reads it, "" when it has no GeoKeys.
std::string crsOf(TIFF* tif, const std::string& file) {
    std::unique_ptr<GTIF, GtifFreer> gt = geoKeys(tif);
    if (!gt) return "";
    // 0 stands for an absent key, one of another type and a stored 0 alike; the tests below treat
    // all three as not given.
    auto shortKey = [&](geokey_t key) -> int {
        unsigned short v = 0;
        return keyValue(gt.get(), key, TYPE_SHORT, v) ? v : 0;
    };
    auto textKey = [&](geokey_t key) -> std::string {
        int size = 0;
        tagtype_t type = TYPE_UNKNOWN;
        const int count = GTIFKeyInfo(gt.get(), key, &size, &type);
        if (count <= 0 || type != TYPE_ASCII || size != 1) return "";
        // One byte more than the count stays zero, so that strlen ends inside the buffer even when
        // the stored text has no terminator.
        std::string text(static_cast<std::size_t>(count) + 1, '\0');
        GTIFKeyGet(gt.get(), key, text.data(), 0, count);
        text.resize(std::strlen(text.c_str()));
        return text;
    };
    auto doubleKey = [&](geokey_t key, double fallback) {
        double v = fallback;
        return keyValue(gt.get(), key, TYPE_DOUBLE, v) ? v : fallback;
    };
    // A CRS given as text wins over all the other keys, and the projected CRS's own citation is
    // looked at before the general one.
    for (geokey_t key : {PCSCitationGeoKey, GTCitationGeoKey}) {
        const std::string citation = textKey(key);
        if (citation.rfind(esriCitation, 0) == 0) return citation.substr(esriCitation.size());
    }
    const int model = shortKey(GTModelTypeGeoKey);
    const int projected = shortKey(ProjectedCSTypeGeoKey), geographic = shortKey(GeographicTypeGeoKey);
    // A file without a model type still counts as projected when it has a projected CRS key.
    if (model == ModelTypeProjected || (model == 0 && projected != 0)) {
        // A code is returned unparsed, 32631 as "EPSG:32631"; only the user-defined marker leads
        // on to the parameters.
        if (projected > 0 && projected != KvUserDefined) return "EPSG:" + std::to_string(projected);
        // The inverse flattening as written: libgeotiff keeps the semi-minor
        // axis, from which it would come back rounded.
        const double inverseFlattening = doubleKey(GeogInvFlatteningGeoKey, 0);
        return userDefinedProjection(gt.get(), file, textKey(GTCitationGeoKey), inverseFlattening);
    }
    if (model == ModelTypeGeographic) {
        if (geographic > 0 && geographic != KvUserDefined) return "EPSG:" + std::to_string(geographic);
        refuse(file, "its geographic CRS has no EPSG code: reproject it to the site's CRS with gdalwarp");
    }
    if (model != 0) refuse(file, "its GeoTIFF model type " + std::to_string(model) + " is neither projected nor geographic");
    return "";
}

// The transform of cell corners from the GeoTIFF tags.
void transformOf(TIFF* tif, const std::string& file, double g[6]) {
    std::uint16_t count = 0;
    double* values = nullptr;
    // A full matrix is taken before scale and tie point. The arrays belong to libtiff, hence the
    // copy into g.
    if (TIFFGetField(tif, TIFFTAG_GEOTRANSMATRIX, &count, &values) && count >= 16) {
        // The 4 x 4 matrix is stored row by row; its terms for height are dropped. In g the order
        // is x = g[0] + column g[1] + row g[2] and y = g[3] + column g[4] + row g[5].
        const double m[6] = {values[3], values[0], values[1], values[7], values[4], values[5]};
        std::memcpy(g, m, sizeof m);
        return;
    }
    double* scale = nullptr;
    std::uint16_t scaleCount = 0;
    const bool hasScale = TIFFGetField(tif, TIFFTAG_GEOPIXELSCALE, &scaleCount, &scale) && scaleCount >= 2;
    double* ties = nullptr;
    std::uint16_t tieCount = 0;
    const bool hasTies = TIFFGetField(tif, TIFFTAG_GEOTIEPOINTS, &tieCount, &ties) && tieCount >= 6;
    if (!hasScale || !hasTies) {
        // Six numbers make one tie point, so 24 are 4 points. Several of them without a cell size
        // do not fix a single north-up transform.
        if (hasTies && tieCount > 6)
            refuse(file, "it is placed by " + std::to_string(tieCount / 6) +
                             " control points, not a transform: warp it onto a north-up grid first (gdalwarp)");
        refuse(file, "it has no georeferencing (neither ModelPixelScale and ModelTiepoint nor ModelTransformation)");
    }
    // Goes back from the tie point to column 0, row 0; rows run south, hence -scale[1]. With cells
    // of 30 m and column 10, row 10 tied to (500000, 4600000), the origin is (499700, 4600300).
    const double m[6] = {ties[3] - ties[0] * scale[0], scale[0], 0, ties[4] + ties[1] * scale[1], 0, -scale[1]};
    std::memcpy(g, m, sizeof m);
}

// Without the key the answer is false, and the transform is taken to refer to cell corners.
bool pixelIsPoint(TIFF* tif) {
    std::unique_ptr<GTIF, GtifFreer> gt = geoKeys(tif);
    unsigned short v = 0;
    return gt && keyValue(gt.get(), GTRasterTypeGeoKey, TYPE_SHORT, v) && v == RasterPixelIsPoint;
}

// The scale, offset and unit GDAL keeps for band 1 in its metadata tag:
// a stored value v stands for v scale + offset in the unit.
struct BandMetadata {
    double scale = 1, offset = 0;
    // Set once a scale or an offset has been read; while false, unpack leaves the stored values
    // untouched.
    bool scaled = false;
    std::string units;
};

BandMetadata bandMetadata(TIFF* tif, const std::string& file) {
    BandMetadata m;
    char* xml = nullptr;
    if (!TIFFGetField(tif, detail::gdalMetadataTag, &xml) || !xml) return m;
    for (const detail::MetadataItem& item : detail::parseGdalMetadata(xml)) {
        // Only band 1 counts; items of the whole dataset carry -1 and are passed over too.
        if (item.sample != 0) continue;
        if (item.role == "unittype") m.units = item.value;
        if (item.role != "scale" && item.role != "offset") continue;
        char* end = nullptr;
        const double v = std::strtod(item.value.c_str(), &end);
        // The whole text must be a number: "0.1 m" is refused rather than read as 0.1. A scale of
        // 0 would turn every cell into the offset. Refusing is better than going on with packed
        // values that look like real ones.
        if (end == item.value.c_str() || *end != '\0' || !std::isfinite(v) || (item.role == "scale" && v == 0))
            refuse(file, "its GDAL metadata gives the " + item.role + " \"" + item.value +
                             "\", which is not a usable number: the values cannot be unpacked");
        (item.role == "scale" ? m.scale : m.offset) = v;
        m.scaled = true;
    }
    return m;
}

// The refusal of a file whose cells cannot be decoded, with libtiff's own
// messages.
[[noreturn]] void corrupt(const std::string& file, const std::string& what, const std::string& errors) {
    refuse(file, "is truncated or corrupt: cannot decode " + what + (errors.empty() ? "" : " (" + errors + ")"));
}

// The image's size and how its samples are stored, refused where a map
// cannot be read from it: more than one band, a compression not built
// into libtiff or a sample type not read here.
struct Image {
    std::uint32_t width = 0, height = 0;
    Sample sample = Sample::u8;
    std::size_t bytesPerSample = 0;
};

Image imageOf(TIFF* tif, const std::string& file, const MapLimits& limits) {
    Image image;
    // These are the values the TIFF standard assumes for absent tags; the defaulted getters below
    // apply the same rule.
    std::uint16_t spp = 1, bits = 1, format = SAMPLEFORMAT_UINT, compression = COMPRESSION_NONE;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &image.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &image.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    // Comes before anything is allocated, as width and height are whatever the file claims.
    detail::checkSize(file, image.width, image.height, limits);
    if (spp != 1)
        refuse(file, "has " + std::to_string(spp) + " bands; a map has one (take it out with gdal_translate -b)");
    if (!TIFFIsCODECConfigured(compression))
        refuse(file, "its compression (TIFF code " + std::to_string(compression) + ") cannot be decoded here");
    image.sample = sampleOf(file, format, bits);
    // Whole bytes, since sampleOf lets through only 8, 16, 32 and 64 bits: 16 gives 2.
    image.bytesPerSample = bits / 8;
    return image;
}

// The transform of cell corners, a tie point at the centre of the corner
// cell moved to its corner.
void cornerTransform(TIFF* tif, const std::string& file, double g[6]) {
    transformOf(tif, file, g);
    // Half a cell back along both axes: with cells of 30 m, an origin of (500000, 4600000) becomes
    // (499985, 4600015). The column and row terms both count, so a rotated matrix is moved
    // correctly as well.
    if (pixelIsPoint(tif)) {
        g[0] -= 0.5 * (g[1] + g[2]);
        g[3] -= 0.5 * (g[4] + g[5]);
    }
}

// GDAL's no-data value, a stored value.
struct NoData {
    bool given = false;
    double value = 0;
};

NoData noDataOf(TIFF* tif, const std::string& file) {
    NoData nodata;
    char* text = nullptr;
    if (TIFFGetField(tif, detail::gdalNodataTag, &text) && text) {
        char* end = nullptr;
        nodata.value = std::strtod(text, &end);
        // Only a text that does not start with a number is refused. strtod also reads "nan", a
        // case unpack tests for separately.
        if (end == text) refuse(file, "its GDAL_NODATA tag \"" + std::string(text) + "\" is not a number");
        nodata.given = true;
    }
    return nodata;
}

// The stored values of a tiled image into r.values, row by row; a tile
// larger than the bound on a map's memory is refused.
void readTiles(TIFF* tif, const Image& image, const MapLimits& limits, const std::string& errors, Raster& r) {
    const std::size_t w = image.width;
    std::uint32_t tw = 0, th = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
    // A zero size would keep the loops below from ever advancing.
    if (tw == 0 || th == 0) corrupt(r.file, "its tile size", errors);
    const tmsize_t tileBytes = TIFFTileSize(tif);
    // sampleAt reads up to tw x th samples from the buffer, so the size libtiff reports must cover
    // them: 256 x 256 cells of 4 bytes need 262144 bytes.
    if (tileBytes <= 0 || static_cast<std::size_t>(tileBytes) < std::size_t{tw} * th * image.bytesPerSample)
        corrupt(r.file, "its tile size", errors);
    if (static_cast<std::size_t>(tileBytes) > limits.maxBytes)
        refuse(r.file, "its tiles of " + std::to_string(tw) + " x " + std::to_string(th) +
                           " cells are larger than the bound on a map's memory: rewrite it with smaller tiles "
                           "(e.g. gdal_translate -co TILED=YES)");
    std::vector<unsigned char> buf(static_cast<std::size_t>(tileBytes));
    for (std::uint32_t y0 = 0; y0 < image.height; y0 += th)
        for (std::uint32_t x0 = 0; x0 < image.width; x0 += tw) {
            const ttile_t tile = TIFFComputeTile(tif, x0, y0, 0, 0);
            if (TIFFReadEncodedTile(tif, tile, buf.data(), tileBytes) < 0)
                corrupt(r.file, "tile " + std::to_string(tile), errors);
            // Tiles at the right and bottom edges are stored at full size, and their padding is
            // skipped. In an image 1000 wide with tiles of 256, the last tile gives columns 768 to
            // 999, while its rows still lie tw samples apart.
            for (std::uint32_t y = y0; y < std::min(image.height, y0 + th); ++y)
                for (std::uint32_t x = x0; x < std::min(image.width, x0 + tw); ++x)
                    r.values[y * w + x] = sampleAt(image.sample, buf.data(), std::size_t{y - y0} * tw + (x - x0));
        }
}

// The stored values of an image in strips into r.values, row by row.
void readStrips(TIFF* tif, const Image& image, const std::string& errors, Raster& r) {
    const std::size_t w = image.width;
    const std::uint32_t height = image.height;
    std::uint32_t rowsPerStrip = height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    // The tag's default is a huge number that stands for one strip, hence the cut to the height;
    // at least 1 row keeps the loop below moving.
    rowsPerStrip = std::min(std::max<std::uint32_t>(rowsPerStrip, 1), height);
    const tmsize_t stripBytes = TIFFStripSize(tif);
    if (stripBytes <= 0 || static_cast<std::size_t>(stripBytes) < std::size_t{rowsPerStrip} * w * image.bytesPerSample)
        corrupt(r.file, "its strip size", errors);
    std::vector<unsigned char> buf(static_cast<std::size_t>(stripBytes));
    for (std::uint32_t y0 = 0; y0 < height; y0 += rowsPerStrip) {
        const tstrip_t strip = TIFFComputeStrip(tif, y0, 0);
        // The last strip may be shorter: 100 rows in strips of 32 start at 0, 32, 64 and 96, and
        // the last holds 4.
        const std::uint32_t rows = std::min(rowsPerStrip, height - y0);
        const tmsize_t got = TIFFReadEncodedStrip(tif, strip, buf.data(), stripBytes);
        // A strip that decodes to fewer bytes than its rows need is refused too, or the rest of
        // the buffer would pass off an earlier strip's cells as its own.
        if (got < 0 || static_cast<std::size_t>(got) < std::size_t{rows} * w * image.bytesPerSample)
            corrupt(r.file, "strip " + std::to_string(strip), errors);
        const std::size_t count = std::size_t{rows} * w;
        // Strips span the full width without padding, so a strip's samples go into r.values as one
        // run.
        double* out = r.values.data() + std::size_t{y0} * w;
        for (std::size_t i = 0; i < count; ++i) out[i] = sampleAt(image.sample, buf.data(), i);
    }
}

// No data is a stored value; the others are unpacked as GDAL reads them,
// value x scale + offset.
void unpack(const NoData& nodata, const BandMetadata& metadata, Raster& r) {
    for (std::size_t i = 0; i < r.values.size(); ++i) {
        double& v = r.values[i];
        // The test comes before the scaling, as the no-data value is a stored one. NaN never
        // equals itself and needs its own test. A flagged cell keeps its stored value; with scale
        // 0.25 and offset 10, any other cell storing 40 becomes 20.
        if (nodata.given && (v == nodata.value || (std::isnan(nodata.value) && std::isnan(v))))
            r.noData[i] = 1;
        else if (metadata.scaled)
            v = v * metadata.scale + metadata.offset;
    }
}

}  // namespace

Raster readGeoTiff(const std::filesystem::path& path, const MapLimits& limits) {
    Raster r;
    r.file = path.string();
    // Declared before tif, so that it is destroyed after it: libtiff's error handler writes into
    // this string for as long as the file is open. The decoders read it for their messages.
    std::string errors;
    std::unique_ptr<TIFF, TiffCloser> tif(detail::openTiff(r.file, "r", errors));
    if (!tif) refuse(r.file, "cannot read it as TIFF: truncated or corrupt" + (errors.empty() ? std::string() : " (" + errors + ")"));
    const Image image = imageOf(tif.get(), r.file, limits);
    r.width = static_cast<int>(image.width);
    r.height = static_cast<int>(image.height);
    double g[6];
    cornerTransform(tif.get(), r.file, g);
    r.crs = crsOf(tif.get(), r.file);
    const NoData nodata = noDataOf(tif.get(), r.file);
    // The cast comes before the product, which can exceed 32 bits: 100000 x 50000 is 5000000000.
    const std::size_t n = static_cast<std::size_t>(image.width) * image.height;
    r.values.resize(n);
    r.noData.assign(n, 0);
    if (TIFFIsTiled(tif.get()))
        readTiles(tif.get(), image, limits, errors, r);
    else
        readStrips(tif.get(), image, errors, r);
    const BandMetadata metadata = bandMetadata(tif.get(), r.file);
    r.units = metadata.units;
    unpack(nodata, metadata, r);
    // Runs last, on a raster whose size, CRS, values and flags are all filled in.
    detail::place(r, g);
    return r;
}

}  // namespace host::geo
